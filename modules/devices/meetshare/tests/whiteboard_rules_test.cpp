// The whiteboard's fixed rules: palette positions, menu commands, command numbers by layout, and
// the mapping of pen points onto the drawing area, with the areas and surfaces that cannot be
// drawn on.
#include <gtest/gtest.h>

#include "KSAWhiteboardRules.h"

namespace {

TEST(WhiteboardRules, PaletteAndMenuTables)
{
    const std::pair<uint32_t, KSA_PALETTE_POSITION> palette[] = {
        {0xFF000000, {34, 7}},   {0xFFFF0000, {72, 24}}, {0xFFFF8000, {249, 24}},
        {0xFFFFFF00, {88, 24}},  {0xFF00FF00, {104, 7}}, {0xFF0000FF, {136, 24}},
        {0xFF800080, {152, 7}},  {0xFF800000, {249, 7}}, {0x000000FF, {34, 24}},
        {0xFF123456, {34, 24}},
    };
    for (const auto& [color, position] : palette) EXPECT_EQ(KSAPalettePositionOf(color), position) << std::hex << color;

    struct Menu {
        uint32_t command;
        int id; // -1: none
        bool pageWindow;
    };
    const Menu menus[] = {{0, 0x361C, false}, {1, -1, false}, {2, -1, false}, {3, 0x3501, true},
                          {4, 0x3503, true},  {5, 0x3500, true}, {6, 0x3504, true}, {7, -1, false}};
    for (const Menu& m : menus) {
        const auto menu = KSAMenuCommandOf(m.command);
        ASSERT_EQ(menu.has_value(), m.id >= 0) << m.command;
        if (!menu) continue;
        EXPECT_EQ(menu->id, m.id);
        EXPECT_EQ(menu->pageWindow, m.pageWindow);
    }

    const KSA_WHITEBOARD_COMMANDS kind2 = KSAWhiteboardCommandsOf(KSA_LAYOUT_KIND_2);
    const KSA_WHITEBOARD_COMMANDS kind1 = KSAWhiteboardCommandsOf(KSA_LAYOUT_KIND_1);
    EXPECT_EQ(std::vector<int>({kind2.pen, kind2.eraserA, kind2.eraserB, kind2.largeEraser, kind2.toolBar}),
              std::vector<int>({0x3400, 0x3401, 0x3402, 0x3403, 0x3102}));
    EXPECT_EQ(std::vector<int>({kind1.pen, kind1.eraserA, kind1.eraserB, kind1.largeEraser, kind1.toolBar}),
              std::vector<int>({0x3401, 0x3402, 0x3403, 0x3404, 0x3104}));
}

TEST(WhiteboardRules, PointsMapByTheTighterSideAndClampBelowTheLimits)
{
    // 96 x 48 units on 1005 x 505: limits 1000 and 500, 9600 / 1000 = 9 = 4800 / 500, so the
    // width rule: 1000 / 9600.
    const KSA_DRAWING_SCALE wide = KSAComputeDrawingScale(96, 48, 1005, 505);
    ASSERT_TRUE(wide.usable);
    EXPECT_EQ(wide.widthLimit, 1000);
    EXPECT_EQ(wide.heightLimit, 500);
    EXPECT_FLOAT_EQ(wide.scale, 1000.0f / 9600.0f);
    EXPECT_EQ(KSAPackPoint(KSAMapToArea(wide, 9600, 4800)), 995u | 495u << 16);
    EXPECT_EQ(KSAPackPoint(KSAMapToArea(wide, 4800, 2400)), 500u | 250u << 16);

    // A tall surface: 1000 / 1000 = 1 < 10000 / 500 = 20: the height rule, 500 / 10000. Its units
    // truncate first (10.7 -> 10).
    const KSA_DRAWING_SCALE tall = KSAComputeDrawingScale(10.7f, 100, 1005, 505);
    ASSERT_TRUE(tall.usable);
    EXPECT_FLOAT_EQ(tall.scale, 500.0f / 10000.0f);

    // No lower bound: a point left of the area keeps its low 16 bits.
    EXPECT_EQ(KSAPackPoint(KSAMapToArea(wide, -30, 96)), 0xFFFDu | 10u << 16);
}

TEST(WhiteboardRules, AreasOfFivePixelsOrLessAndEmptySurfacesCannotBeDrawnOn)
{
    struct Case {
        float width, height;
        int clientWidth, clientHeight;
    };
    const Case cases[] = {{96, 48, 5, 505}, {96, 48, 1005, 5}, {96, 48, 0, 0}, {96, 48, -20, 505},
                          {0.5f, 48, 1005, 505}, {96, 0.9f, 1005, 505}, {0, 0, 1005, 505}};
    for (const Case& c : cases)
        EXPECT_FALSE(KSAComputeDrawingScale(c.width, c.height, c.clientWidth, c.clientHeight).usable)
            << c.width << "x" << c.height << " on " << c.clientWidth << "x" << c.clientHeight;
    EXPECT_TRUE(KSAComputeDrawingScale(1, 1, 6, 6).usable);
}

} // namespace
