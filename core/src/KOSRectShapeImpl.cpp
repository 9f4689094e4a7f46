#include "KOSRectShapeImpl.h"

#include <new>

KOSRectShapeImpl* KOSRectShapeImpl::Create(float x1, float y1, float x2, float y2)
{
    auto* shape = new (std::nothrow) KOSRectShapeImpl();
    if (shape != nullptr) shape->SetGeometry(x1, y1, x2, y2);
    return shape;
}

bool KOSRectShapeImpl::Clone(KOSObject** out)
{
    KOSRectShapeImpl* copy = Create(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
    *out = copy;
    if (copy == nullptr) return false;
    CopyTransformTo(copy);
    return true;
}

int32_t KOSRectShapeImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* theirs = static_cast<KOSRectShape*>(other);
    if (int32_t c = CompareTransforms(theirs)) return c;
    KOSRECT r;
    theirs->GetGeometry(&r);
    return KOSCompareShapeRects(m_rect, r);
}

void KOSRectShapeImpl::SetGeometry(float x1, float y1, float x2, float y2)
{
    m_rect = KOSNormalisedRect(x1, y1, x2, y2);
    InvalidateBounds();
}

bool KOSRectShapeImpl::ContainsLocal(float x, float y)
{
    return m_rect.left <= x && x <= m_rect.right && m_rect.top <= y && y <= m_rect.bottom;
}
