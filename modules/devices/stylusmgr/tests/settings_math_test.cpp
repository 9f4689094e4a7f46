// The arithmetic of the device and pen settings dialogs: size texts and typed sizes in both
// units, the size limits, the one-tap measurement, tilings and the combined layout, pen widths and
// the palette.
#include <gtest/gtest.h>

#include "ui/KCSSettingsMath.h"

namespace {

TEST(SettingsMathTest, SurfaceSizesShowWithoutTrailingZeros)
{
    const struct {
        float inches;
        bool inchesShown;
        const char16_t* text;
    } cases[] = {
        {12.5f, true, u"12.5"}, {12.0f, true, u"12"},     {0.5f, true, u"0.5"},   {47.25f, true, u"47.25"},
        {10.0f, false, u"25.4"}, {100.0f, false, u"254"}, {0.0f, true, u"0"},     {12.004f, true, u"12"},
    };
    for (const auto& c : cases) EXPECT_EQ(KCSFormatSurfaceSize(c.inches, c.inchesShown), c.text) << c.inches;
}

TEST(SettingsMathTest, TypedSizesAreInTheShownUnitAndHeldWithinTheStyle)
{
    EXPECT_FLOAT_EQ(KCSParseSurfaceSize(u"48", false), 48 / 2.54f);
    EXPECT_FLOAT_EQ(KCSParseSurfaceSize(u"48", true), 48);
    EXPECT_FLOAT_EQ(KCSParseSurfaceSize(u"wide", false), 0);
    EXPECT_FLOAT_EQ(KCSParseSurfaceSize(u"", true), 0);

    const KCS_SIZEF minimum{10, 10}, maximum{100, 60};
    bool changed = false;
    // 48 cm typed outside the inch locale: 18.9 inches, within the limits.
    KOSRECT r = KCSSurfaceSized({0, 0, 40, 30}, KCSParseSurfaceSize(u"48", false), 30, minimum, maximum, &changed);
    EXPECT_FLOAT_EQ(r.right, 48 / 2.54f);
    EXPECT_FLOAT_EQ(r.bottom, 30);
    EXPECT_TRUE(changed);
    // Beyond the limits both ways.
    r = KCSSurfaceSized({0, 0, 40, 30}, 500, 2, minimum, maximum, &changed);
    EXPECT_FLOAT_EQ(r.right, 100);
    EXPECT_FLOAT_EQ(r.bottom, 10);
    // Within 0.01 of the current size nothing changes.
    r = KCSSurfaceSized({0, 0, 40, 30}, 40.005f, 29.995f, minimum, maximum, &changed);
    EXPECT_FLOAT_EQ(r.right, 40);
    EXPECT_FLOAT_EQ(r.bottom, 30);
    EXPECT_FALSE(changed);
}

TEST(SettingsMathTest, OneTapMeasuresFromTheFarEdgeOfTheDevicesSide)
{
    const KOSRECT bounds{0, 0, 48, 36};
    KCS_SIZEF size = KCSMeasuredSize(10.2f, 3.1f, bounds, KCS_ALIGN_BOTTOM | KCS_ALIGN_RIGHT);
    EXPECT_FLOAT_EQ(size.width, 38);
    EXPECT_FLOAT_EQ(size.height, 33);
    size = KCSMeasuredSize(10.2f, 3.1f, bounds, KCS_ALIGN_TOP | KCS_ALIGN_LEFT);
    EXPECT_FLOAT_EQ(size.width, 11);
    EXPECT_FLOAT_EQ(size.height, 4);
}

TEST(SettingsMathTest, AlignmentMovesTheFormOntoTheSurface)
{
    const KOSRECT form{0, 0, 10, 4}, surface{0, 0, 50, 40};
    const struct {
        uint32_t alignment;
        float dx, dy;
    } cases[] = {
        {KCS_ALIGN_LEFT | KCS_ALIGN_TOP, 0, 0},
        {KCS_ALIGN_HCENTER | KCS_ALIGN_VCENTER, 20, 18},
        {KCS_ALIGN_RIGHT | KCS_ALIGN_BOTTOM, 40, 36},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        const KOS_POINTF d = KCSAlignmentOffset(form, surface, c.alignment);
        EXPECT_FLOAT_EQ(d.x, c.dx) << c.alignment;
        EXPECT_FLOAT_EQ(d.y, c.dy) << c.alignment;
    }
}

TEST(SettingsMathTest, TilingsNeedEnoughDevices)
{
    using Tilings = std::vector<std::pair<uint8_t, uint8_t>>;
    EXPECT_EQ(KCSTilings(1), Tilings{});
    EXPECT_EQ(KCSTilings(2), (Tilings{{1, 2}, {2, 1}}));
    EXPECT_EQ(KCSTilings(3), (Tilings{{1, 2}, {2, 1}, {1, 3}}));
    EXPECT_EQ(KCSTilings(4), (Tilings{{1, 2}, {2, 1}, {1, 3}, {1, 4}, {2, 2}}));
}

TEST(SettingsMathTest, CombinedSurfacesLayRowsSideBySideAndStackThem)
{
    std::vector<KOS_POINTF> offsets;
    // Two rows of two: widths add up per row, the tallest device sets each row's height.
    const KCS_SIZEF whole = KCSCombinedLayout({{40, 30}, {50, 20}, {30, 25}, {30, 35}}, 2, &offsets);
    EXPECT_FLOAT_EQ(whole.width, 90);
    EXPECT_FLOAT_EQ(whole.height, 65);
    ASSERT_EQ(offsets.size(), 4u);
    const KOS_POINTF expected[] = {{0, 0}, {40, 0}, {0, 30}, {30, 30}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(offsets[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(offsets[i].y, expected[i].y) << i;
    }
    EXPECT_FLOAT_EQ(KCSCombinedLayout({{1, 1}}, 0, &offsets).width, 0);
}

TEST(SettingsMathTest, PenWidthsBecomeStepsAndTexts)
{
    EXPECT_EQ(KCSPenStep(0.123f), 13);
    EXPECT_EQ(KCSPenStep(0.07f), 7) << "the product is taken as a 32-bit float";
    EXPECT_EQ(KCSFormatPenWidth(0.13f, true), u"0.13");
    EXPECT_EQ(KCSFormatPenWidth(0.13f, false), u"0.33");
    EXPECT_EQ(KCSTypedPenStep(u"0.5", false), 20);
    EXPECT_EQ(KCSClampPenStep(KCSTypedPenStep(u"2", false)), 50);
    EXPECT_EQ(KCSTypedPenStep(u"2", false), 79);
    EXPECT_EQ(KCSClampPenStep(KCSTypedPenStep(u"thin", true)), 1);
    EXPECT_EQ(KCSClampPenStep(0), 1);
}

TEST(SettingsMathTest, PaletteHitsOnlyInsideACell)
{
    EXPECT_EQ(KCSPaletteHit(0, 0), 0);
    EXPECT_EQ(KCSPaletteHit(12, 12), 0);
    EXPECT_EQ(KCSPaletteHit(14, 5), -1) << "between two cells";
    EXPECT_EQ(KCSPaletteHit(18, 18), 11);
    EXPECT_EQ(KCSPaletteHit(170, 60), 39);
    EXPECT_EQ(KCSPaletteHit(175, 60), -1);
    EXPECT_EQ(KCSPaletteColours[3][9], 0xFFFFFFFFu);
}

} // namespace
