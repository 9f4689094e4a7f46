// The spotlight's model on a headless 1920 x 1080 monitor: settings, the hole's geometry, the
// buttons' corner, cursor zones, drags, menu commands and display changes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KPTSpotlightToolCommon.h"

namespace {

// Records what the model asks of the window side; the ring is hit inside the ring box but
// outside the hole box (a circle's bounding boxes are enough for the points the tests use).
class RecordingSpotlight final : public KPTSpotlightToolCommon {
public:
    RecordingSpotlight(float width = 1920, float height = 1080)
    {
        SetMonitor(0, 0, width, height);
        UpdatePixelSize();
    }
    bool BuildShape() override { ++builds; return true; }
    bool HitTest(KPTPoint p) override
    {
        if (Ring() == 0) return false;
        const double dx = p.x - Centre().x, dy = p.y - Centre().y;
        const double d = std::sqrt(dx * dx + dy * dy);
        return d >= HalfWidth() - Ring() && d <= HalfWidth();
    }
    bool UpdatePlacement(const KPTPoint*, uint32_t, uint32_t) override { ++placements; return true; }
    bool ApplyOpacity(double opacity) override { applied.push_back(opacity); return true; }
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    void ConfineCursor(const KPTFloatRect* rect) override
    {
        confined = rect != nullptr;
        if (rect != nullptr) confine = *rect;
    }
    void SetCursorIndex(int32_t index) override { cursors.push_back(index); }
    bool ShiftDown() override { return shift; }
    void Exit() override { exited = true; }

    int builds = 0, placements = 0;
    std::vector<double> applied;
    std::vector<int32_t> cursors;
    bool captured = false, confined = false, shift = false, exited = false;
    KPTFloatRect confine;
};

TEST(SpotlightGeometryTest, DefaultHoleRingAndAlpha)
{
    RecordingSpotlight s;
    EXPECT_EQ(s.Shape(), KPT_SHAPE_CIRCLE);
    EXPECT_EQ(s.Ring(), 10u);
    EXPECT_EQ(s.HoleBox(), (KPTIntRect{798, 378, 1121, 701}));
    EXPECT_EQ(s.RingBox(), (KPTIntRect{788, 368, 1131, 711}));
    EXPECT_EQ(s.Alpha(), 229);
}

TEST(SpotlightGeometryTest, StarRingAndSmallMonitor)
{
    RecordingSpotlight star;
    star.SetShape(KPT_SHAPE_STAR);
    EXPECT_EQ(star.Ring(), 28u);

    RecordingSpotlight small(320, 99);
    EXPECT_EQ(small.Ring(), 0u);
    // Without a ring nothing is on the ring: a press only moves the hole.
    EXPECT_FALSE(small.HitTest(small.Centre()));
}

TEST(SpotlightGeometryTest, ButtonsAvoidTheHole)
{
    RecordingSpotlight s;
    auto spots = s.ButtonPositions(21, 21, 21, 21);
    EXPECT_EQ(spots.menuX, 1849);
    EXPECT_EQ(spots.menuY, 25);
    EXPECT_EQ(spots.exitX, 1874);
    EXPECT_EQ(spots.exitY, 25);

    // A hole at the top right: the buttons go to the top left.
    s.BeginMove(true, {960, 540});
    s.MoveTo({1900, 20});
    s.EndDrag();
    spots = s.ButtonPositions(21, 21, 21, 21);
    EXPECT_EQ(spots.menuX, 25);
    EXPECT_EQ(spots.menuY, 25);
    EXPECT_EQ(spots.exitX, 50);

    // A hole covering both top corners (only a monitor nearly as high as wide allows it): the
    // bottom left.
    RecordingSpotlight square(1000, 1000);
    square.SetShape(KPT_SHAPE_RECTANGLE);
    ASSERT_TRUE(square.SetSize(0.9));
    square.BeginMove(true, {500, 500});
    square.MoveTo({500, 0});
    square.EndDrag();
    const KPTIntRect box = square.PlacementBox();
    ASSERT_LT(box.left, 96);
    ASSERT_GT(box.right, 1000 - 96);
    spots = square.ButtonPositions(21, 21, 21, 21);
    EXPECT_EQ(spots.menuX, 25);
    EXPECT_EQ(spots.menuY, 1000 - 71 + 25);
}

TEST(SpotlightSettingsTest, StoredValuesAreDecodedAndKeptInRange)
{
    struct Case {
        KPTSpotlightSettings stored;
        int32_t shape;
        double sizeX, sizeY, opacity;
    };
    const Case cases[] = {
        {{}, 1, 0.3, 0.3, 0.9},
        {{5, 45, 15, 204}, 5, 0.45, 0.15, 0.8},
        {{7, {}, {}, {}}, 1, 0.3, 0.3, 0.9},     // an unknown shape keeps the circle
        {{-1, {}, {}, {}}, 1, 0.3, 0.3, 0.9},    // compared unsigned
        {{{}, -50, 0, {}}, 1, 0.1, 0.1, 0.9},    // sizes below the smallest menu size
        {{{}, 1000000, 95, {}}, 1, 0.9, 0.9, 0.9}, // and above the largest
        {{{}, {}, {}, 255}, 1, 0.3, 0.3, 1.0},
    };
    for (const Case& c : cases) {
        RecordingSpotlight s;
        s.ApplySettings(c.stored);
        EXPECT_EQ(s.Shape(), c.shape);
        EXPECT_DOUBLE_EQ(s.SizeX(), c.sizeX);
        EXPECT_DOUBLE_EQ(s.SizeY(), c.sizeY);
        EXPECT_DOUBLE_EQ(s.Opacity(), c.opacity);
    }
}

TEST(SpotlightSettingsTest, HugeStoredSizeGivesBoundedPixels)
{
    RecordingSpotlight s;
    s.ApplySettings({{}, 1000000, -50, {}});
    s.UpdatePixelSize();
    EXPECT_EQ(s.HalfWidth(), 486u + 10u); // 0.9 of 1080, halved, plus the ring
    EXPECT_EQ(s.HalfHeight(), 54u + 10u);
}

TEST(SpotlightSettingsTest, EncodingRoundTrips)
{
    RecordingSpotlight s;
    s.SetShape(KPT_SHAPE_ROUNDED_RECTANGLE);
    s.SetSize(0.7);
    s.SetOpacity(0.8);
    const KPTSpotlightSettings out = s.EncodeSettings();
    EXPECT_EQ(*out.shape, 6);
    EXPECT_EQ(*out.sizeX, 70);
    EXPECT_EQ(*out.sizeY, 70);
    EXPECT_EQ(*out.transparency, 204);
    RecordingSpotlight back;
    back.ApplySettings(out);
    EXPECT_EQ(back.Shape(), 6);
    EXPECT_DOUBLE_EQ(back.SizeX(), 0.7);
    EXPECT_DOUBLE_EQ(back.Opacity(), 0.8);
}

TEST(SpotlightMenuTest, ShapesAndSizes)
{
    RecordingSpotlight s;
    ASSERT_TRUE(s.OnCommand(204)); // rectangle keeps 0.3 x 0.3
    EXPECT_DOUBLE_EQ(s.SizeX(), 0.3);
    s.ApplySettings({{}, 50, 10, {}});
    ASSERT_TRUE(s.OnCommand(200)); // a circle after 0.5 x 0.1 is the mean
    EXPECT_EQ(s.Shape(), KPT_SHAPE_CIRCLE);
    EXPECT_DOUBLE_EQ(s.SizeX(), 0.3);
    EXPECT_DOUBLE_EQ(s.SizeY(), 0.3);
    EXPECT_EQ(s.CheckedSizeItem(), 1);

    s.ApplySettings({{}, 45, 45, {}});
    EXPECT_EQ(s.CheckedSizeItem(), -1); // the menu adds the checked, disabled other size

    EXPECT_FALSE(s.SetSize(0.95));
    EXPECT_FALSE(s.SetSize(0.05));
    EXPECT_DOUBLE_EQ(s.MeanSize(), 0.45);
    ASSERT_TRUE(s.OnCommand(304));
    EXPECT_DOUBLE_EQ(s.MeanSize(), 0.9);
}

TEST(SpotlightMenuTest, OpacityAndExit)
{
    RecordingSpotlight s;
    EXPECT_EQ(s.CheckedOpacityItem(), 1);
    ASSERT_TRUE(s.OnCommand(402));
    EXPECT_EQ(s.CheckedOpacityItem(), 2);
    EXPECT_EQ(s.Alpha(), 204);
    ASSERT_TRUE(s.OnCommand(400));
    EXPECT_EQ(s.applied, (std::vector<double>{0.8, 1.0}));
    EXPECT_FALSE(s.SetOpacity(1.5));
    EXPECT_FALSE(s.OnCommand(999));
    EXPECT_FALSE(s.exited);
    s.OnCommand(100);
    EXPECT_TRUE(s.exited);
}

TEST(SpotlightZoneTest, EveryEighthOfATurn)
{
    RecordingSpotlight s;
    const KPTPoint c = s.Centre();
    const float r = s.HalfWidth() - s.Ring() / 2.0f;
    // Angles measured counter-clockwise from the right, screen y pointing down.
    const struct {
        double degrees;
        int32_t zone;
    } cases[] = {{10, 3}, {45, 4}, {90 - 10, 2}, {135, 5}, {180 - 10, 3},
                 {-170, 3}, {-135, 4}, {-80, 2}, {-45, 5}};
    for (const auto& k : cases) {
        const double a = k.degrees * std::acos(-1.0) / 180;
        s.UpdateHitZone({c.x + static_cast<float>(r * std::cos(a)), c.y - static_cast<float>(r * std::sin(a))});
        EXPECT_EQ(s.Zone(), k.zone) << k.degrees;
    }
    // Level with the centre or straight above it: the zone stays.
    s.UpdateHitZone({c.x + r * 0.7071f, c.y - r * 0.7071f});
    ASSERT_EQ(s.Zone(), 4);
    s.UpdateHitZone({c.x + r, c.y});
    EXPECT_EQ(s.Zone(), 4);
    s.UpdateHitZone({c.x, c.y - r});
    EXPECT_EQ(s.Zone(), 4);
    // Over the grey: the move zone.
    s.UpdateHitZone({10, 10});
    EXPECT_EQ(s.Zone(), 1);
    EXPECT_EQ(s.cursors.back(), 1);
}

TEST(SpotlightGeometryTest, StarPointsTopTipFirst)
{
    const auto points = KPTSpotlightToolCommon::StarPoints(0, 0, 100, 100);
    // The top tip: the middle column (cos(pi/2) is a hair above 0, and the corners truncate).
    EXPECT_EQ(points[0], (std::pair<int32_t, int32_t>{49, 0}));
    // Outer tips on the circle of radius 50, inner corners well inside it, alternating.
    for (int k = 0; k < 10; ++k) {
        const double dx = points[k].first - 50.0, dy = points[k].second - 50.0;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (k % 2 == 0) EXPECT_NEAR(d, 50, 1.5) << k;
        else EXPECT_NEAR(d, 19.1, 1.5) << k;
    }
    // Clockwise on the screen: the first inner corner lies up and right of the centre.
    EXPECT_GT(points[1].first, 50);
    EXPECT_LT(points[1].second, 50);
}

TEST(SpotlightDragTest, MoveFollowsThePointerInsideTheMonitor)
{
    RecordingSpotlight s;
    s.BeginMove(true, {100, 100});
    EXPECT_TRUE(s.captured);
    EXPECT_TRUE(s.confined);
    EXPECT_FLOAT_EQ(s.confine.left, 0);
    EXPECT_FLOAT_EQ(s.confine.top, 0);
    EXPECT_FLOAT_EQ(s.confine.right, 1060);
    EXPECT_FLOAT_EQ(s.confine.bottom, 640);
    s.MoveTo({150, 80});
    EXPECT_FLOAT_EQ(s.Centre().x, 1010);
    EXPECT_FLOAT_EQ(s.Centre().y, 520);
    s.MoveTo({2000, 2000}); // beyond the confinement the centre still stays on the monitor
    EXPECT_FLOAT_EQ(s.Centre().x, 1920);
    EXPECT_FLOAT_EQ(s.Centre().y, 1080);
    s.EndDrag();
    EXPECT_FALSE(s.captured);
    EXPECT_FALSE(s.confined);
    EXPECT_EQ(s.DragState(), KPT_DRAG_IDLE);
}

TEST(SpotlightDragTest, RingDragGrowsTheCircleUnderThePointer)
{
    RecordingSpotlight s;
    const KPTPoint c = s.Centre();
    const float r0 = s.HalfWidth() - 5.0f; // on the ring, to the right
    s.UpdateHitZone({c.x + r0, c.y + 1});
    s.BeginResize(true, {c.x + r0, c.y + 1});
    ASSERT_EQ(s.DragState(), KPT_DRAG_RESIZING);
    s.ResizeTo({c.x + r0 + 100, c.y + 1});
    // The ring stays under the pointer: the new outer half size is about the pointer distance.
    EXPECT_NEAR(s.HalfWidth() - 5.0, r0 + 100, 2);
    s.ResizeTo({c.x + 5000, c.y + 1});
    EXPECT_DOUBLE_EQ(s.SizeX(), 0.9);
    s.ResizeTo({c.x + 1, c.y + 1});
    EXPECT_DOUBLE_EQ(s.SizeX(), 0.1);
    s.EndDrag();
    EXPECT_FALSE(s.captured);
}

TEST(SpotlightDragTest, RectangleSidesAndShift)
{
    RecordingSpotlight s;
    s.SetShape(KPT_SHAPE_RECTANGLE);
    s.ApplySettings({{}, 50, 20, {}});
    s.UpdatePixelSize();
    const KPTPoint c = s.Centre();
    // Right side: only the width changes.
    s.BeginResize(true, {c.x + s.HalfWidth() - 5.0f, c.y + 10});
    s.ResizeTo({c.x + s.HalfWidth() + 100.0f, c.y + 30});
    EXPECT_GT(s.SizeX(), 0.5);
    EXPECT_DOUBLE_EQ(s.SizeY(), 0.2);
    s.EndDrag();

    // Shift on a corner keeps the proportions the drag started with.
    RecordingSpotlight t;
    t.SetShape(KPT_SHAPE_RECTANGLE);
    t.ApplySettings({{}, 40, 20, {}});
    t.UpdatePixelSize();
    t.shift = true;
    const KPTPoint tc = t.Centre();
    const KPTPoint corner{tc.x + t.HalfWidth() - 3.0f, tc.y + t.HalfHeight() - 3.0f};
    t.BeginResize(true, corner);
    t.ResizeTo({corner.x + 60, corner.y + 30});
    t.ResizeTo({corner.x + 120, corner.y + 60});
    EXPECT_GT(t.SizeX(), 0.4);
    EXPECT_NEAR(t.SizeX() / t.SizeY(), 2.0, 1e-9);
}

TEST(SpotlightDragTest, RingPressLevelWithTheCentreKeepsThatSide)
{
    // Pressed on a rectangle's right side exactly level with the centre: the drag has no
    // vertical ratio, and the height must stay what it was (not jump to a limit).
    RecordingSpotlight s;
    s.SetShape(KPT_SHAPE_RECTANGLE);
    s.ApplySettings({{}, 50, 20, {}});
    s.UpdatePixelSize();
    const KPTPoint c = s.Centre();
    const KPTPoint press{c.x + s.HalfWidth() - 3.0f, c.y};
    s.BeginResize(true, press);
    s.ResizeTo({press.x + 50, c.y + 40});
    EXPECT_DOUBLE_EQ(s.SizeY(), 0.2);
    EXPECT_GT(s.SizeX(), 0.5);
    EXPECT_LE(s.SizeX(), 0.9);
}

TEST(SpotlightDisplayTest, ChangeKeepsRelativeCentreAndFractions)
{
    RecordingSpotlight s;
    s.BeginMove(true, {960, 540});
    s.MoveTo({480, 270});
    s.ChangeMonitor(0, 0, 1280, 720);
    EXPECT_EQ(s.DragState(), KPT_DRAG_IDLE);
    EXPECT_FALSE(s.confined);
    EXPECT_FLOAT_EQ(s.Centre().x, 320);
    EXPECT_FLOAT_EQ(s.Centre().y, 180);
    EXPECT_DOUBLE_EQ(s.SizeX(), 0.3);
    EXPECT_EQ(s.HalfWidth(), 108u + 7u);
}

} // namespace
