// Plane helpers of the object core: turning points about a centre and bounds of turned rectangles.
#pragma once

#include <cmath>

#include "kom/KOMTypes.h"

inline constexpr float KOM_TOLERANCE = 0.0001f;
inline constexpr double KOM_PI = 3.14159265358979323846;

inline bool KOMNearlyEqual(float a, float b) { return std::fabs(a - b) < KOM_TOLERANCE; }

// Turns (x, y) by `degrees` about (cx, cy); positive angles turn the x axis towards the y axis.
inline KOS_POINTF KOMTurn(float x, float y, float cx, float cy, float degrees)
{
    if (std::fabs(degrees) < KOM_TOLERANCE) return {x, y};
    const double a = degrees * KOM_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double dx = x - cx, dy = y - cy;
    return {static_cast<float>(cx + dx * c - dy * s), static_cast<float>(cy + dx * s + dy * c)};
}

inline KOSRECT KOMNormalized(float x1, float y1, float x2, float y2)
{
    return {std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
}

// The axis-aligned bounds of `rect` (normalised) turned by `degrees` about its centre.
inline KOSRECT KOMTurnedBounds(const KOSRECT& rect, float degrees)
{
    const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
    const KOS_POINTF corners[4] = {KOMTurn(rect.left, rect.top, cx, cy, degrees),
                                   KOMTurn(rect.right, rect.top, cx, cy, degrees),
                                   KOMTurn(rect.right, rect.bottom, cx, cy, degrees),
                                   KOMTurn(rect.left, rect.bottom, cx, cy, degrees)};
    KOSRECT out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto& p : corners) {
        out.left = std::fmin(out.left, p.x);
        out.top = std::fmin(out.top, p.y);
        out.right = std::fmax(out.right, p.x);
        out.bottom = std::fmax(out.bottom, p.y);
    }
    return out;
}

inline KOSRECT KOMUnion(const KOSRECT& a, const KOSRECT& b)
{
    return {std::fmin(a.left, b.left), std::fmin(a.top, b.top), std::fmax(a.right, b.right),
            std::fmax(a.bottom, b.bottom)};
}

inline bool KOMPointIn(const KOSRECT& r, float x, float y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// The nearest multiple of `step` (the value itself for a step of 0 or less).
inline float KOMSnap(float value, float step)
{
    if (!(step > 0.0f)) return value;
    return static_cast<float>(std::round(static_cast<double>(value) / step) * step);
}
