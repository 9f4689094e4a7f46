#include "KSAGesture.h"

#include <cmath>

namespace {

constexpr float kTolerance = 10.0f;
constexpr float kMinimumLeg = 15.0f;
constexpr double kPi = 3.14159265358979323846;

float Length(KOS_POINTF a, KOS_POINTF b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Distance from p to the segment a-b. A segment whose ends coincide (a closed stroke) is the
// point a: the projection would divide by zero.
float SegmentDistance(KOS_POINTF p, KOS_POINTF a, KOS_POINTF b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float squared = dx * dx + dy * dy;
    if (squared == 0.0f) return Length(p, a);
    const float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / squared;
    if (t > 0.0f && t < 1.0f) return Length(p, KOS_POINTF{a.x + t * dx, a.y + t * dy});
    return std::min(Length(p, a), Length(p, b));
}

void Simplify(const std::vector<KOS_POINTF>& points, size_t first, size_t last, float tolerance,
              std::vector<bool>& keep)
{
    if (last <= first + 1) return;
    float farthest = -1.0f;
    size_t index = first;
    for (size_t i = first + 1; i < last; ++i) {
        const float d = SegmentDistance(points[i], points[first], points[last]);
        if (d > farthest) {
            farthest = d;
            index = i;
        }
    }
    if (farthest <= tolerance) return;
    keep[index] = true;
    Simplify(points, first, index, tolerance, keep);
    Simplify(points, index, last, tolerance, keep);
}

// Degrees in [0, 360): 0 rightwards, 90 downwards.
double Angle(KOS_POINTF a, KOS_POINTF b)
{
    double degrees = std::atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x) * 180.0 / kPi;
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

// Whether the angle lies within 30 degrees of `center`, bounds included.
bool Within(double center, double angle)
{
    double lo = center - 30, hi = center + 30;
    if (lo < 0) lo += 360;
    if (hi > 360) hi -= 360;
    if (lo > hi) return (angle >= lo && angle <= 360) || (angle >= 0 && angle <= hi);
    return angle >= lo && angle <= hi;
}

} // namespace

std::vector<KOS_POINTF> KSASimplifyStroke(const std::vector<KOS_POINTF>& points, float tolerance)
{
    if (points.size() < 2) return points;
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    Simplify(points, 0, points.size() - 1, tolerance, keep);
    std::vector<KOS_POINTF> kept;
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i]) kept.push_back(points[i]);
    return kept;
}

std::optional<char16_t> KSARecognizeGesture(const std::vector<KOS_POINTF>& points)
{
    if (points.size() < 2) return std::nullopt;
    const std::vector<KOS_POINTF> p = KSASimplifyStroke(points, kTolerance);
    if (p.size() == 2) {
        if (Within(180, Angle(p[0], p[1])) && Length(p[0], p[1]) > kMinimumLeg) return u'\b';
        return std::nullopt;
    }
    if (p.size() != 3) return std::nullopt;
    const double a1 = Angle(p[0], p[1]), a2 = Angle(p[1], p[2]);
    const float l1 = Length(p[0], p[1]), l2 = Length(p[1], p[2]);
    if (!(l1 > 0 && l2 / l1 > 2 && l2 > kMinimumLeg)) return std::nullopt;
    if (Within(90, a1) && Within(180, a2)) return u'\n';
    if (Within(90, a1) && Within(0, a2)) return u' ';
    if (Within(270, a1) && Within(0, a2)) return u'\t';
    return std::nullopt;
}
