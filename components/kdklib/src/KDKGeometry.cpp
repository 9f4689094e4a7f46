#include "kdk/KDKGeometry.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kTolerance = KDK_GEOMETRY_TOLERANCE;
constexpr double kPi = 3.141592653589793;

KOSRECT Normalized(const KOSRECT& r)
{
    KOSRECT out;
    KDKNormalizeRect(&out, r.left, r.top, r.right, r.bottom);
    return out;
}

} // namespace

float& KDKMin(float& a, float& b)
{
    return (b <= a || std::isunordered(a, b)) ? b : a;
}

const float& KDKMin(const float& a, const float& b)
{
    return (b <= a || std::isunordered(a, b)) ? b : a;
}

float KDKMinValue(float a, float b)
{
    return KDKMin(a, b);
}

float KDKMaxValue(float a, float b)
{
    return a > b ? a : b;
}

void KDKSetRect(KOSRECT* out, float left, float top, float right, float bottom)
{
    *out = {left, top, right, bottom};
}

void KDKNormalizeRect(KOSRECT* out, float x1, float y1, float x2, float y2)
{
    *out = {KDKMinValue(x1, x2), KDKMinValue(y1, y2), KDKMaxValue(x1, x2), KDKMaxValue(y1, y2)};
}

void KDKUnionRect(KOSRECT* out, KOSRECT a, KOSRECT b)
{
    a = Normalized(a);
    b = Normalized(b);
    *out = {KDKMinValue(a.left, b.left), KDKMinValue(a.top, b.top), KDKMaxValue(a.right, b.right),
            KDKMaxValue(a.bottom, b.bottom)};
}

void KDKIntersectRect(KOSRECT* out, KOSRECT a, KOSRECT b)
{
    a = Normalized(a);
    b = Normalized(b);
    const float l = KDKMaxValue(a.left, b.left);
    const float t = KDKMaxValue(a.top, b.top);
    const float r = KDKMinValue(a.right, b.right);
    const float bottom = KDKMinValue(a.bottom, b.bottom);
    if (double(r) - l >= kTolerance && double(bottom) - t >= kTolerance) {
        *out = {l, t, r, bottom};
    } else {
        *out = {0, 0, 0, 0};
    }
}

void KDKInflateRect(KOSRECT* out, KOSRECT rect, float dx, float dy)
{
    *out = {rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy};
}

bool KDKRectsIntersect(KOSRECT a, KOSRECT b)
{
    const float l = KDKMaxValue(a.left, b.left);
    const float r = KDKMinValue(a.right, b.right);
    const float t = KDKMaxValue(a.top, b.top);
    const float bottom = KDKMinValue(a.bottom, b.bottom);
    if (std::fabs(double(r) - l) < kTolerance && std::fabs(double(bottom) - t) < kTolerance) return false;
    return l <= r && t <= bottom;
}

bool KDKPointInRect(float x, float y, KOSRECT rect)
{
    rect = Normalized(rect);
    return rect.left - kTolerance < x && x < rect.right + kTolerance && rect.top - kTolerance < y &&
           y < rect.bottom + kTolerance;
}

float KDKDistanceSquared(float x1, float y1, float x2, float y2)
{
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    return dx * dx + dy * dy;
}

float KDKDistance(float x1, float y1, float x2, float y2)
{
    return static_cast<float>(std::sqrt(double(KDKDistanceSquared(x1, y1, x2, y2))));
}

KOS_POINTF KDKMidPoint(float x1, float y1, float x2, float y2)
{
    KOSRECT r;
    KDKNormalizeRect(&r, x1, y1, x2, y2);
    return {static_cast<float>(r.left + (double(r.right) - r.left) * 0.5),
            static_cast<float>(r.top + (double(r.bottom) - r.top) * 0.5)};
}

float KDKDistanceToSegment(float x1, float y1, float x2, float y2, float px, float py)
{
    const float length = KDKDistance(x1, y1, x2, y2);
    const float lengthSquared = length * length;
    // A segment too short for its squared length to be represented is treated as its ends.
    if (lengthSquared > 0) {
        const float dx = x2 - x1;
        const float dy = y2 - y1;
        const float t = ((px - x1) * dx + (py - y1) * dy) / lengthSquared;
        if (t > 0 && t < 1) return KDKDistance(px, py, x1 + t * dx, y1 + t * dy);
    }
    return KDKMinValue(KDKDistance(px, py, x1, y1), KDKDistance(px, py, x2, y2));
}

float KDKAngleDegrees(float x1, float y1, float x2, float y2)
{
    const float dy = y2 - y1;
    const float dx = x2 - x1;
    const float radians = static_cast<float>(std::atan2(double(dy), double(dx)));
    float degrees = static_cast<float>(radians * 180.0 / kPi);
    if (degrees < 0) degrees = static_cast<float>(degrees + 360.0);
    return degrees;
}

uint32_t KDKSimplifyPolyline(const KOS_POINTF* points, uint32_t count, float tolerance, KOS_POINTF* out)
{
    if (count < 2) return count;

    std::vector<bool> keep(count, false);
    keep[0] = true;
    keep[count - 1] = true;

    // Ranges still to split. Each range is decided on its own, so the order in which they are
    // taken does not change the result; a stack of ranges keeps a long stroke from exhausting the
    // call stack.
    std::vector<std::pair<uint32_t, uint32_t>> pending{{0, count - 1}};
    while (!pending.empty()) {
        auto [first, last] = pending.back();
        pending.pop_back();
        while (first + 1 < last) {
            const KOS_POINTF& a = points[first];
            const KOS_POINTF& b = points[last];
            uint32_t farthest = first + 1;
            float farthestDistance = KDKDistanceToSegment(a.x, a.y, b.x, b.y, points[farthest].x, points[farthest].y);
            for (uint32_t i = first + 2; i < last; ++i) {
                const float d = KDKDistanceToSegment(a.x, a.y, b.x, b.y, points[i].x, points[i].y);
                if (d > farthestDistance) {
                    farthest = i;
                    farthestDistance = d;
                }
            }
            if (!(farthestDistance > tolerance)) break;
            keep[farthest] = true;
            pending.emplace_back(first, farthest);
            first = farthest;
        }
    }

    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (keep[i]) out[kept++] = points[i];
    }
    return kept;
}

void KDKKeepAspectRatio(float* width, float* height, float ratioWidth, float ratioHeight)
{
    auto tiny = [](float v) { return v > -0.01f && v < 0.01f; };
    if (tiny(ratioWidth) || tiny(ratioHeight) || tiny(*width) || tiny(*height)) return;
    const float sx = *width / ratioWidth, sy = *height / ratioHeight;
    if (std::fabs(sx - sy) < 0.01f) return;
    if (sx < sy)
        *height = ratioHeight * sx;
    else
        *width = ratioWidth * sy;
}
