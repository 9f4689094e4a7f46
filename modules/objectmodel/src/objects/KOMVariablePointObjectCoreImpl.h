// KOMVariablePointObjectCoreImpl: the core of objects defined by a run of points (polygons, ink
// and brush strokes). It keeps the points given at construction (the base points, never changed)
// and the display points: the base points mapped into the object's current rectangle and
// rotation, sharing the base array while no mapping is needed. Drawing, outlines and hit tests
// use the display points; the public interface hands out the base points.
#pragma once

#include <vector>

#include "KOMObjectCoreImpl.h"
#include "KOMPointListCore.h"

class KOMVariablePointObjectCoreImpl : public KOMObjectCoreImpl, public KOMPointListCore {
public:
    // With a rectangle: the display points are mapped into it at once.
    KOMVariablePointObjectCoreImpl(uint32_t type, uint32_t supported, float rotation, KOSMap* metadata, KOSArray* sets,
                                   float x1, float y1, float x2, float y2, const KOS_POINTF* points, uint32_t count,
                                   uint32_t options = 0);
    // From points only: the rectangle is the point box, rotation 0, display = base points.
    KOMVariablePointObjectCoreImpl(uint32_t type, uint32_t supported, const KOS_POINTF* points, uint32_t count,
                                   uint32_t options = 0);

    // Type, rectangle, rotation and style as the object core compares them, then the point
    // count and the base points (within 0.0001), both documents locked in a fixed order.
    int32_t Compare(KOMObjectCoreImpl* other) override;
    // Maps the display points into the rectangle and rotation.
    void OnGeometryChanged() override;

    uint32_t GetPointCount() override { return static_cast<uint32_t>(m_base.size()); }
    // The base points, or null without points.
    const KOS_POINTF* GetPoints() { return m_base.empty() ? nullptr : m_base.data(); }
    // The display points (callers hold the lock), or null without points.
    const KOS_POINTF* GetDisplayPoints() override
    {
        if (m_base.empty()) return nullptr;
        return m_display.empty() ? m_base.data() : m_display.data();
    }
    bool SharesBasePoints() const { return m_display.empty(); }
    uint32_t GetStrokeStyle() override { return 0; }
    KOSData* GetTimeStampData() override { return nullptr; }

    // The box of the base points; (0, 0)-(0, 0) without points.
    void GetPointBounds(KOS_POINTF* min, KOS_POINTF* max);
    // 0 miss, 1 inside (closed runs only), 2 on the outline of the display points.
    uint32_t HitTestPointRun(KOSTransform* transform, uint32_t hitMode, bool closed, float x, float y);

protected:
    std::vector<KOS_POINTF> m_base;
    std::vector<KOS_POINTF> m_display; // empty while the display points are the base points
};
