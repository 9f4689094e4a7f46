// KOSEllipticShapeImpl: the ellipse inscribed in a normalised rectangle; its border is inside,
// and a flat ellipse (no width or no height) contains no point.
#pragma once

#include "KOSShapeCoreImpl.h"

class KOSEllipticShapeImpl final : public KOSShapeBase<KOSEllipticShape> {
public:
    // A new ellipse without a transform, or null when no memory is left.
    static KOSEllipticShapeImpl* Create(float x1, float y1, float x2, float y2);

    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSEllipticShape; }
    uint32_t GetShapeType() override { return KOS_SHAPE_ELLIPSE; }
    void SetGeometry(float x1, float y1, float x2, float y2) override;
    void GetGeometry(KOSRECT* out) override { *out = m_rect; }

protected:
    bool ContainsLocal(float x, float y) override;
    void GetLocalBounds(KOSRECT* out) override { *out = m_rect; }

private:
    KOSEllipticShapeImpl() = default;
    KOSRECT m_rect{};
};
