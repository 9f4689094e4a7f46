// KOSRectShapeImpl: the axis-aligned rectangle shape, stored normalised; borders are inside.
#pragma once

#include "KOSShapeCoreImpl.h"

class KOSRectShapeImpl final : public KOSShapeBase<KOSRectShape> {
public:
    // A new rectangle without a transform, or null when no memory is left.
    static KOSRectShapeImpl* Create(float x1, float y1, float x2, float y2);

    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSRectShape; }
    uint32_t GetShapeType() override { return KOS_SHAPE_RECT; }
    void SetGeometry(float x1, float y1, float x2, float y2) override;
    void GetGeometry(KOSRECT* out) override { *out = m_rect; }

protected:
    bool ContainsLocal(float x, float y) override;
    void GetLocalBounds(KOSRECT* out) override { *out = m_rect; }

private:
    KOSRectShapeImpl() = default;
    KOSRECT m_rect{};
};
