#include "KGSRenderMetafile.h"

#include <cmath>

#include "kpl/gdiplus.h"

KGSRenderMetafile::KGSRenderMetafile(KGSGraphics* target) : m_target(target)
{
    m_target->GetTransform(&m_base);
}

KGSRenderMetafile::~KGSRenderMetafile() { m_target->SetTransform(m_base.Get()); }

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

void KGSRenderMetafile::DrawPolyline(const KOS_POINTF* points, uint32_t count)
{
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawLines(points, count, pen->colour, pen->width, pen->dash, pen->cap, pen->cap, pen->join);
}

void KGSRenderMetafile::DrawRectangle(float x1, float y1, float x2, float y2)
{
    if (const KGSMetafileBrush* brush = CurrentBrush()) m_target->FillRectangle(x1, y1, x2, y2, brush->colour);
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawRectangle(x1, y1, x2, y2, pen->colour, pen->width, pen->dash, pen->join, pen->inset != 0);
}

void KGSRenderMetafile::DrawEllipse(float x1, float y1, float x2, float y2)
{
    if (const KGSMetafileBrush* brush = CurrentBrush()) m_target->FillEllipse(x1, y1, x2, y2, brush->colour);
    if (const KGSMetafilePen* pen = CurrentPen())
        m_target->DrawEllipse(x1, y1, x2, y2, pen->colour, pen->width, pen->dash, pen->join, pen->inset != 0);
}

void KGSRenderMetafile::DrawPolygon(const KOS_POINTF* points, uint32_t count)
{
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

void KGSRenderMetafile::DrawImage(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1,
                                  float dy1, float dx2, float dy2)
{
    m_target->DrawImage(image, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2);
}
