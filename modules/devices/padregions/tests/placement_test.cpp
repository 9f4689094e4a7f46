// The geometry of a placement: the map of a form onto a device rectangle, its inverse, the
// refusal of shapes without extent, and the judgement of the locating window's fourth tap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KCSPanelPlacement.h"

namespace {

const KOSRECT kForm{10, 20, 110, 70};
const KOSRECT kPlacement{200, 100, 400, 200};

} // namespace

TEST(PanelPlacement, AFormNotAtTheOriginMapsItsCornersOntoThePlacement)
{
    const auto map = KCSMakePanelMap(kForm, kPlacement);
    ASSERT_TRUE(map);
    const KOS_POINTF topLeft = map->ToDevice({10, 20});
    const KOS_POINTF bottomRight = map->ToDevice({110, 70});
    const KOS_POINTF middle = map->ToDevice({60, 45});
    EXPECT_FLOAT_EQ(topLeft.x, 200);
    EXPECT_FLOAT_EQ(topLeft.y, 100);
    EXPECT_FLOAT_EQ(bottomRight.x, 400);
    EXPECT_FLOAT_EQ(bottomRight.y, 200);
    EXPECT_FLOAT_EQ(middle.x, 300);
    EXPECT_FLOAT_EQ(middle.y, 150);
    // The transform's matrix is the same map.
    double m[6];
    map->GetMatrix(m);
    EXPECT_DOUBLE_EQ(m[0] * 10 + m[1] * 20 + m[2], 200);
    EXPECT_DOUBLE_EQ(m[3] * 110 + m[4] * 70 + m[5], 200);
    // The inverse takes device points back exactly.
    for (const KOS_POINTF p : {KOS_POINTF{200, 100}, KOS_POINTF{400, 200}, KOS_POINTF{250.5f, 133.25f}}) {
        const KOS_POINTF back = map->ToDevice(map->ToForm(p));
        EXPECT_NEAR(back.x, p.x, 1e-4);
        EXPECT_NEAR(back.y, p.y, 1e-4);
    }
    const KOS_POINTF formCorner = map->ToForm({400, 200});
    EXPECT_FLOAT_EQ(formCorner.x, 110);
    EXPECT_FLOAT_EQ(formCorner.y, 70);
}

TEST(PanelPlacement, FormsAndRectanglesWithoutExtentHaveNoMap)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        KOSRECT form;
        KOSRECT placement;
    } cases[] = {
        {{10, 20, 10, 70}, kPlacement},     // form of no width
        {{10, 20, 110, 20}, kPlacement},    // form of no height
        {kForm, {200, 100, 200, 200}},      // coincident x of the corners
        {kForm, {200, 100, 400, 100}},      // coincident y
        {kForm, {nan, 100, 400, 200}},      // not a number
    };
    for (const auto& c : cases) EXPECT_FALSE(KCSMakePanelMap(c.form, c.placement));
}

TEST(PanelPlacement, AFourthTapInsideTheCheckRegionOrItsMarginPlacesThePanel)
{
    // Check region at the form's bottom left, 10 x 10; the smallest other region's side is 5.
    const KOSRECT check{10, 60, 20, 70};
    const float margin = 5;
    // The corners move outwards by one check region (20 x 10 device units for these taps): the
    // placement is (200, 100)-(440, 170).
    const KCSCornerTaps taps{{220, 110}, {420, 110}, {420, 160}};
    const auto map = KCSMakePanelMap(kForm, {200, 100, 440, 170});
    ASSERT_TRUE(map);
    const struct {
        KOS_POINTF form; // where the tap falls on the form
        bool places;
    } cases[] = {
        {{15, 65}, true},      // the check region's centre
        {{10, 70}, true},      // its corner
        {{7.5f, 65}, true},    // 2.5 form units left of it: inside the margin
        {{5.01f, 65}, true},   // just inside the margin
        {{4.9f, 65}, false},   // beyond the margin
        {{15, 55.01f}, true},  // just inside the margin above it
        {{15, 54}, false},     // beyond it
        {{60, 45}, false},     // the panel's middle
    };
    for (const auto& c : cases) {
        const auto placement = KCSJudgeCheckTap(taps, map->ToDevice(c.form), kForm, check, margin);
        EXPECT_EQ(placement.has_value(), c.places) << c.form.x << "," << c.form.y;
        if (placement) {
            EXPECT_FLOAT_EQ(placement->left, 200);
            EXPECT_FLOAT_EQ(placement->top, 100);
            EXPECT_FLOAT_EQ(placement->right, 440);
            EXPECT_FLOAT_EQ(placement->bottom, 170);
        }
    }
    // Without a margin the tap must hit the check region itself (edges included).
    EXPECT_TRUE(KCSJudgeCheckTap(taps, map->ToDevice({20, 70}), kForm, check, 0));
    EXPECT_FALSE(KCSJudgeCheckTap(taps, map->ToDevice({20.5f, 70}), kForm, check, 0));
}

TEST(PanelPlacement, SkewedTapsStillGiveAnAxisAlignedPlacement)
{
    const KOSRECT check{10, 60, 20, 70};
    const KCSCornerTaps taps{{220, 110}, {420, 130}, {420, 160}};
    const auto placement = KCSJudgeCheckTap(taps, {212, 163}, kForm, check, 0);
    ASSERT_TRUE(placement);
    EXPECT_FLOAT_EQ(placement->top, 100);
    EXPECT_FLOAT_EQ(placement->bottom, 170);
    EXPECT_NEAR(KCSAngleDegrees({0, 0}, {10, 10}), 45.0, 1e-9);
}

TEST(PanelPlacement, CoincidentTapsOrAFormWithoutAreaAreRefused)
{
    const KOSRECT check{10, 60, 20, 70};
    EXPECT_FALSE(KCSJudgeCheckTap({{220, 120}, {220, 120}, {220, 120}}, {220, 120}, kForm, check, 5));
    EXPECT_FALSE(KCSJudgeCheckTap({{220, 120}, {380, 120}, {380, 120}}, {230, 120}, kForm, check, 5));
    EXPECT_FALSE(KCSJudgeCheckTap({{220, 120}, {380, 120}, {380, 180}}, {230, 190}, {10, 20, 10, 70}, check, 5));
}
