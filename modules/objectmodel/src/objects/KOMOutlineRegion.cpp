#include "KOMOutlineRegion.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "KOMCoreGeometry.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCollections.h"

void KOMOutlineBounds::Extend(double x, double y)
{
    if (!valid) {
        valid = 1;
        minX = maxX = x;
        minY = maxY = y;
        return;
    }
    if (x < minX)
        minX = x;
    else if (x > maxX)
        maxX = x;
    if (y < minY)
        minY = y;
    else if (y > maxY)
        maxY = y;
}

void KOMOutlineBounds::Unite(const KOMOutlineBounds& other)
{
    if (!valid) {
        *this = other;
        return;
    }
    if (!other.valid) return;
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

bool KOMOutlineBounds::Overlaps(const KOMOutlineBounds& other) const
{
    return maxX >= other.minX && maxY >= other.minY && minX <= other.maxX && minY <= other.maxY;
}

void KOMOutlineRegion::Add(std::shared_ptr<const KOMOutlineContour> contour)
{
    bounds.Unite(contour->bounds);
    contours.push_back(std::move(contour));
}

namespace {

// The cosines and sines of the 32 angles a footprint's ellipse is sampled at.
struct FootprintCircle {
    double cos[32], sin[32];
    FootprintCircle()
    {
        for (int i = 0; i < 32; ++i) {
            const double t = i * 2.0 * KOM_PI * 0.03125;
            cos[i] = std::cos(t);
            sin[i] = std::sin(t);
        }
    }
};

} // namespace

std::unique_ptr<KOMOutlineRegion> BuildFootprintPolygon(const KOM_BRUSH_FOOTPRINT& f)
{
    static const FootprintCircle circle;
    const double theta = f.angle * -KOM_PI / 180.0, c = std::cos(theta), s = std::sin(theta);
    auto contour = std::make_shared<KOMOutlineContour>();
    contour->points.reserve(32);
    for (int i = 0; i < 32; ++i) {
        const double x = f.a * circle.cos[i], y = f.b * circle.sin[i];
        contour->Add(f.x + x * c - y * s, f.y + x * s + y * c);
    }
    auto region = std::make_unique<KOMOutlineRegion>();
    region->Add(std::move(contour));
    return region;
}

namespace {

double Cross(const KOMOutlinePoint& o, const KOMOutlinePoint& a, const KOMOutlinePoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
}

} // namespace

std::unique_ptr<KOMOutlineRegion> HullOfRegions(const KOMOutlineRegion& first, const KOMOutlineRegion& second)
{
    std::vector<KOMOutlinePoint> points;
    KOMOutlineBounds bounds = first.bounds;
    bounds.Unite(second.bounds);
    for (const KOMOutlineRegion* region : {&first, &second})
        for (const auto& contour : region->contours) points.insert(points.end(), contour->points.begin(), contour->points.end());
    if (points.empty()) return nullptr;
    std::sort(points.begin(), points.end(),
              [](const KOMOutlinePoint& a, const KOMOutlinePoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<KOMOutlinePoint> hull(points.size() * 2);
    size_t k = 0;
    for (const auto& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, m = k + 1; i-- > 0;) {
        while (k >= m && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    auto contour = std::make_shared<KOMOutlineContour>();
    contour->points.assign(hull.begin(), hull.begin() + static_cast<std::ptrdiff_t>(k > 1 ? k - 1 : k));
    contour->bounds = bounds;
    auto region = std::make_unique<KOMOutlineRegion>();
    region->Add(std::move(contour));
    return region;
}

namespace {

constexpr double kEps = 1e-6;
constexpr double kTwoPi = 2.0 * KOM_PI;

// One piece of a contour edge in the ring of its contour.
struct Vertex {
    KOMOutlinePoint start, end;
    KOMOutlineBounds bounds; // of the whole edge
    double margin;           // how far beyond its box a crossing of the edge may be found
    double dx, dy;           // the whole edge's end minus its start
    double t;                // 1 for a whole-edge record; less for a piece ending at a crossing
    double dir = 0;          // the edge's direction once worked out (hasDir)
    bool hasDir = false;
    Vertex* next = nullptr;
    Vertex* prev = nullptr;
    Vertex* partner = nullptr;
    struct Entry* owner = nullptr; // the contour entry of the ring
    bool Whole() const { return t >= 1.0; }
};

// The working state's vertices, which never move once made: blocks of room reserved ahead, the
// first as large as the operands' rings, so that a union takes one or two blocks.
class VertexPool {
public:
    explicit VertexPool(size_t expected) { m_blocks.emplace_back().reserve(std::max<size_t>(expected, 16)); }
    template <typename... Fields>
    Vertex& Add(Fields&&... fields)
    {
        if (m_blocks.back().size() == m_blocks.back().capacity()) {
            // The next block as large as the last (read before the new block is made).
            const size_t room = m_blocks.back().capacity();
            m_blocks.emplace_back().reserve(room);
        }
        ++m_count;
        return m_blocks.back().emplace_back(Vertex{std::forward<Fields>(fields)...});
    }
    size_t Size() const { return m_count; }

private:
    std::vector<std::vector<Vertex>> m_blocks; // a block's elements stay where they are
    size_t m_count = 0;
};

struct Entry {
    KOMOutlineBounds bounds;
    std::shared_ptr<const KOMOutlineContour> contour;
    Vertex* first = nullptr;
    bool traced = false; // a traced contour runs along it
};

class UnionWork {
public:
    UnionWork(const KOMOutlineRegion& a, const KOMOutlineRegion& b)
        : m_a(Entries(a, m_boundsA)), m_b(Entries(b, m_boundsB)), m_pool(Points(m_a) + Points(m_b) + 16)
    {
    }
    // The union, or null when a trace did not close.
    std::unique_ptr<KOMOutlineRegion> Run();

private:
    static std::vector<Entry> Entries(const KOMOutlineRegion& region, KOMOutlineBounds& bounds);
    static size_t Points(const std::vector<Entry>& entries);
    void BuildRing(Entry& entry);
    bool Intersect(Vertex* a);
    Vertex* RegisterOn(Vertex* edge, double at);
    static Vertex* WholeBefore(Vertex* v);

    KOMOutlineBounds m_boundsA, m_boundsB;
    std::vector<Entry> m_a, m_b;
    VertexPool m_pool; // released with the working state
    std::deque<Vertex*> m_queue;
};

std::vector<Entry> UnionWork::Entries(const KOMOutlineRegion& region, KOMOutlineBounds& bounds)
{
    std::vector<Entry> entries;
    for (const auto& contour : region.contours) {
        if (contour->points.empty()) continue;
        bounds.Unite(contour->bounds);
        entries.push_back({contour->bounds, contour});
    }
    return entries;
}

size_t UnionWork::Points(const std::vector<Entry>& entries)
{
    size_t count = 0;
    for (const Entry& e : entries) count += e.contour->points.size();
    return count;
}

void UnionWork::BuildRing(Entry& entry)
{
    if (entry.first != nullptr) return;
    const auto& pts = entry.contour->points;
    Vertex* previous = nullptr;
    for (size_t i = 0; i < pts.size(); ++i) {
        const KOMOutlinePoint& s = pts[i == 0 ? pts.size() - 1 : i - 1];
        const KOMOutlinePoint& e = pts[i];
        KOMOutlineBounds bounds;
        bounds.Extend(s.x, s.y);
        bounds.Extend(e.x, e.y);
        // Far more than the tolerance crossings are found with (a millionth of either edge
        // beyond its ends) and the rounding of working them out: see MayCross.
        const double margin = 0.01 * (std::fabs(e.x - s.x) + std::fabs(e.y - s.y)) +
                              1e-6 * (1.0 + std::fabs(s.x) + std::fabs(s.y));
        Vertex& v = m_pool.Add(s, e, bounds, margin, e.x - s.x, e.y - s.y, 1.0);
        v.owner = &entry;
        if (previous != nullptr) {
            previous->next = &v;
            v.prev = previous;
        } else {
            entry.first = &v;
        }
        previous = &v;
    }
    previous->next = entry.first;
    entry.first->prev = previous;
}

Vertex* UnionWork::WholeBefore(Vertex* v)
{
    Vertex* r = v->prev;
    while (!r->Whole()) r = r->prev;
    return r;
}

// The record that ends at parameter `at` of the edge whose whole record is `edge`.
Vertex* UnionWork::RegisterOn(Vertex* edge, double at)
{
    if (at > 1.0 - kEps) return edge;
    if (at < kEps) return WholeBefore(edge);
    Vertex* after = WholeBefore(edge); // the last record of the previous edge
    for (Vertex* r = after->next; r != edge && r->t <= at; r = r->next) after = r;
    Vertex& piece = m_pool.Add(*edge);
    piece.t = at;
    piece.end = {edge->start.x + at * edge->dx, edge->start.y + at * edge->dy};
    piece.partner = nullptr;
    piece.prev = after;
    piece.next = after->next;
    after->next->prev = &piece;
    after->next = &piece;
    return &piece;
}

// The direction of the edge of `v` (of its pieces too, which copy it), worked out once.
double Dir(Vertex* v)
{
    if (!v->hasDir) {
        v->dir = std::atan2(v->dy, v->dx);
        v->hasDir = true;
    }
    return v->dir;
}

// The counter-clockwise angle from direction x to direction y, in (0, 2π].
double Ang(double x, double y)
{
    double r = y - x;
    while (r <= 0.0) r += kTwoPi;
    while (r > kTwoPi) r -= kTwoPi;
    return r;
}

enum Position { kInside, kStart, kEnd };

Position PositionAt(double p) { return p < kEps ? kStart : (p > 1.0 - kEps ? kEnd : kInside); }

struct Directions {
    double out, back, corner;
};

Directions DirectionsAt(Vertex* v, Position where)
{
    Directions d{};
    if (where == kStart) {
        Vertex* p = v->prev;
        while (!p->Whole()) p = p->prev;
        d.out = Dir(v);
        d.back = Dir(p) + KOM_PI;
        d.corner = Ang(Dir(v), Dir(p) + KOM_PI);
    } else if (where == kEnd) {
        d.out = Dir(v->next);
        d.back = Dir(v) + KOM_PI;
        d.corner = Ang(Dir(v->next), Dir(v) + KOM_PI);
    } else {
        d.out = Dir(v);
        d.back = Dir(v) + KOM_PI;
    }
    return d;
}

// Whether the meeting is a crossing, and whether A enters B there.
bool Classify(Position pa, Position pb, const Directions& a, const Directions& b, bool* enters)
{
    const double pi = KOM_PI, w = a.corner;
    *enters = false;
    if (pa == kInside && pb == kInside) {
        *enters = Ang(b.out, a.out) <= pi - kEps;
        return true;
    }
    if (pa == kStart && pb == kInside) {
        const double o = Ang(b.out, a.out);
        return !(o >= kEps && o < pi + kEps) && Ang(b.out, a.back) <= pi - kEps;
    }
    if (pa == kEnd && pb == kInside) {
        const double back = Ang(b.out, a.back), o = Ang(b.out, a.out);
        *enters = true;
        return back > pi - kEps && back <= kTwoPi - kEps && o >= kEps && o <= pi - kEps;
    }
    if (pa == kInside && pb == kStart) {
        const double o = Ang(a.out, b.out), back = Ang(a.out, b.back);
        *enters = true;
        return o >= pi + kEps && o <= kTwoPi - kEps && (back < pi + kEps || back > kTwoPi - kEps);
    }
    if (pa == kInside && pb == kEnd) {
        const double back = Ang(a.out, b.back), o = Ang(a.out, b.out);
        return back >= pi + kEps && back <= kTwoPi - kEps && (o < pi + kEps || o > kTwoPi - kEps);
    }
    if (pa == kStart && pb == kStart) {
        const double o = Ang(a.out, b.out), back = Ang(a.out, b.back);
        *enters = true;
        return o >= w + kEps && o <= kTwoPi - kEps && back >= kEps && back < w + kEps;
    }
    if (pa == kEnd && pb == kStart) {
        const double o = Ang(a.out, b.out), back = Ang(a.out, b.back);
        *enters = true;
        return o >= w + kEps && o <= kTwoPi - kEps && (back < kEps || back > kTwoPi - kEps);
    }
    if (pa == kStart && pb == kEnd) {
        const double back = Ang(a.out, b.back), o = Ang(a.out, b.out);
        return back >= w + kEps && back <= kTwoPi - kEps && o > pi - kEps && o < pi + kEps;
    }
    const double back = Ang(a.out, b.back), o = Ang(a.out, b.out);
    return back >= w + kEps && back <= kTwoPi - kEps && (o > kTwoPi - kEps || o <= w - kEps);
}

// Whether two edges may cross: their boxes, each widened by its margin, meet. Edges whose widened
// boxes do not meet have no crossing within the tolerance Intersect takes, and are passed over
// before it works one out.
bool MayCross(const Vertex* a, const Vertex* b)
{
    const double m = a->margin + b->margin;
    return a->bounds.maxX + m >= b->bounds.minX && b->bounds.maxX + m >= a->bounds.minX &&
           a->bounds.maxY + m >= b->bounds.minY && b->bounds.maxY + m >= a->bounds.minY;
}

bool UnionWork::Intersect(Vertex* a)
{
    bool queued = false;
    for (Entry& m : m_b) {
        if (!m.bounds.Overlaps(a->bounds)) continue;
        BuildRing(m);
        Vertex* b = m.first;
        do {
            Vertex* following = b->next;
            if (b->Whole() && MayCross(a, b)) {
                const double denominator = a->dx * b->dy - a->dy * b->dx;
                if (std::fabs(denominator) >= kEps) {
                    const double s = ((a->start.y - b->start.y) * b->dx - (a->start.x - b->start.x) * b->dy) / denominator;
                    const double u = ((b->start.y - a->start.y) * a->dx - (b->start.x - a->start.x) * a->dy) /
                                     (a->dy * b->dx - a->dx * b->dy);
                    if (s > -kEps && s < 1.000001 && u > -kEps && u < 1.000001) {
                        const Position pa = PositionAt(s), pb = PositionAt(u);
                        bool enters = false;
                        if (Classify(pa, pb, DirectionsAt(a, pa), DirectionsAt(b, pb), &enters)) {
                            Vertex* va = RegisterOn(a, s);
                            Vertex* vb = RegisterOn(b, u);
                            va->partner = vb;
                            vb->partner = va;
                            if (enters) {
                                m_queue.push_back(va);
                                queued = true;
                            }
                        }
                    }
                }
            }
            b = following;
        } while (b != m.first);
    }
    return queued;
}

enum class Side { kInside, kOutside, kOnBoundary };

// Where a point lies against a set of entries (even-odd rule); points within a hair of an edge
// are on the boundary.
Side SideOf(const std::vector<Entry>& entries, const KOMOutlineBounds& bounds, const KOMOutlinePoint& p)
{
    constexpr double hair = 1e-9;
    if (p.x < bounds.minX - hair || p.x > bounds.maxX + hair || p.y < bounds.minY - hair || p.y > bounds.maxY + hair)
        return Side::kOutside;
    bool inside = false;
    for (const Entry& e : entries) {
        const auto& pts = e.contour->points;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const KOMOutlinePoint &c = pts[i], &q = pts[j];
            const double ex = q.x - c.x, ey = q.y - c.y, length2 = ex * ex + ey * ey;
            double t = length2 > 0 ? ((p.x - c.x) * ex + (p.y - c.y) * ey) / length2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double fx = c.x + t * ex - p.x, fy = c.y + t * ey - p.y;
            if (fx * fx + fy * fy <= hair * hair) return Side::kOnBoundary;
            if (((c.y <= p.y && p.y < q.y) || (q.y <= p.y && p.y < c.y)) &&
                p.x < c.x + (q.x - c.x) * (p.y - c.y) / (q.y - c.y))
                inside = !inside;
        }
    }
    return inside ? Side::kInside : Side::kOutside;
}

// Whether a contour that crosses no boundary of the other operand lies inside it: decided by its
// first point off that boundary; a contour wholly on the boundary gets `onBoundary`.
bool LiesInside(const KOMOutlineContour& contour, const std::vector<Entry>& other, const KOMOutlineBounds& bounds,
                bool onBoundary)
{
    for (const auto& p : contour.points) {
        const Side side = SideOf(other, bounds, p);
        if (side != Side::kOnBoundary) return side == Side::kInside;
    }
    return onBoundary;
}

std::unique_ptr<KOMOutlineRegion> UnionWork::Run()
{
    std::vector<const Entry*> unchanged;
    for (Entry& e : m_a) {
        if (!e.bounds.Overlaps(m_boundsB)) continue;
        BuildRing(e);
        Vertex* a = e.first;
        do {
            Vertex* following = a->next;
            if (a->Whole()) Intersect(a);
            a = following;
        } while (a != e.first);
    }
    auto result = std::make_unique<KOMOutlineRegion>();
    // Every record is passed at most once by a trace that closes.
    const size_t limit = m_pool.Size() + 1;
    while (!m_queue.empty()) {
        Vertex* start = m_queue.front();
        m_queue.pop_front();
        auto contour = std::make_shared<KOMOutlineContour>();
        Vertex* v = start;
        size_t steps = 0;
        do {
            if (++steps > limit) return nullptr;
            contour->Add(v->end.x, v->end.y);
            v->owner->traced = true;
            if (v->partner != nullptr) {
                m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), v), m_queue.end());
                v = v->partner;
            }
            v = v->next;
        } while (v != start);
        result->Add(std::move(contour));
    }
    // Contours that no trace ran along: each lies wholly inside or wholly outside the other
    // operand (touching it at most), and belongs to the union only in the second case.
    // A contour that coincides with the other operand's boundary is kept once, from the first.
    for (const Entry& e : m_a)
        if (!e.traced && !LiesInside(*e.contour, m_b, m_boundsB, false)) result->Add(e.contour);
    for (const Entry& e : m_b)
        if (!e.traced && !LiesInside(*e.contour, m_a, m_boundsA, true)) result->Add(e.contour);
    return result;
}

std::unique_ptr<KOMOutlineRegion> Nudged(const KOMOutlineRegion& region, double dx, double dy)
{
    auto out = std::make_unique<KOMOutlineRegion>();
    for (const auto& contour : region.contours) {
        auto moved = std::make_shared<KOMOutlineContour>();
        for (const auto& p : contour->points) moved->Add(p.x + dx, p.y + dy);
        out->Add(std::move(moved));
    }
    return out;
}

} // namespace

double RegionArea(const KOMOutlineRegion& region)
{
    double twice = 0;
    for (const auto& contour : region.contours) {
        const auto& points = contour->points;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
            twice += points[j].x * points[i].y - points[i].x * points[j].y;
    }
    return twice / 2;
}

bool RegionCovers(const KOMOutlineRegion& region, KOMOutlinePoint p, double tolerance)
{
    int winding = 0;
    for (const auto& contour : region.contours) {
        const auto& points = contour->points;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const KOMOutlinePoint& a = points[j];
            const KOMOutlinePoint& b = points[i];
            // Within the tolerance of the edge: on the boundary.
            const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
            const double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
            const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
            if (ex * ex + ey * ey <= tolerance * tolerance) return true;
            const double cross = dx * (p.y - a.y) - (p.x - a.x) * dy;
            if (a.y <= p.y && b.y > p.y && cross > 0) ++winding;
            if (a.y > p.y && b.y <= p.y && cross < 0) --winding;
        }
    }
    return winding != 0;
}

std::unique_ptr<KOMOutlineRegion> UniteRegions(const KOMOutlineRegion& first, const KOMOutlineRegion& second)
{
    const double scale = std::max({1.0, std::fabs(second.bounds.maxX), std::fabs(second.bounds.maxY)});
    // A union reaches exactly as far as its two operands together and covers at least as much as
    // the larger of them and at most as much as both together; a traced result that does not has
    // lost part of them, or made up area, on degenerate input and is not taken.
    KOMOutlineBounds expected = first.bounds;
    expected.Unite(second.bounds);
    const double slack = 1e-5 * scale;
    const double areaFirst = RegionArea(first), areaSecond = RegionArea(second);
    const double areaSlack = 1e-6 * (std::fabs(areaFirst) + std::fabs(areaSecond)) + 1e-4 * slack;
    auto both = [&] {
        auto kept = std::make_unique<KOMOutlineRegion>();
        for (const auto& c : first.contours) kept->Add(c);
        for (const auto& c : second.contours) kept->Add(c);
        return kept;
    };
    // An operand that covers no area (a brush of no width has such outlines) is all edges, which
    // a traced union may drop without losing area or reach: both are kept as they are.
    if (std::fabs(areaFirst) <= areaSlack || std::fabs(areaSecond) <= areaSlack) return both();
    // Rounding where traced edges cross is worth a sliver of the box around both operands.
    const double boxSlack =
        expected.valid ? 1e-6 * (expected.maxX - expected.minX) * (expected.maxY - expected.minY) : 0;
    auto covers = [&](const std::unique_ptr<KOMOutlineRegion>& result) {
        if (!result) return false;
        if (!expected.valid) return true;
        const KOMOutlineBounds& b = result->bounds;
        const double area = RegionArea(*result);
        return b.valid && b.minX <= expected.minX + slack && b.minY <= expected.minY + slack &&
               b.maxX >= expected.maxX - slack && b.maxY >= expected.maxY - slack &&
               area >= std::max(areaFirst, areaSecond) - areaSlack &&
               area <= areaFirst + areaSecond + areaSlack + boxSlack;
    };
    if (auto result = UnionWork(first, second).Run(); covers(result)) return result;
    for (double nudge : {1e-7, -3e-7}) {
        auto moved = Nudged(second, nudge * scale, nudge * 0.7 * scale);
        if (auto result = UnionWork(first, *moved).Run(); covers(result)) return result;
    }
    return both();
}

bool RegionToShape(const KOMOutlineRegion* region, KOSTransform* transform, KOSShape** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (region == nullptr || region->contours.empty() || !KDKObjectFactory.IsValid() || !KDKGeometryFactory.IsValid())
        return false;
    KDKPtr<KOSArray> shapes;
    if (!KDKObjectFactory->CreateArray(&shapes)) return false;
    std::vector<KOS_POINTF> points;
    for (const auto& contour : region->contours) {
        if (contour->points.empty()) continue;
        points.resize(contour->points.size());
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {static_cast<float>(contour->points[i].x), static_cast<float>(contour->points[i].y)};
        if (transform != nullptr) transform->TransformPoints(points.data(), static_cast<uint32_t>(points.size()));
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory->CreatePolygonShape(points.data(), static_cast<uint32_t>(points.size()), nullptr, &shape))
            shapes->Add(shape.Get());
    }
    return KDKGeometryFactory->CreateComplexShape(shapes.Get(), nullptr, out, 0) && *out != nullptr;
}
