// The reveal blind's model on a 1920 x 1080 monitor: the first movement decides the axis, the
// blind stops at 90 %, and the buttons, bevel and arrows follow its moving edge.
#include <gtest/gtest.h>

#include <vector>

#include "KPTBlindToolCommon.h"

namespace {

class RecordingBlind final : public KPTBlindToolCommon {
public:
    RecordingBlind() { SetMonitor(0, 0, 1920, 1080); }
    bool ApplyOpacity(double opacity) override { applied.push_back(opacity); return true; }
    void Invalidate(const KPTIntRect*) override { ++invalidations; }
    void Update() override {}
    bool Layout(bool, int32_t, int32_t) override { ++layouts; return true; }
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    void SetCursorIndex(int32_t index) override { cursors.push_back(index); }
    void Exit() override { exited = true; }

    std::vector<double> applied;
    std::vector<int32_t> cursors;
    int invalidations = 0, layouts = 0;
    bool captured = false, exited = false;
};

TEST(BlindDragTest, FifthPixelDecides)
{
    const struct {
        KPTPoint step;
        int32_t direction;
    } cases[] = {{{4, 4}, KPT_BLIND_UNDECIDED}, {{-4, 0}, KPT_BLIND_UNDECIDED}, {{5, 0}, KPT_BLIND_RIGHT},
                 {{-5, 2}, KPT_BLIND_LEFT},     {{0, 5}, KPT_BLIND_DOWN},         {{1, -5}, KPT_BLIND_UP},
                 {{6, 6}, KPT_BLIND_DOWN},      {{-6, -6}, KPT_BLIND_UP}};
    for (const auto& c : cases) {
        RecordingBlind b;
        b.BeginDrag({500, 500});
        EXPECT_TRUE(b.captured);
        b.DragTo({500 + c.step.x, 500 + c.step.y});
        EXPECT_EQ(b.Direction(), c.direction) << c.step.x << "," << c.step.y;
        if (c.direction == KPT_BLIND_UNDECIDED) {
            EXPECT_EQ(b.layouts, 0);
        }
    }
}

TEST(BlindDragTest, SmallMovementsAddUpFromThePress)
{
    RecordingBlind b;
    b.BeginDrag({500, 500});
    for (int y = 501; y <= 504; ++y) b.DragTo({500, static_cast<float>(y)});
    EXPECT_EQ(b.Direction(), KPT_BLIND_UNDECIDED);
    EXPECT_EQ(b.OffsetY(), 0);
    b.DragTo({500, 505});
    EXPECT_EQ(b.Direction(), KPT_BLIND_DOWN);
    EXPECT_EQ(b.OffsetY(), 5);
    EXPECT_EQ(b.cursors.back(), 2);
}

TEST(BlindDragTest, StopsAtNinetyPercentAndClosesAgain)
{
    RecordingBlind b;
    b.BeginDrag({500, 10});
    b.DragTo({500, 20});
    b.DragTo({500, 1500});
    EXPECT_EQ(b.OffsetY(), 972);
    EXPECT_EQ(b.BlindRect(), (KPTIntRect{0, 972, 1920, 1080}));
    b.EndDrag();
    EXPECT_EQ(b.Direction(), KPT_BLIND_DOWN); // kept while open

    // Back past 0 stops at 0; the direction stays until the release.
    b.BeginDrag({500, 1000});
    b.DragTo({500, -500});
    EXPECT_EQ(b.OffsetY(), 0);
    EXPECT_EQ(b.Direction(), KPT_BLIND_DOWN);
    b.DragTo({400, -500});
    EXPECT_EQ(b.OffsetX(), 0);
    b.EndDrag();
    EXPECT_EQ(b.Direction(), KPT_BLIND_UNDECIDED);
    EXPECT_EQ(b.cursors.back(), 1);

    // The next drag decides again.
    b.BeginDrag({500, 500});
    b.DragTo({400, 500});
    EXPECT_EQ(b.Direction(), KPT_BLIND_LEFT);
    EXPECT_EQ(b.OffsetX(), -100);
}

TEST(BlindLayoutTest, ButtonsBevelAndArrowsFollowTheEdge)
{
    RecordingBlind b;
    const KPTBlindPictures pictures{21, 21, 21, 21, 40, 40, 40, 40, 40};
    auto spots = b.ButtonPositions(pictures);
    EXPECT_EQ(spots.exitX, 1920 - 25 - 21);
    EXPECT_EQ(spots.exitY, 25);
    EXPECT_EQ(spots.menuX, spots.exitX - 25);
    auto arrows = b.ArrowPositions(pictures);
    for (int i = 0; i < 4; ++i) EXPECT_GE(arrows.x[i], 0) << i;

    b.BeginDrag({500, 0});
    b.DragTo({500, 300});
    spots = b.ButtonPositions(pictures);
    EXPECT_EQ(spots.exitY, 300 + 37);
    EXPECT_EQ(spots.exitX + 21, 1920 - 25);
    const auto bevel = b.EdgeBevel();
    EXPECT_EQ(bevel.light, (KPTIntRect{0, 300, 1920, 303}));
    EXPECT_EQ(bevel.dark, (KPTIntRect{0, 309, 1920, 312}));
    arrows = b.ArrowPositions(pictures);
    EXPECT_EQ(arrows.x[0], -1);
    EXPECT_EQ(arrows.y[1], 312);
    EXPECT_EQ(arrows.x[2], -1);
    EXPECT_EQ(arrows.x[3], -1);
    // The step's dirty strip reaches from the old edge past the buttons below the new one.
    const KPTIntRect strip = b.DirtyStrip(0, 250, pictures);
    EXPECT_EQ(strip.top, 250);
    EXPECT_EQ(strip.bottom, 300 + 46 + 12);
}

TEST(BlindMenuTest, OpacityCommands)
{
    RecordingBlind b;
    EXPECT_EQ(b.CheckedOpacityItem(), 0);
    ASSERT_TRUE(b.OnCommand(202));
    EXPECT_EQ(b.Alpha(), 204);
    EXPECT_EQ(b.CheckedOpacityItem(), 2);
    EXPECT_FALSE(b.SetOpacity(-0.1));
    EXPECT_EQ(b.applied, std::vector<double>{0.8});
    b.OnCommand(100);
    EXPECT_TRUE(b.exited);
}

TEST(BlindDisplayTest, OffsetsFollowTheNewSize)
{
    RecordingBlind b;
    b.BeginDrag({0, 500});
    b.DragTo({-600, 500});
    b.EndDrag();
    b.ChangeMonitor(0, 0, 1280, 720);
    EXPECT_EQ(b.OffsetX(), -400);
    EXPECT_EQ(b.BlindRect(), (KPTIntRect{0, 0, 880, 720}));
}

} // namespace
