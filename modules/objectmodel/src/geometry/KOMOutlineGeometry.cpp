#include "KOMOutlineGeometry.h"

#include <cmath>

#include "kdk/KDKGeometry.h"

bool RectsIntersect(float aLeft, float aTop, float aRight, float aBottom, float bLeft, float bTop, float bRight,
                    float bBottom)
{
    return std::fmax(aLeft, bLeft) <= std::fmin(aRight, bRight) && std::fmax(aTop, bTop) <= std::fmin(aBottom, bBottom);
}

bool IsPointInEllipse(float px, float py, float x1, float y1, float x2, float y2)
{
    const float rx = (x2 - x1) * 0.5f, ry = (y2 - y1) * 0.5f;
    if (rx == 0.0f || ry == 0.0f) return false;
    const float dx = px - (x1 + rx), dy = py - (y1 + ry);
    return dy * dy / (ry * ry) + dx * dx / (rx * rx) <= 1.0f;
}

bool IsPointWithinDistance(float radius, float px, float py, float qx, float qy)
{
    const float dx = px - qx, dy = py - qy;
    const float sum = dx * dx + dy * dy;
    return sum <= radius * radius;
}

bool IsPointInPolygon(float x, float y, const KOS_POINTF* points, uint32_t count)
{
    if (points == nullptr || count == 0) return false;
    bool inside = false;
    for (uint32_t i = 0; i < count; ++i) {
        const KOS_POINTF& c = points[i];
        const KOS_POINTF& p = points[i == 0 ? count - 1 : i - 1];
        if (((c.y <= y && y < p.y) || (p.y <= y && y < c.y)) && x < c.x + (p.x - c.x) * (y - c.y) / (p.y - c.y))
            inside = !inside;
    }
    return inside;
}

float EllipseOutlineDistanceSquared(float x1, float y1, float x2, float y2, float px, float py)
{
    KOSRECT r;
    KDKNormalizeRect(&r, x1, y1, x2, y2);
    const float a = (r.right - r.left) * 0.5f, b = (r.bottom - r.top) * 0.5f;
    const float u = px - (r.left + a), v = py - (r.top + b);
    if (a <= 0.0f || b <= 0.0f) {
        // The ellipse has collapsed to a segment along its longer axis (or to its centre).
        const float d = KDKDistanceToSegment(-a, -b, a, b, u, v);
        return d * d;
    }
    if (std::fabs(u) <= 1e-12f) {
        if (a < b && std::fabs(v) < b - a * a / b) {
            const float y0 = b * b * v / (b * b - a * a);
            const float x0 = a * std::sqrt(std::fabs(1.0f - (y0 / b) * (y0 / b)));
            return x0 * x0 + (y0 - v) * (y0 - v);
        }
        const float vertex = v >= 0.0f ? b : -b;
        return (vertex - v) * (vertex - v);
    }
    if (std::fabs(v) <= 1e-12f) {
        if (b < a && std::fabs(u) < a - b * b / a) {
            const float x0 = a * a * u / (a * a - b * b);
            const float y0 = b * std::sqrt(std::fabs(1.0f - (x0 / a) * (x0 / a)));
            return (x0 - u) * (x0 - u) + y0 * y0;
        }
        const float vertex = u >= 0.0f ? a : -a;
        return (vertex - u) * (vertex - u);
    }
    const float a2 = a * a, b2 = b * b, au2 = a2 * u * u, bv2 = b2 * v * v;
    const bool inside = (u / a) * (u / a) + (v / b) * (v / b) < 1.0f;
    float t = inside ? 0.0f : std::fmax(a, b) * std::sqrt(u * u + v * v);
    for (int step = 0; step < 64; ++step) {
        const float ta = t + a2, tb = t + b2;
        const float f = ta * ta * tb * tb - au2 * tb * tb - bv2 * ta * ta;
        if (std::fabs(f) < 0.0001f) break;
        const float df = 2.0f * (ta * tb * (ta + tb) - au2 * tb - bv2 * ta);
        if (df == 0.0f) break;
        t -= f / df;
    }
    const float nx = a2 * u / (t + a2), ny = b2 * v / (t + b2);
    return (nx - u) * (nx - u) + (ny - v) * (ny - v);
}

float RectOutlineDistance(float x1, float y1, float x2, float y2, float px, float py)
{
    KOSRECT r;
    KDKNormalizeRect(&r, x1, y1, x2, y2);
    float d = KDKDistanceToSegment(r.left, r.top, r.right, r.top, px, py);
    d = std::fmin(d, KDKDistanceToSegment(r.right, r.top, r.right, r.bottom, px, py));
    d = std::fmin(d, KDKDistanceToSegment(r.right, r.bottom, r.left, r.bottom, px, py));
    return std::fmin(d, KDKDistanceToSegment(r.left, r.bottom, r.left, r.top, px, py));
}

bool BuildSegmentQuad(const float segment[4], float width, KOS_POINTF out[4])
{
    const float x1 = segment[0], y1 = segment[1], x2 = segment[2], y2 = segment[3];
    const float dx = x1 - x2, dy = y1 - y2;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len >= KDK_GEOMETRY_TOLERANCE)) {
        for (int i = 0; i < 4; ++i) out[i] = {x1, y1};
        return false;
    }
    // The segment turned by 90 degrees about its centre and scaled to the width.
    const float s = width / len;
    const float wx = (y2 - y1) * s * 0.5f, wy = (x1 - x2) * s * 0.5f;
    out[0] = {x1 + wx, y1 + wy};
    out[1] = {x1 - wx, y1 - wy};
    out[2] = {x2 - wx, y2 - wy};
    out[3] = {x2 + wx, y2 + wy};
    return true;
}

void ConstrainToRatio(KOS_POINTF* point, float ratio, float ax, float ay)
{
    const float dx = point->x - ax, dy = point->y - ay;
    const float slope = (dx <= -0.0001f || dx >= 0.0001f) ? dy / dx : 1.0f;
    if (std::fabs(ratio) <= std::fabs(slope)) {
        if (ratio == 0.0f) return; // no finite x reaches a slope of 0 from here
        point->x = ax + std::fabs(dy / ratio) * (dx < 0.0f ? -1.0f : 1.0f);
    } else {
        point->y = ay + std::fabs(dx * ratio) * (dy < 0.0f ? -1.0f : 1.0f);
    }
}

void SnapToGrid(float* value, float spacing)
{
    if (!(spacing > 0.0f)) return;
    const float v = *value;
    const float r = v - spacing * std::floor(v / spacing);
    *value = r > spacing * 0.5f ? v + (spacing - r) : v - r;
}
