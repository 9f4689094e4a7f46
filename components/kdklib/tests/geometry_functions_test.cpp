// Geometry helpers: comparisons with unordered values, rectangles at their tolerance edges,
// distances, angles and polyline simplification.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kdk/KDKGeometry.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool SameRect(const KOSRECT& a, const KOSRECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult RectIs(const KOSRECT& actual, const KOSRECT& expected)
{
    if (SameRect(actual, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << "} != {" << expected.left << ", " << expected.top
                                         << ", " << expected.right << ", " << expected.bottom << "}";
}

TEST(KDKGeometryTest, MinAndMaxPreferTheSecondValueWhenEqualOrUnordered)
{
    float a = 1, b = 1;
    EXPECT_EQ(&KDKMin(a, b), &b);
    float small = 0, large = 2;
    EXPECT_EQ(&KDKMin(small, large), &small);
    EXPECT_EQ(&KDKMin(large, small), &small);

    EXPECT_EQ(KDKMinValue(kNaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(KDKMinValue(1.0f, kNaN)));
    EXPECT_EQ(KDKMaxValue(kNaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(KDKMaxValue(1.0f, kNaN)));
    EXPECT_EQ(KDKMaxValue(3.0f, -2.0f), 3.0f);
    EXPECT_EQ(KDKMinValue(3.0f, -2.0f), -2.0f);
}

TEST(KDKGeometryTest, RectangleBuilders)
{
    KOSRECT r;
    KDKSetRect(&r, 5, 6, 1, 2);
    EXPECT_TRUE(RectIs(r, {5, 6, 1, 2}));
    KDKNormalizeRect(&r, 5, 2, 1, 6);
    EXPECT_TRUE(RectIs(r, {1, 2, 5, 6}));
    KDKInflateRect(&r, {1, 2, 5, 6}, 1, -3);
    EXPECT_TRUE(RectIs(r, {0, 5, 6, 3}));

    // Union and intersection normalize both rectangles first.
    KDKUnionRect(&r, {4, 4, 0, 0}, {3, 1, 6, 2});
    EXPECT_TRUE(RectIs(r, {0, 0, 6, 4}));
    KDKIntersectRect(&r, {4, 4, 0, 0}, {3, 1, 6, 2});
    EXPECT_TRUE(RectIs(r, {3, 1, 4, 2}));

    KOS_POINTF mid = KDKMidPoint(4, 10, 0, 2);
    EXPECT_EQ(mid.x, 2.0f);
    EXPECT_EQ(mid.y, 6.0f);
}

TEST(KDKGeometryTest, IntersectionNarrowerThanTheToleranceIsEmpty)
{
    struct Case {
        KOSRECT a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}},        // a shared edge
        {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 0, 0, 0}},        // a shared edge below
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},       // apart
        {{0, 0, 1, 1}, {0.99995f, 0, 2, 1}, {0, 0, 0, 0}},      // 0.00005 wide
        {{0, 0, 1, 1}, {0.5f, 0.5f, 2, 2}, {0.5f, 0.5f, 1, 1}}, // overlap
    };
    for (const Case& c : cases) {
        KOSRECT out{7, 7, 7, 7};
        KDKIntersectRect(&out, c.a, c.b);
        EXPECT_TRUE(RectIs(out, c.expected)) << c.b.left << "," << c.b.top;
    }
}

TEST(KDKGeometryTest, RectanglesIntersectAlongAnEdgeButNotAtACorner)
{
    struct Case {
        KOSRECT a, b;
        bool expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true},          // overlap
        {{0, 0, 10, 10}, {10, 0, 20, 10}, true},         // shared vertical edge
        {{0, 0, 10, 10}, {2, 10, 8, 20}, true},          // shared part of a horizontal edge
        {{0, 0, 10, 10}, {10, 10, 20, 20}, false},       // one corner point
        {{0, 0, 10, 10}, {9.99995f, 9.99995f, 20, 20}, false}, // overlap below the tolerance
        {{0, 0, 10, 10}, {11, 0, 20, 10}, false},        // apart
        {{0, 0, 10, 10}, {0, 11, 10, 20}, false},        // apart below
        {{10, 10, 0, 0}, {2, 2, 8, 8}, false},           // not normalized: taken as given
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KDKRectsIntersect(c.a, c.b), c.expected) << c.a.left << "," << c.b.left << "," << c.b.top;
    }
}

TEST(KDKGeometryTest, PointInRectAllowsTheTolerance)
{
    const KOSRECT r{10, 10, 0, 0}; // normalized by the test
    struct Case {
        float x, y;
        bool expected;
    } cases[] = {
        {5, 5, true},         {-0.00005f, 5, true}, {10.00005f, 5, true}, {5, -0.00005f, true},
        {5, 10.00005f, true}, {-0.0002f, 5, false}, {10.0002f, 5, false}, {5, -0.0002f, false},
        {5, 10.0002f, false}, {kNaN, 5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(KDKPointInRect(c.x, c.y, r), c.expected) << c.x << "," << c.y;
}

TEST(KDKGeometryTest, DistanceIsASquareRoot)
{
    EXPECT_EQ(KDKDistanceSquared(1, 1, 4, 5), 25.0f);
    EXPECT_EQ(KDKDistance(1, 1, 4, 5), 5.0f);
    EXPECT_EQ(KDKDistance(0, 0, 1, 1), std::sqrt(2.0f));
    EXPECT_EQ(KDKDistance(0, 0, 0.3f, 0.4f), 0.5f);
    EXPECT_EQ(KDKDistance(2, 2, 2, 2), 0.0f);
}

TEST(KDKGeometryTest, DistanceToSegment)
{
    struct Case {
        float x1, y1, x2, y2, px, py, expected;
    } cases[] = {
        {0, 0, 10, 0, 5, 3, 3},   // foot inside the segment
        {0, 0, 10, 0, 5, -4, 4},  // the other side
        {0, 0, 10, 0, 13, 4, 5},  // beyond the second end
        {0, 0, 10, 0, -3, -4, 5}, // before the first end
        {0, 0, 10, 0, 0, 2, 2},   // foot on an end
        {4, 4, 4, 4, 7, 8, 5},    // a segment of length 0
        {0, 0, 6, 8, 8, -6, 10},  // slanted segment, foot at its start
        {0, 0, 6, 8, 7, 1, 5},    // slanted segment, foot inside
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(KDKDistanceToSegment(c.x1, c.y1, c.x2, c.y2, c.px, c.py), c.expected)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.px << "," << c.py;
    }
}

TEST(KDKGeometryTest, AngleDegreesRunsFromZeroTo360)
{
    struct Case {
        float x1, y1, x2, y2, expected;
    } cases[] = {
        {0, 0, 0, -1, 270}, {0, 0, 1, 0, 0},    {0, 0, -1, 0, 180}, {0, 0, 0, 1, 90},
        {0, 0, 1, 1, 45},   {0, 0, 1, -1, 315}, {5, 5, 4, 4, 225},  {3, 3, 3, 3, 0},
        // An angle just below 0 is brought up to 360 itself.
        {0, 0, 1, -1e-30f, 360},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KDKAngleDegrees(c.x1, c.y1, c.x2, c.y2), c.expected) << c.x2 << "," << c.y2;
    }
}

std::vector<std::pair<float, float>> Simplify(const std::vector<KOS_POINTF>& points, float tolerance)
{
    std::vector<KOS_POINTF> out(points.size(), KOS_POINTF{-99, -99});
    const uint32_t n = KDKSimplifyPolyline(points.data(), static_cast<uint32_t>(points.size()), tolerance, out.data());
    std::vector<std::pair<float, float>> kept;
    for (uint32_t i = 0; i < n; ++i) kept.emplace_back(out[i].x, out[i].y);
    for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i].x, -99) << "written past the result";
    return kept;
}

using Points = std::vector<std::pair<float, float>>;

TEST(KDKGeometryTest, SimplifyKeepsTheEndsAndThePointsFartherThanTheTolerance)
{
    // Three collinear points become their two ends.
    EXPECT_EQ(Simplify({{0, 0}, {1, 1}, {2, 2}}, 0.5f), (Points{{0, 0}, {2, 2}}));
    EXPECT_EQ(Simplify({{0, 0}, {1, 0}, {3, 0}}, 0), (Points{{0, 0}, {3, 0}}));
    // With tolerance 0 a middle point off the line stays.
    EXPECT_EQ(Simplify({{0, 0}, {1, 0.01f}, {2, 0}}, 0), (Points{{0, 0}, {1, 0.01f}, {2, 0}}));
    EXPECT_EQ(Simplify({{0, 0}, {1, 0.01f}, {2, 0}}, 0.01f), (Points{{0, 0}, {2, 0}}));
    // Both sides of a kept point are simplified on their own.
    EXPECT_EQ(Simplify({{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 3}}, 0.1f),
              (Points{{0, 0}, {2, 0}, {3, 3}, {5, 3}}));
    // (1, 1) and (2, 1) are equally far from the first chord: the first one is kept, and (2, 1)
    // is then close enough to the chord from (1, 1) to the end.
    EXPECT_EQ(Simplify({{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 0.5f), (Points{{0, 0}, {1, 1}, {3, 0}}));
    // Two points are kept as they are.
    EXPECT_EQ(Simplify({{0, 0}, {5, 5}}, 100), (Points{{0, 0}, {5, 5}}));
}

TEST(KDKGeometryTest, SimplifyOfFewerThanTwoPointsWritesNothing)
{
    KOS_POINTF point{3, 4};
    KOS_POINTF out{-1, -1};
    EXPECT_EQ(KDKSimplifyPolyline(&point, 1, 0, &out), 1u);
    EXPECT_EQ(out.x, -1);
    EXPECT_EQ(out.y, -1);
    EXPECT_EQ(KDKSimplifyPolyline(&point, 0, 0, &out), 0u);
    EXPECT_EQ(out.x, -1);
}

TEST(KDKGeometryTest, KeepAspectRatioShrinksTheSideThatIsTooLong)
{
    struct Case {
        float width, height, ratioWidth, ratioHeight, outWidth, outHeight;
    } cases[] = {
        {400, 400, 4, 3, 400, 300},    // too tall
        {800, 300, 4, 3, 400, 300},    // too wide
        {400, 300, 4, 3, 400, 300},    // fits already
        {400, 300, 0.005f, 3, 400, 300}, // no ratio
        {0.001f, 300, 4, 3, 0.001f, 300},
    };
    for (const Case& c : cases) {
        float width = c.width, height = c.height;
        KDKKeepAspectRatio(&width, &height, c.ratioWidth, c.ratioHeight);
        EXPECT_FLOAT_EQ(width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(height, c.outHeight) << c.width << "x" << c.height;
    }
}

} // namespace
