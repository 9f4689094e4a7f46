#include "KOSEllipticShapeImpl.h"

#include <new>

KOSEllipticShapeImpl* KOSEllipticShapeImpl::Create(float x1, float y1, float x2, float y2)
{
    auto* shape = new (std::nothrow) KOSEllipticShapeImpl();
    if (shape != nullptr) shape->SetGeometry(x1, y1, x2, y2);
    return shape;
}

bool KOSEllipticShapeImpl::Clone(KOSObject** out)
{
    KOSEllipticShapeImpl* copy = Create(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
    *out = copy;
    if (copy == nullptr) return false;
    CopyTransformTo(copy);
    return true;
}

int32_t KOSEllipticShapeImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* theirs = static_cast<KOSEllipticShape*>(other);
    if (int32_t c = CompareTransforms(theirs)) return c;
    KOSRECT r;
    theirs->GetGeometry(&r);
    return KOSCompareShapeRects(m_rect, r);
}

void KOSEllipticShapeImpl::SetGeometry(float x1, float y1, float x2, float y2)
{
    m_rect = KOSNormalisedRect(x1, y1, x2, y2);
    InvalidateBounds();
}

bool KOSEllipticShapeImpl::ContainsLocal(float x, float y)
{
    const double rx = (static_cast<double>(m_rect.right) - m_rect.left) * 0.5;
    const double ry = (static_cast<double>(m_rect.bottom) - m_rect.top) * 0.5;
    if (!(rx > 0 && ry > 0)) return false;
    const double dx = (x - (m_rect.left + rx)) / rx;
    const double dy = (y - (m_rect.top + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}
