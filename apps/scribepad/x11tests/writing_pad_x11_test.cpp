// The writing pad of the real program from the staged install, on a display without a window
// manager: a stroke whose moves come back to back (faster than the pad takes them) is drawn
// through every point, so an arch stays an arch instead of a line from its first point to its
// last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"
#include "StoredInputTool.h"

namespace {

class WritingPadRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo"), 0);
        desktop = std::make_unique<StagedDesktop>("scribepad-pad", 58800);
        ASSERT_TRUE(desktop->Ok());
        // The stored mode: the writing pad.
        StoreInputTool(*desktop, 2);
    }
    void TearDown() override
    {
        RunCommand("xdotool mouseup 1");
        desktop.reset();
    }

    std::unique_ptr<StagedDesktop> desktop;
};

bool IsInk(uint32_t pixel) { return pixel != 0xFFFFFFFF && (pixel >> 16) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60; }

// Whether ink lies within 3 pixels of (x, y).
bool InkNear(const XWindowShot& shot, int x, int y)
{
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (IsInk(shot.Pixel(x + dx, y + dy))) return true;
    return false;
}

} // namespace

TEST_F(WritingPadRoad, AFastStrokeIsDrawnThroughEveryPoint)
{
    StagedProcess scribepad(StagedDesktop::Stage("scribepad"), {}, desktop->Environment());
    ASSERT_TRUE(WaitUntil([] { return !RunCommand("xdotool search --name '^Writing Pad$' 2>/dev/null").empty(); }, 60))
        << "the program did not start in writing-pad mode (no handwriting recognizer?)";
    StagedProcess toggle(StagedDesktop::Stage("scribepad"), {"<TOGGLE>"}, desktop->Environment());
    ASSERT_TRUE(toggle.Ended(30));
    std::string pad;
    ASSERT_TRUE(WaitUntil([&] {
        pad = RunCommand("xdotool search --onlyvisible --name '^Writing Pad$' 2>/dev/null | head -1");
        return !pad.empty();
    }, 30)) << "the pad did not show";
    pad = pad.substr(0, pad.find('\n'));
    usleep(300 * 1000);
    const std::string info = RunCommand("xwininfo -id " + pad);
    const int left = XInfoNumber(info, "Absolute upper-left X:"), top = XInfoNumber(info, "Absolute upper-left Y:");
    const int height = XInfoNumber(info, "Height:");
    ASSERT_GT(height, 120);

    // An arch 80 pixels wide and 48 high over the baseline: the press, then sixteen moves sent to
    // the server in one go.
    const int x0 = left + 60, y0 = top + height - 45;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t screenRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto move = [&](int x, int y) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screenRoot, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
    };
    move(x0, y0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (int i = 1; i <= 16; ++i) move(x0 + 5 * i, y0 - (64 - (i - 8) * (i - 8)) * 3 / 4);
    xcb_flush(c);
    // While the button is down the stroke being drawn shows, once it has reached its last point.
    std::string root = RunCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    root = root.substr(0, root.find('\n'));
    XWindowShot shot;
    EXPECT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(root, desktop->Home());
        return InkNear(shot, x0 + 80, y0);
    }, 10)) << "no stroke drawn";
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    xcb_disconnect(c);
    ASSERT_TRUE(shot.Valid());
    EXPECT_TRUE(InkNear(shot, x0 + 40, y0 - 48)) << "no ink at the arch's top";
    EXPECT_TRUE(InkNear(shot, x0 + 20, y0 - 36)) << "no ink on the arch's left side";
    EXPECT_FALSE(InkNear(shot, x0 + 40, y0 - 3)) << "a straight line from the first point to the last";
}
