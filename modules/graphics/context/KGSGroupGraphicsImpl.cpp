#include "KGSGroupGraphicsImpl.h"

#include <bit>
#include <new>

#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"

namespace {
// The recordings being replayed on this thread, innermost last.
thread_local std::vector<const void*> t_replaying;

KDKPtr<KOSShape> CloneShape(KOSShape* shape)
{
    KDKPtr<KOSShape> copy;
    KDKPtr<KOSObject> object;
    if (shape != nullptr && shape->Clone(&object)) object->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&copy));
    return copy;
}

KDKPtr<KOSTransform> CloneTransform(KOSTransform* t)
{
    KDKPtr<KOSTransform> copy;
    KDKPtr<KOSObject> object;
    if (t != nullptr && t->Clone(&object)) object->QueryInterface(&IID_KOSTransform, reinterpret_cast<void**>(&copy));
    return copy;
}
} // namespace

float KGSGroupGraphicsImpl::Record::F(int i) const { return std::bit_cast<float>(p[i]); }
void KGSGroupGraphicsImpl::Record::SetF(int i, float v) { p[i] = std::bit_cast<uint32_t>(v); }

KGSGroupGraphicsImpl* KGSGroupGraphicsImpl::Create(uint32_t width, uint32_t height)
{
    auto* g = new (std::nothrow) KGSGroupGraphicsImpl(width, height);
    if (g == nullptr) return nullptr;
    // Measures follow the screen rules of an image context, wherever the recording is replayed.
    KDKPtr<KGSBitmapImage> one;
    if (KGSCreateBitmapImage(1, 1, nullptr, &one))
        g->m_measuring = static_cast<KGSPrinterGraphics*>(KGSGraphicsImpl::CreateOnImage(one.Get()));
    if (g->m_measuring == nullptr) {
        g->Release();
        return nullptr;
    }
    return g;
}

KDKPtr<KGSGroupGraphicsImpl> KGSGroupGraphicsImpl::From(KOSInterface* image)
{
    KDKPtr<KGSVectorImage> second;
    KDKPtr<KGSGroupGraphicsImpl> group;
    if (image != nullptr && image->QueryInterface(&IID_KGSGroupGraphicsId, reinterpret_cast<void**>(&second)))
        group = static_cast<KGSGroupGraphicsImpl*>(second.Get());
    return group;
}

KGSGroupGraphicsImpl::~KGSGroupGraphicsImpl()
{
    if (m_measuring != nullptr) m_measuring->Release();
}

uint32_t KGSGroupGraphicsImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KGSGroupGraphicsImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KGSGroupGraphicsImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOSInterface || *id == IID_KGSGraphics) {
        *out = static_cast<KGSGraphics*>(this);
    } else if (*id == IID_KOSObject || *id == IID_KGSImage || *id == IID_KGSVectorImage || *id == IID_KGSGroupGraphicsId) {
        *out = static_cast<KGSVectorImage*>(this);
    } else {
        return false;
    }
    AddRef();
    return true;
}

KGSGroupGraphicsImpl::Record& KGSGroupGraphicsImpl::Add(uint32_t kind)
{
    m_records.emplace_back();
    m_records.back().kind = kind;
    return m_records.back();
}

// ---- recording ----

void KGSGroupGraphicsImpl::SetSmoothing(bool on)
{
    Add(0).p[0] = on ? 1 : 0;
    m_smoothing = on;
}

void KGSGroupGraphicsImpl::SetOpacity(uint8_t opacity)
{
    Add(1).p[0] = opacity;
    m_opacity = opacity;
}

void KGSGroupGraphicsImpl::SetClipPath(KOSShape* shape, float width, uint32_t mode)
{
    Record& r = Add(2);
    r.p[0] = mode;
    r.SetF(1, width);
    r.shape = CloneShape(shape);
}

void KGSGroupGraphicsImpl::SetTransform(KOSTransform* transform)
{
    Add(3).transform = CloneTransform(transform);
    m_transform = CloneTransform(transform);
}

bool KGSGroupGraphicsImpl::GetTransform(KOSTransform** out)
{
    KDKPtr<KOSTransform> copy = CloneTransform(m_transform.Get());
    *out = copy.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KGSGroupGraphicsImpl::Save() { Add(4); }
void KGSGroupGraphicsImpl::Restore() { Add(5); }

void KGSGroupGraphicsImpl::DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width,
                                     uint32_t dash, uint32_t startCap, uint32_t endCap, uint32_t join)
{
    Record& r = Add(0x10000);
    r.p[0] = colour;
    r.SetF(1, width);
    r.p[2] = dash;
    r.p[3] = startCap;
    r.p[4] = endCap;
    r.p[5] = join;
    if (points != nullptr) r.points.assign(points, points + count);
}

void KGSGroupGraphicsImpl::DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width,
                                         uint32_t dash, uint32_t join, bool inset)
{
    Record& r = Add(0x20000);
    r.SetF(0, x1), r.SetF(1, y1), r.SetF(2, x2), r.SetF(3, y2);
    r.p[4] = colour, r.SetF(5, width), r.p[6] = dash, r.p[7] = join, r.p[8] = inset ? 1 : 0;
}

void KGSGroupGraphicsImpl::DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width,
                                       uint32_t dash, uint32_t join, bool inset)
{
    Record& r = Add(0x20001);
    r.SetF(0, x1), r.SetF(1, y1), r.SetF(2, x2), r.SetF(3, y2);
    r.p[4] = colour, r.SetF(5, width), r.p[6] = dash, r.p[7] = join, r.p[8] = inset ? 1 : 0;
}

void KGSGroupGraphicsImpl::DrawPath(KOSShape* shape, uint32_t colour, float width, uint32_t dash, uint32_t join,
                                    bool inset)
{
    Record& r = Add(0x20002);
    r.p[4] = colour, r.SetF(5, width), r.p[6] = dash, r.p[7] = join, r.p[8] = inset ? 1 : 0;
    r.shape = CloneShape(shape);
}

void KGSGroupGraphicsImpl::DrawPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width,
                                       uint32_t dash, uint32_t join, bool inset)
{
    Record& r = Add(0x20003);
    r.p[4] = colour, r.SetF(5, width), r.p[6] = dash, r.p[7] = join, r.p[8] = inset ? 1 : 0;
    if (points != nullptr) r.points.assign(points, points + count);
}

void KGSGroupGraphicsImpl::FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour)
{
    Record& r = Add(0x30000);
    r.SetF(0, x1), r.SetF(1, y1), r.SetF(2, x2), r.SetF(3, y2), r.p[4] = colour;
}

void KGSGroupGraphicsImpl::FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour)
{
    Record& r = Add(0x30001);
    r.SetF(0, x1), r.SetF(1, y1), r.SetF(2, x2), r.SetF(3, y2), r.p[4] = colour;
}

void KGSGroupGraphicsImpl::FillPath(KOSShape* shape, uint32_t colour)
{
    Record& r = Add(0x30002);
    r.p[4] = colour;
    r.shape = CloneShape(shape);
}

void KGSGroupGraphicsImpl::FillPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour)
{
    Record& r = Add(0x30003);
    r.p[4] = colour;
    if (points != nullptr) r.points.assign(points, points + count);
}

void KGSGroupGraphicsImpl::DrawImage(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                                     float dx2, float dy2)
{
    // A recording drawn into itself, or into one it draws, would make a cycle that replays for
    // ever and that reference counting never frees: it is not recorded.
    if (KDKPtr<KGSGroupGraphicsImpl> drawn = From(image); drawn.IsValid() && drawn->Reaches(this)) return;
    Record& r = Add(0x40000);
    const float words[8] = {sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2};
    for (int i = 0; i < 8; ++i) r.SetF(i, words[i]);
    r.image = image;
}

bool KGSGroupGraphicsImpl::Reaches(const KGSGroupGraphicsImpl* other) const
{
    if (other == this) return true;
    for (const Record& r : m_records) {
        if (!r.image.IsValid()) continue;
        KDKPtr<KGSGroupGraphicsImpl> drawn = From(r.image.Get());
        if (drawn.IsValid() && drawn->Reaches(other)) return true;
    }
    return false;
}

void KGSGroupGraphicsImpl::DrawImagePart(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float x, float y)
{
    DrawImage(image, sx1, sy1, sx2, sy2, x, y, x + sx2 - sx1, y + sy2 - sy1);
}

void KGSGroupGraphicsImpl::DrawImageStretched(KGSImage* image, float dx1, float dy1, float dx2, float dy2)
{
    if (image == nullptr) return;
    DrawImage(image, 0, 0, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()), dx1, dy1,
              dx2, dy2);
}

void KGSGroupGraphicsImpl::DrawImageAt(KGSImage* image, float x, float y)
{
    if (image == nullptr) return;
    const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    DrawImage(image, 0, 0, w, h, x, y, x + w, y + h);
}

bool KGSGroupGraphicsImpl::GetImage(KGSImage** out)
{
    *out = static_cast<KGSVectorImage*>(this);
    return true;
}

void KGSGroupGraphicsImpl::DrawText(const char16_t* text, float x1, float y1, float x2, float y2,
                                    const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                                    uint32_t alignment, uint32_t colour)
{
    Record& r = Add(0x50000);
    r.SetF(0, x1), r.SetF(1, y1), r.SetF(2, x2), r.SetF(3, y2), r.SetF(4, size);
    r.p[5] = style, r.p[6] = flags, r.p[7] = alignment, r.p[8] = colour;
    if (text != nullptr) r.text = text;
    if (fontFamily != nullptr) r.fontFamily = fontFamily;
}

void KGSGroupGraphicsImpl::DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2)
{
    Record& r = Add(0x50001);
    r.SetF(0, x1), r.SetF(1, y1), r.SetF(2, x2), r.SetF(3, y2);
    if (rtf != nullptr) r.text = rtf;
}

KOSSIZE KGSGroupGraphicsImpl::MeasureText(const char16_t* text, const char16_t* fontFamily, float size, uint32_t style,
                                          uint32_t flags, uint32_t alignment)
{
    return m_measuring->MeasureText(text, fontFamily, size, style, flags, alignment);
}

KOSSIZE KGSGroupGraphicsImpl::MeasureRichText(const char16_t* rtf) { return m_measuring->MeasureRichText(rtf); }

float KGSGroupGraphicsImpl::GetRichTextHeight(const char16_t* rtf, float width)
{
    return m_measuring->GetRichTextHeight(rtf, width);
}

// ---- replay ----

void KGSGroupGraphicsImpl::Replay(KGSGraphics* target)
{
    if (target == nullptr) return;
    for (const void* outer : t_replaying)
        if (outer == this) return;
    t_replaying.push_back(this);
    for (const Record& r : m_records) ReplayOne(r, target);
    t_replaying.pop_back();
}

void KGSGroupGraphicsImpl::ReplayOne(const Record& r, KGSGraphics* t) const
{
    const auto n = static_cast<uint32_t>(r.points.size());
    const KOS_POINTF* pts = r.points.empty() ? nullptr : r.points.data();
    switch (r.kind) {
    case 0: t->SetSmoothing(r.p[0] != 0); break;
    case 1: t->SetOpacity(static_cast<uint8_t>(r.p[0])); break;
    case 2:
        if (r.F(1) > -0.0001f && r.F(1) < 0.0001f)
            t->SetClip(r.shape.Get(), r.p[0]);
        else
            t->SetClipPath(r.shape.Get(), r.F(1), r.p[0]);
        break;
    case 3: t->SetTransform(r.transform.Get()); break;
    case 4: t->Save(); break;
    case 5: t->Restore(); break;
    case 0x10000: t->DrawLines(pts, n, r.p[0], r.F(1), r.p[2], r.p[3], r.p[4], r.p[5]); break;
    case 0x20000: t->DrawRectangle(r.F(0), r.F(1), r.F(2), r.F(3), r.p[4], r.F(5), r.p[6], r.p[7], r.p[8] != 0); break;
    case 0x20001: t->DrawEllipse(r.F(0), r.F(1), r.F(2), r.F(3), r.p[4], r.F(5), r.p[6], r.p[7], r.p[8] != 0); break;
    case 0x20002: t->DrawPath(r.shape.Get(), r.p[4], r.F(5), r.p[6], r.p[7], r.p[8] != 0); break;
    case 0x20003: t->DrawPolygon(pts, n, r.p[4], r.F(5), r.p[6], r.p[7], r.p[8] != 0); break;
    case 0x30000: t->FillRectangle(r.F(0), r.F(1), r.F(2), r.F(3), r.p[4]); break;
    case 0x30001: t->FillEllipse(r.F(0), r.F(1), r.F(2), r.F(3), r.p[4]); break;
    case 0x30002: t->FillPath(r.shape.Get(), r.p[4]); break;
    case 0x30003: t->FillPolygon(pts, n, r.p[4]); break;
    case 0x40000:
        t->DrawImage(r.image.Get(), r.F(0), r.F(1), r.F(2), r.F(3), r.F(4), r.F(5), r.F(6), r.F(7));
        break;
    case 0x50000:
        t->DrawText(r.text.c_str(), r.F(0), r.F(1), r.F(2), r.F(3), r.fontFamily.c_str(), r.F(4), r.p[5], r.p[6], r.p[7],
                    r.p[8]);
        break;
    case 0x50001: t->DrawRichText(r.text.c_str(), r.F(0), r.F(1), r.F(2), r.F(3)); break;
    default: break;
    }
}

// ---- image face ----

bool KGSGroupGraphicsImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    return false;
}

int32_t KGSGroupGraphicsImpl::Compare(KOSObject* other)
{
    // By identity: the records have no order of their own.
    const KOSObject* self = static_cast<KGSVectorImage*>(this);
    if (other == self) return 0;
    return other < self ? 1 : -1;
}

bool KGSGroupGraphicsImpl::Save(KOSIO*, const char16_t*) { return false; }
