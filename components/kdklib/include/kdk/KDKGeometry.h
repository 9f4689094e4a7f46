// Plain floating-point helpers on numbers, points, rectangles and polylines, for hit tests,
// selection frames and ink simplification. They use no service and keep no state.
//
// Coordinates are f32. Where a tolerance is involved, intermediate results are taken in double
// precision against KDK_GEOMETRY_TOLERANCE widened from f32 (9.999999747378752e-05, not the double
// nearest to 0.0001), so that every build answers the same at the edges.
//
// A rectangle is normalized when left <= right and top <= bottom. Functions that say they
// normalize work on the normalized form of the rectangle or corners they are given.
#pragma once

#include <cstdint>

#include "kos/KOSGeometry.h"

inline constexpr float KDK_GEOMETRY_TOLERANCE = 0.0001f;

// b when b <= a or when the two are unordered (either is not a number), else a.
float& KDKMin(float& a, float& b);
const float& KDKMin(const float& a, const float& b);
float KDKMinValue(float a, float b);
// a when a > b, else b (b also when unordered).
float KDKMaxValue(float a, float b);

// Stores the four values as they are.
void KDKSetRect(KOSRECT* out, float left, float top, float right, float bottom);
// The normalized rectangle with the corners (x1, y1) and (x2, y2).
void KDKNormalizeRect(KOSRECT* out, float x1, float y1, float x2, float y2);
// The smallest rectangle that holds both (both normalized first).
void KDKUnionRect(KOSRECT* out, KOSRECT a, KOSRECT b);
// The common part of both (normalized first); {0, 0, 0, 0} unless it is at least the tolerance
// wide and high, so rectangles that only share an edge give the empty rectangle.
void KDKIntersectRect(KOSRECT* out, KOSRECT a, KOSRECT b);
// Grows each side outwards by dx, dy (negative values shrink it); not normalized.
void KDKInflateRect(KOSRECT* out, KOSRECT rect, float dx, float dy);
// Whether the rectangles, taken as given (not normalized), overlap or touch along an edge of
// positive length; rectangles that meet in one corner point only (within the tolerance) do not.
bool KDKRectsIntersect(KOSRECT a, KOSRECT b);
// Whether (x, y) lies inside the normalized rectangle grown by the tolerance on every side.
bool KDKPointInRect(float x, float y, KOSRECT rect);

float KDKDistanceSquared(float x1, float y1, float x2, float y2);
// The square root of KDKDistanceSquared, taken in double precision.
float KDKDistance(float x1, float y1, float x2, float y2);
// The centre of the rectangle with the corners (x1, y1) and (x2, y2).
KOS_POINTF KDKMidPoint(float x1, float y1, float x2, float y2);
// The distance from (px, py) to the segment (x1, y1)-(x2, y2): to the foot of the perpendicular
// when it falls strictly inside the segment, else to the nearer end. A segment of length 0 is
// its end point.
float KDKDistanceToSegment(float x1, float y1, float x2, float y2, float px, float py);
// The direction from (x1, y1) to (x2, y2) in degrees, measured from the x axis towards growing y,
// in [0, 360) (360 only for a negative angle so tiny that adding 360 rounds to it).
float KDKAngleDegrees(float x1, float y1, float x2, float y2);

// Douglas-Peucker simplification: keeps the first and the last point and every point that lies
// farther than `tolerance` from the segment it would otherwise be dropped into; among equally
// far points the first counts. Writes the kept points to `out` (room for `count` points) in
// their input order and returns their number. With fewer than 2 points, returns `count` and
// writes nothing.
uint32_t KDKSimplifyPolyline(const KOS_POINTF* points, uint32_t count, float tolerance, KOS_POINTF* out);

// Shrinks the size (*width, *height) to the aspect ratio ratioWidth : ratioHeight, keeping the
// side that already fits: with sx = *width / ratioWidth and sy = *height / ratioHeight, the height
// becomes ratioHeight x sx when sx < sy, else the width becomes ratioWidth x sy. Nothing changes
// when a value lies strictly between -0.01 and 0.01 or when sx and sy differ by less than 0.01.
void KDKKeepAspectRatio(float* width, float* height, float ratioWidth, float ratioHeight);
