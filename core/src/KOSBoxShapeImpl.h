// KOSBoxShapeImpl: what the shapes whose geometry is one normalised rectangle (the rectangle and
// the ellipse inscribed in it) have in common: creation, copies, comparison and the geometry.
// `Derived` adds its type, its kind and the point test.
#pragma once

#include <new>

#include "KOSShapeCoreImpl.h"

template <class Kind, class Derived>
class KOSBoxShapeImpl : public KOSShapeBase<Kind> {
public:
    // A new shape without a transform, or null when no memory is left.
    static Derived* Create(float x1, float y1, float x2, float y2)
    {
        auto* shape = new (std::nothrow) Derived();
        if (shape != nullptr) shape->SetGeometry(x1, y1, x2, y2);
        return shape;
    }

    bool Clone(KOSObject** out) override
    {
        Derived* copy = Create(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
        *out = copy;
        if (copy == nullptr) return false;
        this->CopyTransformTo(copy);
        return true;
    }

    int32_t Compare(KOSObject* other) override
    {
        if (other == this) return 0;
        if (int32_t c = KOSCompareTypeIds(this->GetTypeId(), other->GetTypeId())) return c;
        auto* theirs = static_cast<Kind*>(other);
        if (int32_t c = this->CompareTransforms(theirs)) return c;
        KOSRECT r;
        theirs->GetGeometry(&r);
        return KOSCompareShapeRects(m_rect, r);
    }

    void SetGeometry(float x1, float y1, float x2, float y2) override
    {
        m_rect = KOSNormalisedRect(x1, y1, x2, y2);
        this->InvalidateBounds();
    }
    void GetGeometry(KOSRECT* out) override { *out = m_rect; }

protected:
    void GetLocalBounds(KOSRECT* out) override { *out = m_rect; }

    KOSRECT m_rect{};
};
