#include "KIRShapeFitter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

namespace kir {

namespace {

constexpr size_t kMaxSamples = 512;
constexpr double kPi = std::numbers::pi;

struct Vec {
    double x = 0, y = 0;
};

Vec Of(const Point& p) { return {p.x, p.y}; }
double Dist(Vec a, Vec b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance of p from the segment a-b.
double SegmentDistance(Vec p, Vec a, Vec b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    if (len2 <= 0) return Dist(p, a);
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return Dist(p, {a.x + t * dx, a.y + t * dy});
}

// The stroke's points without repeats, at most kMaxSamples of them spread evenly along its length.
std::vector<Vec> Resample(const Stroke& stroke)
{
    std::vector<Vec> points;
    points.reserve(std::min(stroke.size(), kMaxSamples * 4));
    for (const Point& p : stroke) {
        const Vec v = Of(p);
        if (points.empty() || points.back().x != v.x || points.back().y != v.y) points.push_back(v);
    }
    if (points.size() <= kMaxSamples) return points;
    std::vector<double> along(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) along[i] = along[i - 1] + Dist(points[i - 1], points[i]);
    std::vector<Vec> out;
    out.reserve(kMaxSamples);
    size_t j = 0;
    for (size_t k = 0; k < kMaxSamples; ++k) {
        const double target = along.back() * static_cast<double>(k) / (kMaxSamples - 1);
        while (j + 1 < points.size() - 1 && along[j + 1] < target) ++j;
        const double span = along[j + 1] - along[j];
        const double t = span > 0 ? std::clamp((target - along[j]) / span, 0.0, 1.0) : 0.0;
        out.push_back({points[j].x + t * (points[j + 1].x - points[j].x), points[j].y + t * (points[j + 1].y - points[j].y)});
    }
    return out;
}

// Douglas-Peucker: indexes of the kept points, first and last included.
std::vector<size_t> Simplify(const std::vector<Vec>& p, double tolerance)
{
    std::vector<char> keep(p.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<size_t, size_t>> work{{0, p.size() - 1}};
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        double worst = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double d = SegmentDistance(p[i], p[a], p[b]);
            if (d > worst) worst = d, at = i;
        }
        if (worst > tolerance) {
            keep[at] = 1;
            work.push_back({a, at});
            work.push_back({at, b});
        }
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < p.size(); ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

// Whether every point from index a to index b (wrapping past the end when a > b) lies within 3 %
// of the chord's length (at least one unit) of the chord.
bool Straight(const std::vector<Vec>& p, size_t a, size_t b)
{
    const double tolerance = std::max(0.03 * Dist(p[a], p[b]), 1.0);
    for (size_t i = a; i != b; i = (i + 1) % p.size())
        if (SegmentDistance(p[i], p[a], p[b]) > tolerance) return false;
    return true;
}

// The angle between the directions a->b and c->d, in degrees (0 to 180).
double AngleBetween(Vec a, Vec b, Vec c, Vec d)
{
    const double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - c.x, vy = d.y - c.y;
    const double nu = std::hypot(ux, uy), nv = std::hypot(vx, vy);
    if (nu <= 0 || nv <= 0) return 180;
    return std::acos(std::clamp((ux * vx + uy * vy) / (nu * nv), -1.0, 1.0)) * 180 / kPi;
}

double Cross(Vec a, Vec b, Vec p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Whether barbs c1 and c2 from `apex` make an arrow head at `tip` of a shaft that runs from
// `tail` to `tip`: the apex at the tip, short arms on both sides of the shaft pointing back.
bool IsHead(Vec c1, Vec apex, Vec c2, Vec tip, Vec tail)
{
    const double shaft = Dist(tip, tail);
    const double arm1 = Dist(apex, c1), arm2 = Dist(apex, c2);
    if (shaft <= 0 || arm1 <= 0 || arm2 <= 0) return false;
    if (std::max(arm1, arm2) > 0.5 * shaft || std::min(arm1, arm2) < 0.03 * shaft) return false;
    if (Dist(apex, tip) > std::max(0.3 * std::max(arm1, arm2), 0.05 * shaft)) return false;
    const double spread = AngleBetween(apex, c1, apex, c2);
    if (spread < 20 || spread > 150) return false;
    if (AngleBetween(tip, tail, apex, c1) > 75 || AngleBetween(tip, tail, apex, c2) > 75) return false;
    return (Cross(tail, tip, c1) > 0) != (Cross(tail, tip, c2) > 0);
}

struct Ellipse {
    double cx, cy, rx, ry, orientation;
};

// The real roots of x^3 + a x^2 + b x + c.
std::vector<double> CubicRoots(double a, double b, double c)
{
    const double q = (a * a - 3 * b) / 9, r = (2 * a * a * a - 9 * a * b + 27 * c) / 54;
    std::vector<double> roots;
    if (r * r < q * q * q) {
        const double t = std::acos(std::clamp(r / std::sqrt(q * q * q), -1.0, 1.0));
        const double m = -2 * std::sqrt(q);
        roots = {m * std::cos(t / 3) - a / 3, m * std::cos((t + 2 * kPi) / 3) - a / 3, m * std::cos((t - 2 * kPi) / 3) - a / 3};
    } else {
        double u = -std::cbrt(std::fabs(r) + std::sqrt(r * r - q * q * q));
        if (r < 0) u = -u;
        const double v = u != 0 ? q / u : 0;
        roots = {u + v - a / 3};
    }
    return roots;
}

using M3 = std::array<std::array<double, 3>, 3>;

std::optional<M3> Inverse(const M3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    M3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// The direct least-squares ellipse through the points (Halir and Flusser's stable form), in
// coordinates centred and scaled to the points for precision.
std::optional<Ellipse> FitEllipse(const std::vector<Vec>& points)
{
    if (points.size() < 6) return std::nullopt;
    double mx = 0, my = 0;
    for (const Vec& p : points) mx += p.x, my += p.y;
    mx /= points.size(), my /= points.size();
    double scale = 0;
    for (const Vec& p : points) scale = std::max({scale, std::fabs(p.x - mx), std::fabs(p.y - my)});
    if (scale <= 0) return std::nullopt;
    M3 s1{}, s2{}, s3{};
    for (const Vec& p : points) {
        const double x = (p.x - mx) / scale, y = (p.y - my) / scale;
        const double d1[3] = {x * x, x * y, y * y}, d2[3] = {x, y, 1};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                s1[i][j] += d1[i] * d1[j];
                s2[i][j] += d1[i] * d2[j];
                s3[i][j] += d2[i] * d2[j];
            }
    }
    const auto s3i = Inverse(s3);
    if (!s3i) return std::nullopt;
    M3 t{}; // -S3^-1 S2^T
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) t[i][j] -= (*s3i)[i][k] * s2[j][k];
    M3 m = s1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += s2[i][k] * t[k][j];
    const M3 r{{{m[2][0] / 2, m[2][1] / 2, m[2][2] / 2}, {-m[1][0], -m[1][1], -m[1][2]}, {m[0][0] / 2, m[0][1] / 2, m[0][2] / 2}}};
    const double tr = r[0][0] + r[1][1] + r[2][2];
    const double minors = r[0][0] * r[1][1] - r[0][1] * r[1][0] + r[0][0] * r[2][2] - r[0][2] * r[2][0] +
                          r[1][1] * r[2][2] - r[1][2] * r[2][1];
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    std::optional<std::array<double, 3>> best;
    for (double lambda : CubicRoots(-tr, minors, -det)) {
        M3 a = r;
        for (int i = 0; i < 3; ++i) a[i][i] -= lambda;
        std::array<double, 3> v{};
        double norm = 0;
        for (int p = 0; p < 3; ++p) {
            const auto& u = a[p];
            const auto& w = a[(p + 1) % 3];
            const std::array<double, 3> c{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const double n = std::hypot(c[0], c[1], c[2]);
            if (n > norm) norm = n, v = c;
        }
        if (norm <= 0) continue;
        if (4 * v[0] * v[2] - v[1] * v[1] > 0) best = v;
    }
    if (!best) return std::nullopt;
    const auto& a1 = *best;
    double a2[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) a2[i] += t[i][k] * a1[k];
    const double A = a1[0], B = a1[1], C = a1[2], D = a2[0], E = a2[1], F = a2[2];
    const double den = 4 * A * C - B * B;
    if (den == 0) return std::nullopt;
    const double x0 = (B * E - 2 * C * D) / den, y0 = (B * D - 2 * A * E) / den;
    const double fc = A * x0 * x0 + B * x0 * y0 + C * y0 * y0 + D * x0 + E * y0 + F;
    // Axes from the quadratic part [[A, B/2], [B/2, C]].
    const double theta = 0.5 * std::atan2(B, A - C);
    const double ct = std::cos(theta), st = std::sin(theta);
    const double l1 = A * ct * ct + B * ct * st + C * st * st;
    const double l2 = A * st * st - B * ct * st + C * ct * ct;
    if (l1 == 0 || l2 == 0 || -fc / l1 <= 0 || -fc / l2 <= 0) return std::nullopt;
    Ellipse e{x0 * scale + mx, y0 * scale + my, std::sqrt(-fc / l1) * scale, std::sqrt(-fc / l2) * scale, theta};
    if (!std::isfinite(e.cx) || !std::isfinite(e.cy) || !std::isfinite(e.rx) || !std::isfinite(e.ry)) return std::nullopt;
    return e;
}

// The point's parameter angle on the ellipse and its approximate distance from it.
std::pair<double, double> OnEllipse(const Ellipse& e, Vec p)
{
    const double dx = p.x - e.cx, dy = p.y - e.cy;
    const double co = std::cos(e.orientation), so = std::sin(e.orientation);
    const double u = dx * co + dy * so, v = -dx * so + dy * co;
    const double g = (u * u) / (e.rx * e.rx) + (v * v) / (e.ry * e.ry) - 1;
    const double gu = 2 * u / (e.rx * e.rx), gv = 2 * v / (e.ry * e.ry);
    const double grad = std::hypot(gu, gv);
    return {std::atan2(v / e.ry, u / e.rx), grad > 0 ? std::fabs(g) / grad : std::fabs(g) * e.rx};
}

ShapeResult Ink(size_t count)
{
    ShapeResult r;
    r.kind = ShapeKind::Ink;
    r.first = 0;
    r.last = count > 0 ? static_cast<uint32_t>(count - 1) : 0;
    return r;
}

ShapeResult LinesThrough(const std::vector<Vec>& p, const std::vector<size_t>& at, bool closed, std::string label)
{
    ShapeResult r;
    r.kind = ShapeKind::Lines;
    r.closed = closed;
    r.label = std::move(label);
    for (size_t i : at) r.points.push_back({static_cast<float>(p[i].x), static_cast<float>(p[i].y)});
    return r;
}

std::optional<ShapeResult> Polygon(const std::vector<Vec>& p, std::vector<size_t> at)
{
    at.pop_back(); // the end comes back to the start
    // Corners that keep the direction (within 20 degrees) are no corners: the stroke started or
    // wobbled there.
    for (bool removed = true; removed && at.size() > 3;) {
        removed = false;
        for (size_t i = 0; i < at.size(); ++i) {
            const Vec prev = p[at[(i + at.size() - 1) % at.size()]], here = p[at[i]], next = p[at[(i + 1) % at.size()]];
            if (AngleBetween(prev, here, here, next) < 20) {
                at.erase(at.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
                break;
            }
        }
    }
    if (at.size() < 3 || at.size() > 6) return std::nullopt;
    for (size_t i = 0; i < at.size(); ++i)
        if (!Straight(p, at[i], at[(i + 1) % at.size()])) return std::nullopt;
    std::string label = at.size() == 3 ? "triangle" : "polygon";
    if (at.size() == 4) {
        bool square = true;
        for (size_t i = 0; i < 4; ++i) {
            const Vec prev = p[at[(i + 3) % 4]], here = p[at[i]], next = p[at[(i + 1) % 4]];
            square = square && std::fabs(AngleBetween(prev, here, here, next) - 90) < 15;
        }
        if (square) label = "rectangle";
    }
    return LinesThrough(p, at, true, std::move(label));
}

// A straight shaft with a V at one or both ends, drawn in one stroke.
std::optional<ShapeResult> DecoratedLine(const std::vector<Vec>& p, const std::vector<size_t>& at)
{
    std::vector<Vec> v;
    for (size_t i : at) v.push_back(p[i]);
    size_t begin = 0, end = v.size(); // the shaft's vertexes
    int32_t startHead = 0, endHead = 0;
    if (end - begin >= 5 && IsHead(v[end - 3], v[end - 2], v[end - 1], v[end - 4], v[begin + (end - begin >= 8 ? 3 : 0)])) {
        endHead = 1;
        end -= 3;
    }
    if (end - begin >= 5 && IsHead(v[2], v[1], v[0], v[3], v[end - 1])) {
        startHead = 1;
        begin += 3;
    }
    if ((startHead == 0 && endHead == 0) || end - begin != 2) return std::nullopt;
    if (!Straight(p, at[begin], at[end - 1])) return std::nullopt;
    ShapeResult r;
    r.kind = ShapeKind::DecoratedLine;
    r.label = startHead && endHead ? "double arrow" : "arrow";
    r.points = {{static_cast<float>(v[begin].x), static_cast<float>(v[begin].y)},
                {static_cast<float>(v[end - 1].x), static_cast<float>(v[end - 1].y)}};
    r.startDecoration = startHead;
    r.endDecoration = endHead;
    return r;
}

std::optional<ShapeResult> EllipseOrArc(const std::vector<Vec>& p, bool closed, double diagonal)
{
    const auto e = FitEllipse(p);
    // An ellipse far larger than the stroke is no ellipse of it (and may lie beyond floats).
    if (!e || std::max(e->rx, e->ry) > 10 * diagonal) return std::nullopt;
    for (double v : {e->cx, e->cy, e->rx, e->ry})
        if (!std::isfinite(static_cast<float>(v))) return std::nullopt;
    const double size = (e->rx + e->ry) / 2;
    double sweep = 0, previous = 0, start = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto [angle, distance] = OnEllipse(*e, p[i]);
        if (!(distance <= 0.04 * size)) return std::nullopt;
        if (i == 0) {
            start = angle;
        } else {
            double step = angle - previous;
            while (step > kPi) step -= 2 * kPi;
            while (step <= -kPi) step += 2 * kPi;
            sweep += step;
        }
        previous = angle;
    }
    ShapeResult r;
    r.cx = static_cast<float>(e->cx), r.cy = static_cast<float>(e->cy);
    r.rx = static_cast<float>(e->rx), r.ry = static_cast<float>(e->ry);
    r.orientation = static_cast<float>(e->orientation);
    if (std::fabs(sweep) >= 330 * kPi / 180) {
        r.kind = ShapeKind::Ellipse;
        r.label = std::fabs(e->rx - e->ry) < 0.1 * std::max(e->rx, e->ry) ? "circle" : "ellipse";
        if (r.label == "circle") {
            // A circle has no direction: upright, with the mean radius.
            r.rx = r.ry = static_cast<float>(size);
            r.orientation = 0;
        }
        r.startAngle = 0;
        r.endAngle = static_cast<float>(2 * kPi);
        return r;
    }
    if (closed) return std::nullopt;
    r.kind = ShapeKind::Arc;
    r.label = "arc";
    r.startAngle = static_cast<float>(start);
    r.endAngle = static_cast<float>(start + sweep);
    r.direction = sweep >= 0 ? 0 : 1;
    return r;
}

ShapeResult Fit(const Stroke& stroke)
{
    for (const Point& q : stroke)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return Ink(stroke.size());
    const std::vector<Vec> p = Resample(stroke);
    if (p.size() < 2) return Ink(stroke.size());
    double x1 = p[0].x, y1 = p[0].y, x2 = x1, y2 = y1, length = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        x1 = std::min(x1, p[i].x), y1 = std::min(y1, p[i].y), x2 = std::max(x2, p[i].x), y2 = std::max(y2, p[i].y);
        if (i > 0) length += Dist(p[i - 1], p[i]);
    }
    const double diagonal = std::hypot(x2 - x1, y2 - y1);
    if (!(diagonal >= 1) || !std::isfinite(diagonal)) return Ink(stroke.size());
    const bool closed = Dist(p.front(), p.back()) < std::max(0.12 * diagonal, 0.05 * length);
    const std::vector<size_t> at = Simplify(p, 0.02 * diagonal);

    if (!closed && Straight(p, 0, p.size() - 1)) return LinesThrough(p, {0, p.size() - 1}, false, "line");
    if (!closed)
        if (auto arrow = DecoratedLine(p, at)) return *arrow;
    if (closed && at.size() >= 4)
        if (auto polygon = Polygon(p, at)) return *polygon;
    if (!closed && at.size() >= 3) {
        bool straight = true;
        for (size_t i = 0; i + 1 < at.size() && straight; ++i) straight = Straight(p, at[i], at[i + 1]);
        if (straight) return LinesThrough(p, at, false, "polyline");
    }
    if (auto round = EllipseOrArc(p, closed, diagonal)) return *round;
    return Ink(stroke.size());
}

ShapeResult Allowed(ShapeResult r, size_t count, const std::set<std::string>& disabled)
{
    if (r.kind != ShapeKind::Ink && r.kind != ShapeKind::None && disabled.count(r.label) != 0) return Ink(count);
    return r;
}

} // namespace

ShapeResult FitShape(const Stroke& stroke, const std::set<std::string>& disabled)
{
    return Allowed(Fit(stroke), stroke.size(), disabled);
}

std::vector<ShapeResult> FitShapes(const std::vector<Stroke>& strokes, const std::set<std::string>& disabled)
{
    std::vector<ShapeResult> out;
    out.reserve(strokes.size());
    for (const Stroke& stroke : strokes) {
        ShapeResult r = FitShape(stroke, disabled);
        // A V drawn as its own stroke at an end of the line before it is that line's arrow head.
        if (!out.empty() && r.kind == ShapeKind::Lines && !r.closed && r.points.size() == 3) {
            ShapeResult& before = out.back();
            const bool isLine = (before.kind == ShapeKind::Lines && before.label == "line") ||
                                before.kind == ShapeKind::DecoratedLine;
            if (isLine && before.points.size() == 2) {
                const Vec a = Of(before.points[0]), b = Of(before.points[1]);
                const Vec c1 = Of(r.points[0]), apex = Of(r.points[1]), c2 = Of(r.points[2]);
                const bool atEnd = IsHead(c1, apex, c2, b, a), atStart = !atEnd && IsHead(c1, apex, c2, a, b);
                if (atEnd || atStart) {
                    ShapeResult arrow = before;
                    arrow.kind = ShapeKind::DecoratedLine;
                    arrow.closed = false;
                    (atEnd ? arrow.endDecoration : arrow.startDecoration) = 1;
                    arrow.label = arrow.startDecoration && arrow.endDecoration ? "double arrow" : "arrow";
                    if (disabled.count(arrow.label) == 0) {
                        before = arrow;
                        r = ShapeResult{};
                        r.kind = ShapeKind::None;
                    }
                }
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace kir
