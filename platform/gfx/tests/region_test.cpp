// Regions of any shape: ellipses, rounded rectangles and polygons, their combinations, offsets,
// hit tests, boxes and the rectangles they break into.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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


// The rectangles and the box of a region against its pixels one by one (PtInRegion), for shapes
// whose rows start and end at every place in a group of eight pixels and hold several runs: the
// rectangles cover exactly the covered pixels, once each, and the box is the covered pixels' box.
TEST(Region, RectanglesAndBoxMatchTheCoveredPixels)
{
    struct Shape {
        const char* name;
        HRGN region;
    };
    std::vector<Shape> shapes;
    for (int w = 1; w <= 41; w += 4)
        shapes.push_back({"ellipse", CreateEllipticRgn(w % 9, 3, w % 9 + w, 3 + w / 2 + 1)});
    const POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    shapes.push_back({"star", CreatePolygonRgn(star, 5, ALTERNATE)});
    shapes.push_back({"rounded", CreateRoundRectRgn(1, 2, 70, 33, 30, 20)});
    // Two ellipses side by side and crossed: several runs on a row, a hole inside the box.
    HRGN left = CreateEllipticRgn(0, 0, 37, 29);
    HRGN right = CreateEllipticRgn(23, 5, 67, 26);
    HRGN both = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(both, left, right, RGN_XOR);
    shapes.push_back({"xor", both});
    // A screen less a hole and less a corner: the full rows, then rows cut twice.
    HRGN screen = CreateRectRgn(0, 0, 131, 77);
    HRGN hole = CreateEllipticRgn(30, 9, 93, 61);
    HRGN corner = CreateRectRgn(127, 70, 131, 77);
    CombineRgn(screen, screen, hole, RGN_DIFF);
    CombineRgn(screen, screen, corner, RGN_DIFF);
    shapes.push_back({"screen", screen});
    // A ring: the larger ellipse less the smaller, offset by an odd amount.
    HRGN ring = CreateEllipticRgn(0, 0, 53, 47);
    HRGN inner = CreateEllipticRgn(9, 9, 44, 38);
    CombineRgn(ring, ring, inner, RGN_DIFF);
    OffsetRgn(ring, 5, 3);
    shapes.push_back({"ring", ring});

    for (const Shape& shape : shapes) {
        ASSERT_NE(shape.region, nullptr) << shape.name;
        RECT box{};
        const int kind = GetRgnBox(shape.region, &box);
        // Every pixel of a frame around the box, counted by the hit test and by the rectangles.
        const RECT area{box.left - 9, box.top - 9, box.right + 9, box.bottom + 9};
        const int width = area.right - area.left;
        std::vector<int> hits(static_cast<size_t>(width) * (area.bottom - area.top), 0);
        for (const RECT& r : RegionRectangles(shape.region))
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) ++hits[static_cast<size_t>(y - area.top) * width + (x - area.left)];
        RECT tight{area.right, area.bottom, area.left, area.top};
        long covered = 0, wrong = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const bool in = PtInRegion(shape.region, x, y);
                wrong += hits[static_cast<size_t>(y - area.top) * width + (x - area.left)] != (in ? 1 : 0);
                if (!in) continue;
                ++covered;
                tight = {std::min(tight.left, x), std::min(tight.top, y), std::max(tight.right, x + 1),
                         std::max(tight.bottom, y + 1)};
            }
        EXPECT_EQ(wrong, 0) << shape.name;
        EXPECT_GT(covered, 0) << shape.name;
        EXPECT_TRUE(Same(box, tight)) << shape.name;
        if (covered < long(box.right - box.left) * (box.bottom - box.top)) {
            EXPECT_EQ(kind, COMPLEXREGION) << shape.name;
        }
    }
    for (const Shape& shape : shapes) DeleteObject(shape.region);
    for (HRGN r : {left, right, hole, corner, inner}) DeleteObject(r);
}

} // namespace
