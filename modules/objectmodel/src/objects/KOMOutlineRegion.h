// Brush outlines: regions of closed polygons in double precision, the elliptic footprint of one
// pen point, the convex hull of two regions and their union. Contours run counter-clockwise in
// the mathematical sense (interior to the left with y growing upward; clockwise on a page whose y
// axis points down); the union relies on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kos/KOSGeometry.h"

struct KOMOutlinePoint {
    double x;
    double y;
};

struct KOMOutlineBounds {
    uint8_t valid = 0;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    void Extend(double x, double y);
    void Unite(const KOMOutlineBounds& other);
    // Touching counts as overlapping.
    bool Overlaps(const KOMOutlineBounds& other) const;
};

// One closed polygon; the edge from the last point back to the first is implied.
struct KOMOutlineContour {
    KOMOutlineBounds bounds;
    std::vector<KOMOutlinePoint> points;

    void Add(double x, double y)
    {
        bounds.Extend(x, y);
        points.push_back({x, y});
    }
};

// A set of contours, shared between regions (a union passes untouched contours through).
struct KOMOutlineRegion {
    KOMOutlineBounds bounds;
    std::vector<std::shared_ptr<const KOMOutlineContour>> contours;

    void Add(std::shared_ptr<const KOMOutlineContour> contour);
};

// The footprint of one pen point: an ellipse of half axes a (along its own x axis) and b, turned
// by minus `angle` degrees about (x, y).
struct KOM_BRUSH_FOOTPRINT {
    float x;
    float y;
    float a;
    float b;
    float angle;
};

// One contour of 32 points around the footprint.
std::unique_ptr<KOMOutlineRegion> BuildFootprintPolygon(const KOM_BRUSH_FOOTPRINT& footprint);
// One contour: the convex hull of every point of both regions, counter-clockwise, without
// collinear or repeated points (two equal points when every point is the same); null when both
// regions are empty.
std::unique_ptr<KOMOutlineRegion> HullOfRegions(const KOMOutlineRegion& first, const KOMOutlineRegion& second);
// The union of the two regions. Contours of either operand that no boundary of the other crosses
// are kept unless they lie inside the other operand; crossing boundaries are traced into new
// contours. When degenerate input keeps a trace from closing, the second operand is nudged by a
// tiny amount and the union tried again; as a last resort both operands' contours are kept as
// they are. Contours of the first operand that pass through unchanged are shared, not copied.
std::unique_ptr<KOMOutlineRegion> UniteRegions(const KOMOutlineRegion& first, const KOMOutlineRegion& second);
// The area the region covers: the sum of its contours' signed areas (holes run clockwise and
// count against it).
double RegionArea(const KOMOutlineRegion& region);
// Whether the point lies inside the region (non-zero winding over all its contours) or within
// `tolerance` of one of its edges.
bool RegionCovers(const KOMOutlineRegion& region, KOMOutlinePoint p, double tolerance);
// One compound shape of the core made of the region's contours (each mapped through `transform`
// when given); false and null for a missing or empty region.
bool RegionToShape(const KOMOutlineRegion* region, KOSTransform* transform, KOSShape** out);
