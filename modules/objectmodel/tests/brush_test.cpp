// Brush outlines (footprints, hulls, unions) and brush strokes (width by speed, drawing, hits).
#include <algorithm>
#include <cmath>
#include <random>

#include "KOMBrushObjectHelper.h"
#include "KOMBrushStrokeObjectImpl.h"
#include "LeafTest.h"

namespace {

std::unique_ptr<KOMOutlineRegion> Polygon(std::vector<KOMOutlinePoint> points)
{
    auto contour = std::make_shared<KOMOutlineContour>();
    for (const auto& p : points) contour->Add(p.x, p.y);
    auto region = std::make_unique<KOMOutlineRegion>();
    region->Add(contour);
    return region;
}

std::unique_ptr<KOMOutlineRegion> Square(double x, double y, double size)
{
    return Polygon({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
}

double Area(const KOMOutlineContour& c)
{
    double twice = 0;
    for (size_t i = 0, j = c.points.size() - 1; i < c.points.size(); j = i++)
        twice += c.points[j].x * c.points[i].y - c.points[i].x * c.points[j].y;
    return twice / 2;
}

class BrushTest : public LeafTest {
protected:
    KDKPtr<KOMStrokeObject> Brush(std::vector<KOS_POINTF> points, std::vector<uint32_t> intervals, float width = 10)
    {
        KDKPtr<KOSData> data;
        if (!intervals.empty())
            KDKObjectFactory->CreateData(intervals.data(), static_cast<uint32_t>(intervals.size() * 4), false, &data);
        KDKPtr<KOMObject> made;
        EXPECT_TRUE(factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), width, 0xFF0000FF, 255,
                                          1, data.Get(), &made));
        KDKPtr<KOMStrokeObject> stroke;
        made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke));
        return stroke;
    }
};

} // namespace

TEST(BrushOutline, FootprintPolygon)
{
    auto region = BuildFootprintPolygon({10, 20, 1, 4, 0});
    ASSERT_EQ(region->contours.size(), 1u);
    const auto& c = *region->contours[0];
    ASSERT_EQ(c.points.size(), 32u);
    EXPECT_DOUBLE_EQ(c.points[0].x, 11);
    EXPECT_DOUBLE_EQ(c.points[0].y, 20);
    EXPECT_NEAR(region->bounds.minX, 9, 1e-9);
    EXPECT_NEAR(region->bounds.minY, 16, 1e-9);
    EXPECT_NEAR(region->bounds.maxX, 11, 1e-9);
    EXPECT_NEAR(region->bounds.maxY, 24, 1e-9);
    EXPECT_GT(Area(c), 0) << "counter-clockwise";
}

TEST(BrushOutline, HullHoldsBothFootprintsWithoutCollinearCorners)
{
    auto a = BuildFootprintPolygon({0, 0, 2, 8, 30}), b = BuildFootprintPolygon({20, 5, 1, 4, 30});
    auto hull = HullOfRegions(*a, *b);
    ASSERT_EQ(hull->contours.size(), 1u);
    const auto& h = hull->contours[0]->points;
    for (size_t i = 0; i < h.size(); ++i) {
        const auto &o = h[i], &p = h[(i + 1) % h.size()], &q = h[(i + 2) % h.size()];
        EXPECT_GT((p.x - o.x) * (q.y - o.y) - (q.x - o.x) * (p.y - o.y), 0) << "corner " << i;
    }
    for (const auto* region : {a.get(), b.get()})
        for (const auto& p : region->contours[0]->points)
            for (size_t i = 0; i < h.size(); ++i) {
                const auto &o = h[i], &q = h[(i + 1) % h.size()];
                EXPECT_GE((q.x - o.x) * (p.y - o.y) - (p.x - o.x) * (q.y - o.y), -1e-9);
            }

    auto dot = BuildFootprintPolygon({3, 4, 0, 0, 30});
    auto same = HullOfRegions(*dot, *dot);
    ASSERT_EQ(same->contours[0]->points.size(), 2u);
    EXPECT_DOUBLE_EQ(same->contours[0]->points[1].x, 3);
}

TEST(BrushOutline, OverlappingSquaresUniteIntoOneContour)
{
    auto result = UniteRegions(*Square(0, 0, 10), *Square(5, 5, 10));
    ASSERT_EQ(result->contours.size(), 1u);
    EXPECT_EQ(result->contours[0]->points.size(), 8u);
    EXPECT_NEAR(Area(*result->contours[0]), 175, 1e-9);
    EXPECT_DOUBLE_EQ(result->bounds.maxX, 15);
}

TEST(BrushOutline, UnionsWithoutCrossings)
{
    auto big = Square(0, 0, 10), small = Square(2, 2, 3), apart = Square(20, 0, 3);
    auto inner = UniteRegions(*big, *small);
    ASSERT_EQ(inner->contours.size(), 1u);
    EXPECT_EQ(inner->contours[0], big->contours[0]) << "passed through, shared";

    // A new hull that covers the whole outline so far replaces it: nothing of it may be lost.
    auto covered = UniteRegions(*small, *big);
    ASSERT_EQ(covered->contours.size(), 1u);
    EXPECT_NEAR(Area(*covered->contours[0]), 100, 1e-9);

    auto both = UniteRegions(*big, *apart);
    EXPECT_EQ(both->contours.size(), 2u);
    auto twin = UniteRegions(*big, *Square(0, 0, 10));
    ASSERT_EQ(twin->contours.size(), 1u) << "coincident outlines are kept once";
}

// Strokes of hulls on a coarse grid, where edges and corners of the operands often meet: every
// union covers at least the larger operand and at most both together.
TEST(BrushOutline, AUnionCoversNoLessThanTheLargerOperandAndNoMoreThanBoth)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> step(-3, 3), size(1, 4), turn(0, 3);
    for (int stroke = 0; stroke < 400; ++stroke) {
        std::unique_ptr<KOMOutlineRegion> outline;
        KOM_BRUSH_FOOTPRINT at{0, 0, 2, 2, 0};
        for (int i = 0; i < 30; ++i) {
            KOM_BRUSH_FOOTPRINT next{at.x + static_cast<float>(step(random)), at.y + static_cast<float>(step(random)),
                                     static_cast<float>(size(random)), static_cast<float>(size(random)),
                                     static_cast<float>(turn(random) * 45)};
            auto hull = HullOfRegions(*BuildFootprintPolygon(at), *BuildFootprintPolygon(next));
            at = next;
            if (!outline) {
                outline = std::move(hull);
                continue;
            }
            const double before = RegionArea(*outline), added = RegionArea(*hull);
            auto united = UniteRegions(*outline, *hull);
            const double area = RegionArea(*united), slack = 1e-6 * (before + added) + 1e-3;
            ASSERT_GE(area, std::max(before, added) - slack) << "stroke " << stroke << ", hull " << i;
            ASSERT_LE(area, before + added + slack) << "stroke " << stroke << ", hull " << i;
            outline = std::move(united);
        }
    }
}

TEST(BrushOutline, DegenerateUnionsEndAndKeepTheShape)
{
    // Shared edges and corners: collinear edges are never intersected.
    // The covered area and points inside each operand tell the shape, not the bounds alone.
    auto side = UniteRegions(*Square(0, 0, 10), *Square(10, 0, 10));
    EXPECT_DOUBLE_EQ(side->bounds.minX, 0);
    EXPECT_DOUBLE_EQ(side->bounds.maxX, 20);
    EXPECT_NEAR(RegionArea(*side), 200, 1e-9);
    auto corner = UniteRegions(*Square(0, 0, 10), *Square(10, 10, 10));
    EXPECT_DOUBLE_EQ(corner->bounds.maxY, 20);
    EXPECT_NEAR(RegionArea(*corner), 200, 1e-9);
    EXPECT_TRUE(RegionCovers(*corner, {5, 5}, 0) && RegionCovers(*corner, {15, 15}, 0));
    EXPECT_FALSE(RegionCovers(*corner, {15, 5}, 0) || RegionCovers(*corner, {5, 15}, 0));
    // A square crossed through its corners by a diamond that holds it.
    auto diamond = Polygon({{5, -5}, {15, 5}, {5, 15}, {-5, 5}});
    auto crossed = UniteRegions(*Square(0, 0, 10), *diamond);
    EXPECT_DOUBLE_EQ(crossed->bounds.minX, -5);
    EXPECT_DOUBLE_EQ(crossed->bounds.maxY, 15);
    for (KOMOutlinePoint inside : {KOMOutlinePoint{-4, 5}, {5, 5}, {5, 14}, {14, 5}, {1, 1}})
        EXPECT_TRUE(RegionCovers(*crossed, inside, 0)) << inside.x << ", " << inside.y;
    EXPECT_FALSE(RegionCovers(*crossed, {13, 13}, 0));

    // A long scribble of the brush builder that doubles back on itself and repeats points.
    KOMBrushObjectHelper helper(nullptr, nullptr, 0, 12);
    for (int i = 0; i < 400; ++i) {
        const float x = static_cast<float>((i * 37) % 23), y = static_cast<float>((i * 11) % 7);
        helper.AddPoint(x, y, static_cast<uint32_t>(i % 3));
        helper.AddPoint(x, y, 0);
    }
    const KOMOutlineRegion* outline = helper.GetRegion();
    ASSERT_NE(outline, nullptr);
    EXPECT_LE(outline->bounds.minX, 0.0);
    EXPECT_GE(outline->bounds.maxX, 22.0);
    for (int i = 0; i < 400; ++i) {
        const double x = (i * 37) % 23, y = (i * 11) % 7;
        EXPECT_TRUE(RegionCovers(*outline, {x, y}, 1e-6)) << "point " << i << " (" << x << ", " << y << ")";
    }

    // Width 0 (the device pen's default): every footprint is a point, every hull a segment, and
    // the outline covers no area (a traced union that makes some up is not taken; the retry
    // nudges by a hair).
    KOMBrushObjectHelper hairline(nullptr, nullptr, 0, 0);
    for (int i = 0; i < 50; ++i) hairline.AddPoint(static_cast<float>(i % 5), static_cast<float>(i % 3), 5);
    ASSERT_NE(hairline.GetRegion(), nullptr);
    EXPECT_NEAR(hairline.GetRegion()->bounds.maxX, 4, 1e-5);
    EXPECT_NEAR(RegionArea(*hairline.GetRegion()), 0, 1e-4);
    // Its unions keep every segment: a zigzag's points (in half units, with their intervals; a
    // traced union once dropped part of it) all lie on the outline.
    const int zigzag[][3] = {
        {0, 0, 0}, {0, 0, 0}, {99, 6, 5}, {3, 2, 5}, {4, 5, 5}, {5, 1, 5}, {6, 4, 5}, {7, 0, 5}, {8, 3, 5},
        {9, 6, 5}, {10, 2, 5}, {11, 5, 5}, {12, 1, 5}, {13, 4, 5}, {14, 0, 5}, {15, 3, 5}, {16, 6, 5},
        {17, 2, 5}, {18, 5, 5}, {19, 1, 5}, {20, 4, 5}, {21, 0, 5}, {22, 3, 5}, {23, 6, 5}, {24, 2, 5},
        {25, 5, 5}, {33, 1, 5}, {27, 4, 5}, {28, 0, 5}, {29, 3, 5}, {30, 6, 5}, {31, 2, 5}, {32, 5, 5},
        {33, 1, 5}, {34, 4, 5}, {35, 0, 5}, {36, 3, 5}, {37, 6, 5}, {38, 2, 5}, {39, 5, 5}, {40, 91, 1},
        {5, 41, 4}, {5, 42, 0}, {5, 43, 3}, {5, 44, 6}, {5, 45, 2}, {5, 46, 5}, {5, 47, 1}, {5, 48, 4},
        {5, 49, 0}, {5, 50, 3}, {5, 51, 6}, {5, 52, 2}, {5, 53, 5}, {5, 54, 1}, {5, 55, 4}, {5, 56, 0},
        {5, 57, 3}, {5, 58, 6}, {5, 59, 2}};
    KOMBrushObjectHelper hairZigzag(nullptr, nullptr, 0, 0);
    for (const auto& p : zigzag)
        hairZigzag.AddPoint(0.5f * static_cast<float>(p[0]), 0.5f * static_cast<float>(p[1]), static_cast<uint32_t>(p[2]));
    ASSERT_NE(hairZigzag.GetRegion(), nullptr);
    for (const auto& p : zigzag)
        EXPECT_TRUE(RegionCovers(*hairZigzag.GetRegion(), {0.5 * p[0], 0.5 * p[1]}, 1e-3)) << p[0] << ", " << p[1];
}

namespace {

// Winding number of a region's contours around a point.
int Winding(const KOMOutlineRegion& region, double x, double y)
{
    int winding = 0;
    for (const auto& contour : region.contours) {
        const auto& p = contour->points;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const bool up = p[j].y <= y && p[i].y > y, down = p[j].y > y && p[i].y <= y;
            if (!up && !down) continue;
            const double cross = (p[i].x - p[j].x) * (y - p[j].y) - (x - p[j].x) * (p[i].y - p[j].y);
            if (up && cross > 0) ++winding;
            if (down && cross < 0) --winding;
        }
    }
    return winding;
}

// Distance from a point to the nearest edge of the region.
double ToEdge(const KOMOutlineRegion& region, double x, double y)
{
    double best = INFINITY;
    for (const auto& contour : region.contours) {
        const auto& p = contour->points;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double ex = p[i].x - p[j].x, ey = p[i].y - p[j].y, length2 = ex * ex + ey * ey;
            const double t = length2 > 0 ? std::clamp(((x - p[j].x) * ex + (y - p[j].y) * ey) / length2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(p[j].x + t * ex - x, p[j].y + t * ey - y));
        }
    }
    return best;
}

} // namespace

TEST(BrushOutline, AGrowingOutlineCoversTheUnionOfEveryHull)
{
    // A looping scribble, slow and fast by turns: its loops leave holes and it crosses itself.
    std::vector<KOS_POINTF> points;
    std::vector<uint32_t> intervals;
    for (int i = 0; i < 320; ++i) {
        const float t = static_cast<float>(i) * 0.09f;
        points.push_back({60 + 0.35f * static_cast<float>(i) + 30 * std::cos(t), 80 + 40 * std::sin(t * 1.3f)});
        intervals.push_back(static_cast<uint32_t>(1 + (i / 25) % 5 * 4));
    }
    const uint32_t n = static_cast<uint32_t>(points.size());
    KOMBrushObjectHelper growing(nullptr, nullptr, 0, 14);
    for (uint32_t i = 0; i < n; ++i) growing.AddPoint(points[i].x, points[i].y, intervals[i]);

    // The outline as the union of every hull, one at a time, with the same footprints.
    KOMBrushObjectHelper sizes(points.data(), intervals.data(), n, 14);
    std::vector<KOM_BRUSH_FOOTPRINT> footprints;
    for (uint32_t i = 0; i < n; ++i) footprints.push_back(sizes.Footprint(i));
    std::unique_ptr<KOMOutlineRegion> reference;
    for (uint32_t i = 1; i < n; ++i) {
        auto hull = HullOfRegions(*BuildFootprintPolygon(footprints[i - 1]), *BuildFootprintPolygon(footprints[i]));
        reference = reference ? UniteRegions(*reference, *hull) : std::move(hull);
    }
    ASSERT_NE(reference, nullptr);

    // While it grows, the pieces drawn with the nonzero rule cover exactly the reference's area.
    const KOMOutlineRegion preview = growing.GetPreviewRegion();
    EXPECT_GT(preview.contours.size(), n / KOMBrushObjectHelper::kHullsPerPiece);
    int inside = 0, holes = 0;
    const KOMOutlineBounds& b = reference->bounds;
    for (double y = b.minY - 1; y <= b.maxY + 1; y += 0.7)
        for (double x = b.minX - 1; x <= b.maxX + 1; x += 0.7) {
            const bool in = Winding(*reference, x, y) != 0;
            // Points on the boundary may fall either way.
            if ((Winding(preview, x, y) != 0) != in) {
                ASSERT_LT(ToEdge(*reference, x, y), 1e-3) << "at " << x << ", " << y;
            }
            inside += in;
            holes += !in && x > b.minX + 20 && x < b.maxX - 20 && y > b.minY + 20 && y < b.maxY - 20;
        }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(holes, 10) << "the scribble leaves holes the fill must keep";

    // Settled, the outline is one union again: the same contours' area and bounds.
    const KOMOutlineRegion* outline = growing.GetRegion();
    ASSERT_NE(outline, nullptr);
    double area = 0, expected = 0;
    for (const auto& c : outline->contours) area += Area(*c);
    for (const auto& c : reference->contours) expected += Area(*c);
    EXPECT_NEAR(area, expected, std::fabs(expected) * 1e-6);
    EXPECT_NEAR(outline->bounds.minX, b.minX, 1e-9);
    EXPECT_NEAR(outline->bounds.maxY, b.maxY, 1e-9);
    EXPECT_EQ(growing.GetPreviewRegion().contours.size(), outline->contours.size()) << "nothing left aside";
}

TEST_F(BrushTest, WidthFactorBySpeed)
{
    KOS_POINTF still[] = {{5, 5}, {5, 5}};
    const uint32_t stillTimes[] = {0, 1};
    KOMBrushObjectHelper resting(still, stillTimes, 2, 10);
    EXPECT_NEAR(resting.GetWidthFactor(0), 1.0098, 1e-4);
    EXPECT_NEAR(resting.GetWidthFactor(1), 1.0098, 1e-4);
    const auto& footprint = resting.GetRegion()->contours;
    ASSERT_EQ(footprint.size(), 1u);
    EXPECT_EQ(footprint[0]->points.size(), 32u) << "the hull of two equal footprints is the footprint";

    KOS_POINTF apart[] = {{0, 0}, {100, 0}};
    const uint32_t slowTimes[] = {0, 10};
    KOMBrushObjectHelper slow(apart, slowTimes, 2, 10);
    EXPECT_NEAR(slow.GetWidthFactor(0), 0.3094, 1e-4);
    EXPECT_NEAR(slow.GetWidthFactor(1), 0.3094, 1e-4);
    const uint32_t fastTimes[] = {0, 1};
    KOMBrushObjectHelper fast(apart, fastTimes, 2, 10);
    EXPECT_DOUBLE_EQ(fast.GetWidthFactor(0), 0.1);
    EXPECT_NEAR(fast.GetRegion()->bounds.maxY - fast.GetRegion()->bounds.minY, 2 * 10 * 0.05 * 0.87, 0.1)
        << "the footprint radius never falls below width × 0.05";
}

TEST_F(BrushTest, BrushStrokeDrawsItsOutline)
{
    auto stroke = Brush({{0, 0}, {50, 0}, {100, 10}}, {0, 100, 100});
    KOSRECT b = Bounds(stroke.Get());
    EXPECT_LT(b.left, 0);
    EXPECT_GT(b.right, 100);
    PaintRecorder paint;
    stroke->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillPath"}));
    EXPECT_EQ(paint.calls[0].colour, 0xFF0000FFu);

    KDKPtr<KOMLayerObject> layer;
    factory->CreateLayer(nullptr, &layer);
    layer->AddObject(stroke.Get());
    paint.calls.clear();
    stroke->Draw(&paint, KOM_DRAW_INK_PASS);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillPath", "DrawPath"}));
    EXPECT_EQ(paint.calls[0].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(paint.calls[1].width, 8);
}

TEST_F(BrushTest, OutlineFollowsTheRectangleAndTheLineWidth)
{
    // Written at rest: the footprints keep their size wherever the points go.
    auto stroke = Brush({{0, 0}, {100, 0}}, {0, 1000000});
    const KOSRECT before = Bounds(stroke.Get());
    stroke->SetRect(0, 0, 200, 0, 0);
    const KOSRECT wider = Bounds(stroke.Get());
    EXPECT_NEAR(wider.right - before.right, 100, 1e-3);
    EXPECT_NEAR(wider.bottom - wider.top, before.bottom - before.top, 1e-3);
    stroke->SetLineWidth(20);
    const KOSRECT thicker = Bounds(stroke.Get());
    EXPECT_GT(thicker.bottom - thicker.top, 1.9f * (wider.bottom - wider.top));
}

// Time stamps that do not hold one value per point (none at all, or eraser pieces cut short)
// are not read past their end: such a stroke draws as if written at rest.
TEST_F(BrushTest, StrokesWithoutOneStampPerPointDrawAtRest)
{
    auto none = Brush({{0, 0}, {100, 0}}, {});
    auto shortStamps = Brush({{0, 0}, {100, 0}, {200, 0}}, {0});
    auto resting = Brush({{0, 0}, {100, 0}}, {0xFFFFFFFF, 0xFFFFFFFF});
    const KOSRECT a = Bounds(none.Get()), b = Bounds(shortStamps.Get()), c = Bounds(resting.Get());
    EXPECT_FLOAT_EQ(a.bottom, c.bottom);
    EXPECT_FLOAT_EQ(b.bottom, c.bottom);
    EXPECT_GT(a.bottom, 4.0f);
}

TEST_F(BrushTest, HitsNeedThePolylineThenTheFootprint)
{
    // Width 40 at rest: footprints of radius about 20 along a thin tolerance of 22 around the line.
    auto stroke = Brush({{0, 0}, {100, 0}}, {0, 1000000}, 40);
    EXPECT_NE(stroke->HitTest(50, 19, 0, nullptr) & 0xFF, 0u);
    EXPECT_EQ(stroke->HitTest(50, 21, 0, nullptr) & 0xFF, 0u);
    EXPECT_EQ(stroke->HitTest(50, 23, 0, nullptr) & 0xFF, 0u) << "beyond the polyline's tolerance";
    auto thin = Brush({{0, 0}, {100, 0}}, {0, 1}, 4); // very fast: tiny footprints
    EXPECT_NE(thin->HitTest(50, 1.9f, 0, nullptr) & 0xFF, 0u) << "within 2.0 of the polyline";
    EXPECT_EQ(thin->HitTest(50, 3, 0, nullptr) & 0xFF, 0u);
}

TEST_F(BrushTest, ASinglePointShowsWhereItLies)
{
    auto dot = Brush({{40, 30}}, {0});
    const KOSRECT b = Bounds(dot.Get());
    EXPECT_FLOAT_EQ(b.left, 40);
    EXPECT_FLOAT_EQ(b.top, 30);
    PaintRecorder paint;
    dot->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillEllipse"}));
    EXPECT_NEAR(paint.calls[0].points[0].x, 35, 1e-4);
    EXPECT_EQ(dot->HitTest(0, 0, 0, nullptr) & 0xFF, 0u) << "nothing at the page origin";
    EXPECT_NE(dot->HitTest(41, 31, 0, nullptr) & 0xFF, 0u);
}
