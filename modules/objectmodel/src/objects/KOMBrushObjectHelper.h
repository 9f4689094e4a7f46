// KOMBrushObjectHelper: builds the outline of a brush stroke one point at a time. Each point's
// footprint is an ellipse four times as long as wide at a fixed slant, whose size shrinks as the
// pen moves faster (the speed comes from the per-point intervals); the hull of each pair of
// neighbouring footprints is united with the outline so far.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KOMOutlineRegion.h"
#include "kdk/KDKPtr.h"

class KOMBrushObjectHelper {
public:
    // Adds every given point with its interval; `intervals` may be null (see AddPoint).
    KOMBrushObjectHelper(const KOS_POINTF* points, const uint32_t* intervals, uint32_t count, float width);
    virtual ~KOMBrushObjectHelper();
    KOMBrushObjectHelper(const KOMBrushObjectHelper&) = delete;
    KOMBrushObjectHelper& operator=(const KOMBrushObjectHelper&) = delete;

    // `interval`: milliseconds since the previous point; 0 counts as 1.
    void AddPoint(float x, float y, uint32_t interval);
    // The outline as a new compound shape (one reference for the caller), or null before the
    // second point.
    KOSShape* GetOutline();

    uint32_t GetCount() const { return m_count; }
    const KOS_POINTF* GetPoints() const { return m_points.data(); }
    const KOMOutlineRegion* GetRegion() const { return m_outline.get(); }
    float GetSegmentLength(uint32_t i) const;
    // The footprint size factor of point i, from 0.1 up to about 1.01 for a pen at rest; points
    // must be evaluated in order, since the speed is smoothed from one point to the next.
    double GetWidthFactor(uint32_t i);
    KOM_BRUSH_FOOTPRINT Footprint(uint32_t i);

private:
    uint32_t m_capacity = 0;
    std::vector<KOS_POINTF> m_points;
    std::vector<uint32_t> m_intervals;
    uint32_t m_count = 0;
    KDKPtr<KOSTransform> m_shapeTransform; // nothing sets it: the outline is never transformed
    std::unique_ptr<KOMOutlineRegion> m_outline;
    float m_width;
    double m_speed = 0.0;
    KOM_BRUSH_FOOTPRINT m_previous{};
};
