// Point-in-shape tests, outline distances, the eraser's segment quadrilateral, grid snapping and
// the ratio constraint.
#include <gtest/gtest.h>

#include <cmath>

#include "KOMOutlineGeometry.h"

TEST(OutlineGeometry, RectanglesIntersectWhenTheyShareEvenACorner)
{
    EXPECT_TRUE(RectsIntersect(0, 0, 10, 10, 10, 10, 20, 20));
    EXPECT_TRUE(RectsIntersect(0, 0, 10, 10, 5, -5, 6, 0));
    EXPECT_FALSE(RectsIntersect(0, 0, 10, 10, 10.01f, 0, 20, 10));
    EXPECT_FALSE(RectsIntersect(10, 0, 0, 10, 0, 0, 10, 10)) << "left > right intersects nothing";
}

TEST(OutlineGeometry, PolygonContainmentIsHalfOpen)
{
    const KOS_POINTF square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {5, 0, true}, {5, 5, true}, {10, 5, false}, {5, 10, false}, {10, 10, false}, {-1, 5, false}};
    for (const auto& c : cases) EXPECT_EQ(IsPointInPolygon(c.x, c.y, square, 4), c.inside) << c.x << "," << c.y;
    const KOS_POINTF two[] = {{0, 0}, {10, 10}};
    EXPECT_FALSE(IsPointInPolygon(5, 5, two, 2));
    EXPECT_FALSE(IsPointInPolygon(5, 5, nullptr, 0));
}

TEST(OutlineGeometry, EllipseContainmentAndOutlineDistances)
{
    EXPECT_TRUE(IsPointInEllipse(20, 5, 0, 0, 20, 10)) << "the boundary counts";
    EXPECT_FALSE(IsPointInEllipse(19, 1, 0, 0, 20, 10));
    EXPECT_FALSE(IsPointInEllipse(5, 5, 0, 0, 10, 0)) << "no height: nothing inside";
    EXPECT_FALSE(IsPointInEllipse(0, 0, 0, 0, 0, 10));

    EXPECT_NEAR(EllipseOutlineDistanceSquared(0, 0, 20, 10, 10, 5), 25, 1e-3);
    EXPECT_NEAR(EllipseOutlineDistanceSquared(0, 0, 20, 10, 30, 5), 100, 1e-3);
    EXPECT_NEAR(EllipseOutlineDistanceSquared(0, 0, 20, 10, 10, 0), 0, 1e-3);
    EXPECT_NEAR(EllipseOutlineDistanceSquared(20, 10, 0, 0, 30, 5), 100, 1e-3) << "corners in any order";
    // A circle of radius 10 about (10, 10): the same distance in every direction, on and off the axes.
    for (double degrees : {0.0, 30.0, 45.0, 90.0, 135.0, 200.0}) {
        const double a = degrees * 3.14159265358979 / 180.0;
        for (double r : {4.0, 15.0}) {
            const float px = static_cast<float>(10 + r * std::cos(a)), py = static_cast<float>(10 + r * std::sin(a));
            EXPECT_NEAR(std::sqrt(EllipseOutlineDistanceSquared(0, 0, 20, 20, px, py)), std::fabs(r - 10), 2e-3)
                << degrees << " degrees at " << r;
        }
    }
    // A general point off a non-circular ellipse, against a brute-force search of the outline.
    EXPECT_NEAR(std::sqrt(EllipseOutlineDistanceSquared(-20, -10, 20, 10, 25, 12)), 10.35367, 1e-3);
    // Collapsed ellipses are the segment they shrink to; no division by zero.
    EXPECT_NEAR(EllipseOutlineDistanceSquared(0, 0, 20, 0, 10, 3), 9, 1e-4);
    EXPECT_NEAR(EllipseOutlineDistanceSquared(0, 0, 0, 0, 3, 4), 25, 1e-4);
}

TEST(OutlineGeometry, RectangleOutlineDistanceFromInsideAndOutside)
{
    EXPECT_FLOAT_EQ(RectOutlineDistance(0, 0, 20, 10, 10, 5), 5);
    EXPECT_FLOAT_EQ(RectOutlineDistance(20, 10, 0, 0, 10, 1), 1);
    EXPECT_FLOAT_EQ(RectOutlineDistance(0, 0, 20, 10, 23, 14), 5);
}

TEST(OutlineGeometry, SegmentQuadSurroundsTheSegment)
{
    const float segment[] = {0, 0, 10, 0};
    KOS_POINTF quad[4];
    ASSERT_TRUE(BuildSegmentQuad(segment, 4, quad));
    const KOS_POINTF want[] = {{0, -2}, {0, 2}, {10, 2}, {10, -2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(quad[i].y, want[i].y) << i;
    }
    EXPECT_TRUE(IsPointInPolygon(5, 1.5f, quad, 4));
    EXPECT_FALSE(IsPointInPolygon(5, 2.5f, quad, 4));

    // Repeated pointer positions make zero-length segments: no quadrilateral, and no NaN corners.
    const float point[] = {3, 4, 3, 4};
    EXPECT_FALSE(BuildSegmentQuad(point, 4, quad));
    for (const auto& p : quad) {
        EXPECT_FLOAT_EQ(p.x, 3);
        EXPECT_FLOAT_EQ(p.y, 4);
    }
    EXPECT_FALSE(IsPointInPolygon(3, 4, quad, 4));
}

TEST(OutlineGeometry, RatioConstraintAndGridSnap)
{
    struct Case {
        KOS_POINTF in, out;
    } cases[] = {{{3, 10}, {5, 10}}, {{10, 3}, {10, 20}}, {{-3, -10}, {-5, -10}}};
    for (const auto& c : cases) {
        KOS_POINTF p = c.in;
        ConstrainToRatio(&p, 2, 0, 0);
        EXPECT_FLOAT_EQ(p.x, c.out.x);
        EXPECT_FLOAT_EQ(p.y, c.out.y);
    }
    struct Snap {
        float in, out;
    } snaps[] = {{14, 10}, {16, 20}, {15, 10}, {15.5f, 20}, {-7, -10}, {-3, 0}, {-13, -10}};
    for (const auto& s : snaps) {
        float v = s.in;
        SnapToGrid(&v, 10);
        EXPECT_FLOAT_EQ(v, s.out) << s.in;
    }
    float v = 14;
    SnapToGrid(&v, 0);
    EXPECT_FLOAT_EQ(v, 14) << "no grid without a spacing";
}
