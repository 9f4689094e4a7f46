// KOSRectShapeImpl: the axis-aligned rectangle shape, stored normalised; borders are inside.
#pragma once

#include "KOSBoxShapeImpl.h"

class KOSRectShapeImpl final : public KOSBoxShapeImpl<KOSRectShape, KOSRectShapeImpl> {
public:
    const GUID* GetTypeId() override { return &IID_KOSRectShape; }
    uint32_t GetShapeType() override { return KOS_SHAPE_RECT; }

protected:
    bool ContainsLocal(float x, float y) override
    {
        return m_rect.left <= x && x <= m_rect.right && m_rect.top <= y && y <= m_rect.bottom;
    }
};
