#include "KOMObjectPenImpl.h"

#include <cmath>

#include "KOMCoreGeometry.h"
#include "KOMOutlineGeometry.h"
#include "KOMStyleTransfer.h"
#include "kdk/KDKCore.h"
#include "kom/KOMEditor.h"

namespace {

uint32_t SupportedByType(uint32_t type)
{
    switch (type) {
    case KOM_TYPE_LINE:
        return 0x2F;
    case KOM_TYPE_RECTANGLE:
    case KOM_TYPE_ELLIPSE:
    case KOM_TYPE_POLYGON:
    case KOM_TYPE_TEXT:
        return 0x37;
    case KOM_TYPE_STROKE:
        return 0x23;
    default:
        return 0;
    }
}

} // namespace

KOMObjectPenImpl::KOMObjectPenImpl(uint32_t type, KOMObjectFactory* factory)
    : m_type(type), m_factory(factory), m_supported(SupportedByType(type))
{
}

KOMObjectPenImpl::~KOMObjectPenImpl() = default;

uint32_t KOMObjectPenImpl::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KOMObjectPenImpl::Release()
{
    const int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMObjectPenImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOMObjectPen || *id == IID_KOSInterface)
        *out = static_cast<KOMObjectPen*>(this);
    else if (*id == IID_KOMTextObjectPen && m_type == KOM_TYPE_TEXT)
        *out = static_cast<KOMTextObjectPen*>(this);
    if (*out == nullptr) return false;
    AddRef();
    return true;
}

void KOMObjectPenImpl::SetLineWidth(float width)
{
    if (m_supported & KOM_PROP_LINE_WIDTH) m_lineWidth = width;
}
void KOMObjectPenImpl::SetLineColor(uint32_t argb)
{
    if (m_supported & KOM_PROP_LINE_COLOR) m_lineColor = argb;
}
void KOMObjectPenImpl::SetLineStyle(uint32_t style)
{
    if (m_supported & KOM_PROP_LINE_STYLE) m_lineStyle = style;
}
void KOMObjectPenImpl::SetLineCaps(uint32_t caps)
{
    if (m_supported & KOM_PROP_LINE_CAPS) m_lineCaps = caps;
}
void KOMObjectPenImpl::SetFillColor(uint32_t argb)
{
    if (m_supported & KOM_PROP_FILL_COLOR) m_fillColor = argb;
}
void KOMObjectPenImpl::SetTransparency(uint8_t transparency)
{
    if (m_supported & KOM_PROP_TRANSPARENCY) m_transparency = transparency;
}

void KOMObjectPenImpl::GetStyle(KOMEditor* sink)
{
    if (sink == nullptr) return;
    if (m_type == KOM_TYPE_TEXT) {
        sink->SetSupportedProperties(KOM_PROP_ALL_TEXT);
        sink->SetFontFace(m_fontName.IsValid() ? m_fontName->GetBuffer() : nullptr);
        sink->SetFontSize(m_fontSize);
        sink->SetTextColor(m_textColor);
        sink->SetTextStyles(m_fontStyle, 0xF);
        sink->SetAlignment(m_textAlignment);
        return;
    }
    const uint32_t mask = m_supported & KOM_PROP_ALL_STYLES;
    ApplyStyleToSink(sink, mask, mask, m_lineWidth, m_lineColor, m_lineStyle, m_lineCaps, m_fillColor,
                     m_transparency);
}

bool KOMObjectPenImpl::GetFontName(KOSString** out)
{
    if (out == nullptr) return false;
    if (!m_fontName.IsValid()) return *out != nullptr;
    *out = nullptr;
    KDKPtr<KOSObject> copy;
    if (!m_fontName->Clone(&copy) || !copy.IsValid()) return false;
    return copy->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(out));
}

void KOMObjectPenImpl::SetFontName(const char16_t* name)
{
    if (name == nullptr || name[0] == 0) {
        m_fontName.Release();
        return;
    }
    if (!m_fontName.IsValid() && (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(name, &m_fontName)))
        return;
    m_fontName->Set(name);
}

KOSRECT KOMObjectPenImpl::PointBox(const KOS_POINTF& p) const
{
    const float h = m_lineWidth * 0.5f;
    return {p.x - h, p.y - h, p.x + h, p.y + h};
}

KOSRECT KOMObjectPenImpl::SegmentBox(const KOS_POINTF& p, const KOS_POINTF& q) const
{
    const float h = m_lineWidth * 0.5f;
    const KOSRECT r = KOMNormalized(p.x, p.y, q.x, q.y);
    return {r.left - h, r.top - h, r.right + h, r.bottom + h};
}

KOSRECT KOMObjectPenImpl::Union(const KOSRECT& a, const KOSRECT& b)
{
    return KOMUnion(KOMNormalized(a.left, a.top, a.right, a.bottom), KOMNormalized(b.left, b.top, b.right, b.bottom));
}

uint32_t KOMObjectPenImpl::PreviewColor() const
{
    if (m_lineColor == 0) return 0;
    return (static_cast<uint32_t>(m_transparency) << 24) | (m_lineColor & 0x00FFFFFF);
}

bool KOMObjectPenImpl::DrawsNothing() const
{
    return m_transparency == 0 || (m_lineColor == 0 && m_fillColor == 0);
}

template <class Operation>
void KOMObjectPenImpl::WithPreviewStyle(Operation operation)
{
    if (!DrawsNothing()) {
        operation();
        return;
    }
    m_object->SetLineColor(0xFF000000);
    m_object->SetFillColor(0);
    m_object->SetTransparency(KOM_PEN_PREVIEW_TRANSPARENCY);
    operation();
    m_object->SetLineColor(m_lineColor);
    m_object->SetFillColor(m_fillColor);
    m_object->SetTransparency(m_transparency);
}

KOSRECT KOMObjectPenImpl::GetPreviewBounds()
{
    KOSRECT r{};
    WithPreviewStyle([&] { m_object->GetBoundingRect(&r); });
    return r;
}

bool KOMObjectPenImpl::CreateObject(float x, float y, KOMObject** out)
{
    *out = nullptr;
    if (!m_factory.IsValid()) return false;
    switch (m_type) {
    case KOM_TYPE_LINE:
        return m_factory->CreateLine(x, y, x, y, m_lineWidth, m_lineColor, m_lineStyle, m_lineCaps, m_transparency,
                                     out);
    case KOM_TYPE_RECTANGLE:
        return m_factory->CreateRectangle(x, y, x, y, m_lineWidth, m_lineColor, m_lineStyle, m_fillColor,
                                          m_transparency, out);
    case KOM_TYPE_ELLIPSE:
        return m_factory->CreateEllipse(x, y, x, y, m_lineWidth, m_lineColor, m_lineStyle, m_fillColor,
                                        m_transparency, out);
    default:
        return false;
    }
}

void KOMObjectPenImpl::PenDown(float x, float y, uint32_t, uint32_t flags, float gridSpacing)
{
    m_object.Release();
    if (flags & KOM_PEN_FLAG_SNAP_TO_GRID) {
        SnapToGrid(&x, gridSpacing);
        SnapToGrid(&y, gridSpacing);
    }
    if (!CreateObject(x, y, &m_object) || !m_object.IsValid()) {
        m_object.Release();
        return;
    }
    KOS_POINTF a{}, b{};
    float rotation = 0;
    m_object->GetRect(&a, &b, &rotation);
    const float width = std::fabs(a.x - b.x);
    m_ratio = width < 0.0001f ? 1.0f : std::fabs(a.y - b.y) / width;
    m_object->SetAnimating(true);
    m_update = {0, 0, 0, 0};
    m_down = {x, y};
}

void KOMObjectPenImpl::PenMove(float x, float y, uint32_t, uint32_t flags, float gridSpacing)
{
    if (!m_object.IsValid()) return;
    if (flags & KOM_PEN_FLAG_SNAP_TO_GRID) {
        SnapToGrid(&x, gridSpacing);
        SnapToGrid(&y, gridSpacing);
    }
    if (flags & KOM_PEN_FLAG_CONSTRAIN) {
        if (m_object->GetType() == KOM_TYPE_LINE) {
            y = m_down.y;
        } else {
            KOS_POINTF p{x, y};
            ConstrainToRatio(&p, m_ratio, m_down.x, m_down.y);
            x = p.x;
            y = p.y;
        }
    }
    const KOSRECT before = GetPreviewBounds();
    if (m_type == KOM_TYPE_LINE)
        m_object->SetRect(m_down.x, m_down.y, x, y, 0.0f);
    else
        m_object->SetRect(std::fmin(m_down.x, x), std::fmin(m_down.y, y), std::fmax(m_down.x, x),
                          std::fmax(m_down.y, y), 0.0f);
    m_update = Union(before, GetPreviewBounds());
}

bool KOMObjectPenImpl::PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!m_object.IsValid()) return false;
    if (flags & KOM_PEN_FLAG_SNAP_TO_GRID) {
        SnapToGrid(&x, gridSpacing);
        SnapToGrid(&y, gridSpacing);
    }
    const KOSRECT before = GetPreviewBounds();
    m_object->SetAnimating(false);
    PenMove(x, y, time, flags, gridSpacing);
    m_update = Union(before, GetPreviewBounds());
    *out = m_object.Get();
    (*out)->AddRef();
    m_object.Release();
    return true;
}

void KOMObjectPenImpl::Draw(KGSGraphics* graphics, uint32_t drawFlags)
{
    if (!m_object.IsValid() || graphics == nullptr) return;
    WithPreviewStyle([&] { m_object->Draw(graphics, drawFlags); });
}

KOSRECT* KOMObjectPenImpl::GetUpdateRect(KOSRECT* out, KOSTransform* transform)
{
    KOS_POINTF a{m_update.left, m_update.top}, b{m_update.right, m_update.bottom};
    if (transform != nullptr) {
        transform->TransformPoint(&a);
        transform->TransformPoint(&b);
    }
    a = {std::floor(a.x - 4.0f), std::floor(a.y - 4.0f)};
    b = {std::ceil(b.x + 4.0f), std::ceil(b.y + 4.0f)};
    if (transform != nullptr) {
        transform->InverseTransformPoint(&a);
        transform->InverseTransformPoint(&b);
    }
    *out = {a.x, a.y, b.x, b.y};
    ResetUpdateRect();
    return out;
}
