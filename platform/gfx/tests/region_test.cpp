// Regions of any shape: ellipses, rounded rectangles and polygons, their combinations, offsets,
// hit tests, boxes and the rectangles they break into.
#include <gtest/gtest.h>

#include "kpl/region.h"

using namespace kpl;

namespace {

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

long Area(const std::vector<RECT>& rects)
{
    long area = 0;
    for (const RECT& r : rects) area += long(r.right - r.left) * (r.bottom - r.top);
    return area;
}

long CountCovered(HRGN region, const RECT& within)
{
    long n = 0;
    for (int y = within.top; y < within.bottom; ++y)
        for (int x = within.left; x < within.right; ++x) n += PtInRegion(region, x, y) ? 1 : 0;
    return n;
}

TEST(Region, EllipseCoversItsBoxButNotTheCorners)
{
    HRGN e = CreateEllipticRgn(10, 20, 110, 70);
    RECT box{};
    EXPECT_EQ(GetRgnBox(e, &box), COMPLEXREGION);
    EXPECT_TRUE(Same(box, RECT{10, 20, 110, 70}));
    EXPECT_TRUE(PtInRegion(e, 60, 45));
    EXPECT_TRUE(PtInRegion(e, 11, 45));
    EXPECT_FALSE(PtInRegion(e, 11, 21));
    EXPECT_FALSE(PtInRegion(e, 110, 45));
    // About pi/4 of the box, and the rectangles list exactly the covered pixels.
    const long covered = CountCovered(e, box);
    EXPECT_NEAR(covered, 3.14159 / 4 * 100 * 50, 100);
    EXPECT_EQ(Area(RegionRectangles(e)), covered);

    EXPECT_EQ(OffsetRgn(e, -10, 5), COMPLEXREGION);
    GetRgnBox(e, &box);
    EXPECT_TRUE(Same(box, RECT{0, 25, 100, 75}));
    EXPECT_TRUE(PtInRegion(e, 50, 50));
    DeleteObject(e);
}

TEST(Region, CombinationsAndTheirResults)
{
    HRGN a = CreateRectRgn(0, 0, 100, 100);
    HRGN b = CreateRectRgn(50, 0, 150, 100);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    RECT box{};
    const struct {
        int mode;
        int result;
        RECT box;
        long area;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {50, 0, 100, 100}, 5000},
        {RGN_OR, SIMPLEREGION, {0, 0, 150, 100}, 15000},
        {RGN_DIFF, SIMPLEREGION, {0, 0, 50, 100}, 5000},
        {RGN_XOR, COMPLEXREGION, {0, 0, 150, 100}, 10000},
        {RGN_COPY, SIMPLEREGION, {0, 0, 100, 100}, 10000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.result) << c.mode;
        GetRgnBox(out, &box);
        EXPECT_TRUE(Same(box, c.box)) << c.mode;
        EXPECT_EQ(Area(RegionRectangles(out)), c.area) << c.mode;
    }
    // Disjoint AND is empty; a region minus itself too.
    HRGN far = CreateRectRgn(500, 500, 510, 510);
    EXPECT_EQ(CombineRgn(out, a, far, RGN_AND), NULLREGION);
    EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);
    EXPECT_TRUE(RegionRectangles(out).empty());
    EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_OR), ERROR_REGION);
    for (HRGN r : {a, b, out, far}) DeleteObject(r);
}

TEST(Region, MonitorMinusHoleKeepsTheRing)
{
    HRGN window = CreateRectRgn(0, 0, 200, 200);
    HRGN ring = CreateEllipticRgn(40, 40, 160, 160);
    HRGN hole = CreateEllipticRgn(50, 50, 150, 150);
    ASSERT_EQ(CombineRgn(window, window, hole, RGN_DIFF), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(window, 100, 100));
    EXPECT_TRUE(PtInRegion(window, 45, 100)); // the ring is painted by the window
    EXPECT_TRUE(PtInRegion(ring, 45, 100));
    EXPECT_FALSE(PtInRegion(hole, 45, 100));
    EXPECT_EQ(Area(RegionRectangles(window)), 200 * 200 - CountCovered(hole, RECT{50, 50, 150, 150}));
    for (HRGN r : {window, ring, hole}) DeleteObject(r);
}

TEST(Region, StarPolygonWindingAndRoundedRectangle)
{
    // A five-pointed star drawn in one stroke: WINDING fills the middle, ALTERNATE leaves it out.
    const POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    HRGN winding = CreatePolygonRgn(star, 5, WINDING);
    HRGN alternate = CreatePolygonRgn(star, 5, ALTERNATE);
    EXPECT_TRUE(PtInRegion(winding, 50, 50));
    EXPECT_FALSE(PtInRegion(alternate, 50, 50));
    EXPECT_TRUE(PtInRegion(alternate, 50, 10));
    EXPECT_EQ(CreatePolygonRgn(star, 2, WINDING), nullptr);

    HRGN round = CreateRoundRectRgn(0, 0, 100, 60, 40, 40);
    EXPECT_TRUE(PtInRegion(round, 50, 1));
    EXPECT_FALSE(PtInRegion(round, 1, 1));
    EXPECT_TRUE(PtInRegion(round, 1, 30));
    for (HRGN r : {winding, alternate, round}) DeleteObject(r);
}

} // namespace
