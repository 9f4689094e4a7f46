#include "KGSRenderMetafile.h"

#include <algorithm>
#include <cmath>

#include "KGSRichTextHandler.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kpl/gdiplus.h"

KGSRenderMetafile::KGSRenderMetafile(KGSGraphics* target) : m_target(target)
{
    m_target->GetTransform(&m_base);
}

KGSRenderMetafile::~KGSRenderMetafile()
{
    if (m_targetSaved) m_target->Restore();
    m_target->SetTransform(m_base.Get());
}

void KGSRenderMetafile::SetTransform(KOSTransform* transform)
{
    if (transform == nullptr || !KDKGeometryFactory.IsValid()) {
        m_target->SetTransform(m_base.Get());
        return;
    }
    // The metafile's mapping first, then the context's own transform.
    KDKPtr<KOSTransform> combined;
    if (KDKGeometryFactory->CreateCopy(transform, m_base.Get(), &combined)) m_target->SetTransform(combined.Get());
}

void KGSRenderMetafile::Use(KOSTransform* transform) { SetTransform(transform); }

bool KGSRenderMetafile::Gather(KDKPtr<KOSShape> shape)
{
    if (m_pathKinds.empty()) return false;
    const bool region = m_pathKinds.back() == 2;
    bool path = false;
    for (uint32_t kind : m_pathKinds) path = path || kind == 0;
    if (!region && !path) return false;
    if (shape.IsValid()) {
        KDKPtr<KOSTransform> transform;
        if (CurrentTransform() != nullptr && KDKGeometryFactory.IsValid())
            KDKGeometryFactory->CreateCopy(CurrentTransform(), nullptr, &transform);
        (region ? m_regionRects : m_path).push_back({shape, transform});
    }
    return true;
}

void KGSRenderMetafile::DrawPolyline(const KOS_POINTF* points, uint32_t count)
{
    if (!m_pathKinds.empty()) {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreatePolygonShape(points, count, nullptr, &shape);
        if (Gather(shape)) return;
    }
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawLines(points, count, pen->colour, pen->width, pen->dash, pen->cap, pen->cap, pen->join);
}

void KGSRenderMetafile::DrawRectangle(float x1, float y1, float x2, float y2)
{
    if (!m_pathKinds.empty()) {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape);
        if (Gather(shape)) return;
    }
    if (const KGSMetafileBrush* brush = CurrentBrush()) m_target->FillRectangle(x1, y1, x2, y2, brush->colour);
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawRectangle(x1, y1, x2, y2, pen->colour, pen->width, pen->dash, pen->join, pen->inset != 0);
}

void KGSRenderMetafile::DrawEllipse(float x1, float y1, float x2, float y2)
{
    if (!m_pathKinds.empty()) {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateEllipticShape(x1, y1, x2, y2, nullptr, &shape);
        if (Gather(shape)) return;
    }
    if (const KGSMetafileBrush* brush = CurrentBrush()) m_target->FillEllipse(x1, y1, x2, y2, brush->colour);
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawEllipse(x1, y1, x2, y2, pen->colour, pen->width, pen->dash, pen->join, pen->inset != 0);
}

void KGSRenderMetafile::DrawPolygon(const KOS_POINTF* points, uint32_t count)
{
    if (!m_pathKinds.empty()) {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreatePolygonShape(points, count, nullptr, &shape);
        if (Gather(shape)) return;
    }
    if (const KGSMetafileBrush* brush = CurrentBrush()) m_target->FillPolygon(points, count, brush->colour);
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawPolygon(points, count, pen->colour, pen->width, pen->dash, pen->join, pen->inset != 0);
}

void KGSRenderMetafile::DrawBezier(const KOS_POINTF* points, uint32_t count) { DrawPolygon(points, count); }

void KGSRenderMetafile::DrawText(const std::u16string& text, float x, float y, const std::vector<int32_t>& spacing)
{
    const KGSMetafileFont* font = CurrentFont();
    if (text.empty() || font == nullptr) return;
    // The reference point is the top of the text cell: each character's box starts there, so its
    // baseline lies at the font's ascent below, where the metafile's text was laid out.
    const std::u16string face = font->face;
    const float size = font->size;
    float at = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t one[2] = {text[i], 0};
        // A surrogate pair is drawn as one character.
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) {
            const char16_t pair[3] = {text[i], text[i + 1], 0};
            m_target->DrawText(pair, at, y, at + 200, y + size * 4, face.c_str(), size, font->style, 24, 0, TextColour());
            at += static_cast<float>(i < spacing.size() ? spacing[i] : 0) +
                  static_cast<float>(i + 1 < spacing.size() ? spacing[i + 1] : 0);
            ++i;
            continue;
        }
        m_target->DrawText(one, at, y, at + 200, y + size * 4, face.c_str(), size, font->style, 24, 0, TextColour());
        if (i < spacing.size()) {
            at += static_cast<float>(spacing[i]);
        } else {
            // Without spacing values each character advances by its own measured width.
            at += m_target->MeasureText(one, face.c_str(), size, font->style, 24, 0).width;
        }
    }
}

bool KGSRenderMetafile::DrawTextBox(const std::u16string& text, const KGSMetafileTextBox& box)
{
    m_target->DrawText(text.c_str(), box.x1, box.y1, box.x2, box.y2, box.face.c_str(), box.size, box.style, box.flags,
                       box.alignment, box.colour);
    return true;
}

void KGSRenderMetafile::DrawImage(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1,
                                  float dy1, float dx2, float dy2)
{
    const uint8_t alpha = ConstantAlpha();
    const uint8_t opacity = m_target->GetOpacity();
    if (alpha != 255) m_target->SetOpacity(static_cast<uint8_t>(opacity * alpha / 255));
    m_target->DrawImage(image, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2);
    if (alpha != 255) m_target->SetOpacity(opacity);
}

// ---- paths and clipping ----

void KGSRenderMetafile::BeginPath(uint32_t kind)
{
    if (kind == 0) {
        m_path.clear();
        m_pathWidth = 0;
    } else if (kind == 2) {
        m_regionRects.clear();
    }
    m_pathKinds.push_back(kind);
}

void KGSRenderMetafile::EndPath()
{
    if (!m_pathKinds.empty()) m_pathKinds.pop_back();
}

void KGSRenderMetafile::AbortPath()
{
    m_pathKinds.clear();
    m_path.clear();
}

void KGSRenderMetafile::FillPath()
{
    const KGSMetafileBrush* brush = CurrentBrush();
    const KGSMetafilePen* pen = CurrentPen();
    for (const Figure& figure : m_path) {
        Use(figure.transform.Get());
        if (brush != nullptr) m_target->FillPath(figure.shape.Get(), brush->colour);
        if (pen != nullptr)
            m_target->DrawPath(figure.shape.Get(), pen->colour, pen->width, pen->dash, pen->join, pen->inset != 0);
    }
    Use(CurrentTransform());
    m_path.clear();
}

void KGSRenderMetafile::SetClipPath()
{
    const bool had = !m_clip.region.empty();
    m_clip.region.clear();
    if (ClipRegion() != nullptr) {
        KDKPtr<KOSArray> members;
        KDKPtr<KOSShape> shape;
        if (!KDKGeometryFactory.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(&members))
            return;
        for (const Figure& rect : m_regionRects) members->Add(rect.shape.Get());
        // An empty region clips everything away.
        if (m_regionRects.empty()) KDKGeometryFactory->CreateRectShape(0, 0, 0, 0, nullptr, &shape);
        else KDKGeometryFactory->CreateComplexShape(members.Get(), nullptr, &shape, 0);
        KDKPtr<KOSTransform> transform = m_regionRects.empty() ? nullptr : m_regionRects.front().transform;
        if (shape.IsValid()) m_clip.region.push_back({shape, transform, 0, KGS_CLIP_INTERSECT});
    }
    m_regionRects.clear();
    if (had || !m_clip.region.empty()) ApplyClip();
}

void KGSRenderMetafile::WidenPath()
{
    const KGSMetafilePen* pen = CurrentPen();
    m_pathWidth = pen != nullptr ? pen->width : 0;
}

void KGSRenderMetafile::SelectClipPath(uint32_t mode)
{
    static const uint32_t kModes[] = {0, KGS_CLIP_INTERSECT, KGS_CLIP_UNION, KGS_CLIP_XOR, KGS_CLIP_EXCLUDE,
                                      KGS_CLIP_INTERSECT};
    std::vector<Figure> path = std::move(m_path);
    m_path.clear();
    if (mode < 1 || mode > 5 || !KDKGeometryFactory.IsValid() || !KDKObjectFactory.IsValid()) return;
    if (mode == 5) {
        // The path becomes the whole clip (within the target's own).
        m_clip.region.clear();
        m_clip.paths.clear();
    }
    KDKPtr<KOSShape> shape;
    if (path.empty()) {
        KDKGeometryFactory->CreateRectShape(0, 0, 0, 0, nullptr, &shape);
    } else if (path.size() == 1) {
        shape = path.front().shape;
    } else {
        KDKPtr<KOSArray> members;
        if (!KDKObjectFactory->CreateArray(&members)) return;
        for (const Figure& figure : path) members->Add(figure.shape.Get());
        KDKGeometryFactory->CreateComplexShape(members.Get(), nullptr, &shape, 0);
    }
    if (!shape.IsValid()) return;
    // The figures of one bracket share the transform they were given in.
    KDKPtr<KOSTransform> transform = path.empty() ? nullptr : path.front().transform;
    m_clip.paths.push_back({shape, transform, m_pathWidth, kModes[mode]});
    ApplyClip();
}

void KGSRenderMetafile::ClipReset()
{
    if (m_clip.paths.empty()) return;
    m_clip.paths.clear();
    ApplyClip();
}

void KGSRenderMetafile::StateSaved() { m_savedClips.push_back(m_clip); }

void KGSRenderMetafile::StateRestored(size_t depth)
{
    if (depth >= m_savedClips.size()) return;
    const bool had = !m_clip.paths.empty() || !m_clip.region.empty();
    m_clip.paths = m_savedClips[depth].paths;
    m_savedClips.resize(depth);
    if (had || !m_clip.paths.empty()) ApplyClip();
}

void KGSRenderMetafile::ApplyClip()
{
    // Back to the target's own clip, then each step in turn.
    if (m_targetSaved) m_target->Restore();
    m_target->Save();
    m_targetSaved = true;
    for (const std::vector<ClipStep>* steps : {&m_clip.region, &m_clip.paths})
        for (const ClipStep& step : *steps) {
            Use(step.transform.Get());
            m_target->SetClipPath(step.shape.Get(), step.width, step.mode);
        }
    Use(CurrentTransform());
}

void KGSPlayRichText(KGSGraphics* target, const char16_t* rtf, float x1, float y1, float x2, float y2, float scale)
{
    // Sizes beyond what a layout can use are cut (a float that large has no integer).
    constexpr float maxSize = 16777216.0f;
    KDKPtr<KOSTransform> t;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(&t)) return;
    t->Translate(x1, y1);
    t->Scale(scale, scale);
    KOS_POINTF a{x1, y1}, b{x2, y2};
    t->InverseTransformPoint(&a);
    t->InverseTransformPoint(&b);
    const int32_t width = static_cast<int32_t>(std::clamp(std::floor(b.x - a.x + 0.5f), 0.0f, maxSize));
    const int32_t height = static_cast<int32_t>(std::clamp(std::floor(b.y - a.y + 0.5f), 0.0f, maxSize));
    kpl::HENHMETAFILE metafile = KGSRichTextHandler::RenderToMetafile(rtf, width, height);
    if (metafile == nullptr) return;
    KDKPtr<KOSTransform> previous;
    target->GetTransform(&previous);
    if (previous.IsValid()) t->Multiply(previous.Get());
    target->SetTransform(t.Get());
    target->Save();
    KDKPtr<KOSShape> box;
    if (KDKGeometryFactory->CreateRectShape(a.x - 1, a.y - 1, b.x + 1, b.y + 1, nullptr, &box))
        target->SetClipPath(box.Get(), 0, KGS_CLIP_INTERSECT);
    KDKPtr<KOSTransform> corner;
    if (KDKGeometryFactory->CreateTranslation(a.x, a.y, &corner)) {
        corner->Multiply(t.Get());
        target->SetTransform(corner.Get());
        KGSRenderMetafile renderer(target);
        renderer.Convert(metafile);
    }
    target->Restore();
    target->SetTransform(previous.Get());
    kpl::DeleteEnhMetaFile(metafile);
}
