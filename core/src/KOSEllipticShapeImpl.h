// KOSEllipticShapeImpl: the ellipse inscribed in a normalised rectangle; its border is inside,
// and a flat ellipse (no width or no height) contains no point.
#pragma once

#include "KOSBoxShapeImpl.h"

class KOSEllipticShapeImpl final : public KOSBoxShapeImpl<KOSEllipticShape, KOSEllipticShapeImpl> {
public:
    const GUID* GetTypeId() override { return &IID_KOSEllipticShape; }
    uint32_t GetShapeType() override { return KOS_SHAPE_ELLIPSE; }

protected:
    bool ContainsLocal(float x, float y) override;
};
