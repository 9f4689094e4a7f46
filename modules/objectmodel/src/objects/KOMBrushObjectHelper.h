// KOMBrushObjectHelper: builds the outline of a brush stroke one point at a time. Each point's
// footprint is an ellipse four times as long as wide at a fixed slant, whose size shrinks as the
// pen moves faster (the speed comes from the per-point intervals); the outline is the union of
// the hulls of each pair of neighbouring footprints.
//
// A point costs the same however long the stroke is: its hull is united only with the recent
// part of the outline (the last kHullsPerPiece hulls), which then becomes a finished piece. The
// pieces are united with the rest of the outline when the whole outline is asked for (GetRegion,
// GetOutline); GetPreviewOutline hands them out as they are, overlapping, for a nonzero fill.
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
    // The same area as overlapping contours (the outline so far and its unfinished pieces),
    // without uniting them: for filling with the nonzero rule while the stroke grows.
    KOSShape* GetPreviewOutline();
    // The contours GetPreviewOutline draws.
    KOMOutlineRegion GetPreviewRegion() const;

    uint32_t GetCount() const { return static_cast<uint32_t>(m_points.size()); }
    const KOS_POINTF* GetPoints() const { return m_points.data(); }
    // The whole outline, or null before the second point.
    const KOMOutlineRegion* GetRegion() const;
    float GetSegmentLength(uint32_t i) const;
    // The footprint size factor of point i, from 0.1 up to about 1.01 for a pen at rest; points
    // must be evaluated in order, since the speed is smoothed from one point to the next.
    double GetWidthFactor(uint32_t i);
    KOM_BRUSH_FOOTPRINT Footprint(uint32_t i);

    // Hulls united into one piece before it is set aside.
    static constexpr uint32_t kHullsPerPiece = 16;

private:
    // Unites the pieces set aside and the recent part with the outline.
    void Settle() const;

    // As many as added: a stroke read from a file holds exactly its points, one drawn grows.
    std::vector<KOS_POINTF> m_points;
    std::vector<uint32_t> m_intervals;
    KDKPtr<KOSTransform> m_shapeTransform; // nothing sets it: the outline is never transformed
    mutable std::unique_ptr<KOMOutlineRegion> m_outline;                    // united so far
    mutable std::vector<std::unique_ptr<KOMOutlineRegion>> m_pieces;        // set aside, in order
    mutable std::unique_ptr<KOMOutlineRegion> m_recent;                     // the latest hulls
    mutable uint32_t m_recentHulls = 0;
    float m_width;
    double m_speed = 0.0;
    KOM_BRUSH_FOOTPRINT m_previous{};
};
