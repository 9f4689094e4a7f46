// Outline geometry shared by the leaf objects, the pens and the layer's eraser: point-in-shape
// tests, distances to outlines, the eraser's segment quadrilateral, grid snapping and the ratio
// constraint of the pens. Free functions without state, locks or allocation; page coordinates in
// single precision.
#pragma once

#include <cstdint>

#include "kos/KOSGeometry.h"

// Rectangles as left, top, right, bottom, expected normalised; sharing an edge or a corner
// counts as intersecting.
bool RectsIntersect(float aLeft, float aTop, float aRight, float aBottom, float bLeft, float bTop, float bRight,
                    float bBottom);
// The ellipse inscribed in (x1, y1)-(x2, y2), boundary included; false for every point when the
// rectangle has no width or no height.
bool IsPointInEllipse(float px, float py, float x1, float y1, float x2, float y2);
// (px - qx)² + (py - qy)² <= radius², in single precision.
bool IsPointWithinDistance(float radius, float px, float py, float qx, float qy);
// Even-odd rule with a ray towards +x, half-open on horizontal edges and vertices; the closing
// edge is implied. Fewer than 3 points give false.
bool IsPointInPolygon(float x, float y, const KOS_POINTF* points, uint32_t count);
// Squared distance from (px, py) to the outline of the ellipse inscribed in the rectangle. An
// ellipse without width or height is the segment it collapses to.
float EllipseOutlineDistanceSquared(float x1, float y1, float x2, float y2, float px, float py);
// Distance to the nearest edge of the normalised rectangle, from inside as from outside.
float RectOutlineDistance(float x1, float y1, float x2, float y2, float px, float py);
// The rectangle of total width `width` centred on the segment (x1, y1, x2, y2), corners in order
// around it: start + w, start - w, end - w, end + w. A segment shorter than 0.0001 has no
// direction: all four corners are its start point and the result is false.
bool BuildSegmentQuad(const float segment[4], float width, KOS_POINTF out[4]);
// Moves `point` away from the anchor onto a line of slope ±ratio through it, in its quadrant.
void ConstrainToRatio(KOS_POINTF* point, float ratio, float ax, float ay);
// The nearest multiple of `spacing`, half-way going down. A spacing of 0 or less (or not a
// number) leaves the value as it is.
void SnapToGrid(float* value, float spacing);
