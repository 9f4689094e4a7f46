// The writing pad of the real program from the staged install, with and without a window
// manager: a stroke whose moves come back to back (faster than the pad takes them) is drawn
// through every point, so an arch stays an arch instead of a line from its first point to its
// last; a word written on the pad is typed into the terminal that has the keyboard focus, which
// keeps it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

    // Starts the program in writing-pad mode and turns the pad on; the pad's window id, or "".
    std::string StartPad(std::unique_ptr<StagedProcess>& scribepad)
    {
        scribepad = std::make_unique<StagedProcess>(StagedDesktop::Stage("scribepad"), std::vector<std::string>{},
                                                    desktop->Environment());
        if (!WaitUntil([] { return !RunCommand("xdotool search --name '^Writing Pad$' 2>/dev/null").empty(); }, 60)) {
            ADD_FAILURE() << "the program did not start in writing-pad mode (no handwriting recognizer?)";
            return {};
        }
        StagedProcess toggle(StagedDesktop::Stage("scribepad"), {"<TOGGLE>"}, desktop->Environment());
        EXPECT_TRUE(toggle.Ended(30));
        std::string pad;
        WaitUntil([&] {
            pad = RunCommand("xdotool search --onlyvisible --name '^Writing Pad$' 2>/dev/null | head -1");
            return !pad.empty();
        }, 30);
        return pad.substr(0, pad.find('\n'));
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
    std::unique_ptr<StagedProcess> scribepad;
    const std::string pad = StartPad(scribepad);
    ASSERT_FALSE(pad.empty()) << "the pad did not show";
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

// "hi" written on the pad while an xterm has the keyboard focus: the xterm keeps the focus (the
// pad never takes it, with or without a window manager) and its program reads "hi " (the word and
// the space that ends it). The xterm is found by its WM_CLASS, the pad by its name.
TEST_F(WritingPadRoad, AWordWrittenOnThePadIsTypedIntoTheFocusedXterm)
{
    ASSERT_EQ(RunCommandStatus("command -v xterm"), 0) << "xterm is missing (scripts/deps installs it)";
    const std::string typed = desktop->Home() + "/typed";
    std::ofstream(typed).close();
    // The terminal's program reads each key as it comes (no line editing, no echo) into a file.
    const auto terminal = StartShownXClient(
        "xterm -name kavrapadtarget -geometry 60x8+100+100 -e sh -c 'stty -icanon -echo; exec cat >> " + typed + "'",
        desktop->Environment(),
        [] { return !RunCommand("xdotool search --onlyvisible --classname '^kavrapadtarget$' 2>/dev/null").empty(); });
    std::string xterm = RunCommand("xdotool search --onlyvisible --classname '^kavrapadtarget$' 2>/dev/null | head -1");
    xterm = xterm.substr(0, xterm.find('\n'));
    ASSERT_FALSE(xterm.empty()) << "the xterm did not show";
    const auto focused = [&] { return RunCommand("xdotool getwindowfocus 2>/dev/null") == xterm + "\n"; };
    RunCommand("xdotool windowfocus --sync " + xterm);
    ASSERT_TRUE(WaitUntil(focused, 10)) << "the xterm did not take the focus";

    std::unique_ptr<StagedProcess> scribepad;
    const std::string pad = StartPad(scribepad);
    ASSERT_FALSE(pad.empty()) << "the pad did not show";
    usleep(300 * 1000);
    EXPECT_TRUE(focused()) << "the pad took the focus";
    const XWindowPlace place = XWindowPlaceOf(pad);
    ASSERT_GT(place.height, 120);

    // "hi" as a hand writes it, 60 pixels high, on the baseline (35 pixels above the pad's bottom):
    // the h's stem, its arch, the i's stem and its dot, one stroke each, back to back in one
    // command (the pad reads a word once the pen has rested).
    const int x0 = place.x + 80, base = place.y + place.height - 35;
    std::vector<std::vector<std::pair<int, int>>> strokes(4);
    for (int i = 0; i <= 12; ++i) strokes[0].emplace_back(x0, base - 60 + 5 * i);
    for (int i = 0; i <= 16; ++i) {
        const double a = 3.14159265 * (1.0 - i / 16.0);
        strokes[1].emplace_back(x0 + 14 + static_cast<int>(std::lround(14 * std::cos(a))),
                                base - 22 - static_cast<int>(std::lround(14 * std::sin(a))));
    }
    for (int i = 1; i <= 6; ++i) strokes[1].emplace_back(x0 + 28, base - 22 + 22 * i / 6);
    for (int i = 0; i <= 8; ++i) strokes[2].emplace_back(x0 + 50, base - 36 + 36 * i / 8);
    strokes[3] = {{x0 + 50, base - 52}, {x0 + 51, base - 51}, {x0 + 51, base - 50}};
    std::string command = "xdotool";
    for (const auto& stroke : strokes) {
        command += " mousemove " + std::to_string(stroke[0].first) + " " + std::to_string(stroke[0].second) + " mousedown 1";
        for (size_t i = 1; i < stroke.size(); ++i)
            command += " mousemove " + std::to_string(stroke[i].first) + " " + std::to_string(stroke[i].second);
        command += " mouseup 1";
    }
    RunCommand(command);

    const auto read = [&] {
        std::ifstream in(typed, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(WaitUntil([&] { return read().size() >= 3; }, 15)) << "nothing was typed";
    usleep(300 * 1000);
    EXPECT_EQ(read(), "hi ");
    EXPECT_TRUE(focused()) << "the xterm lost the focus";

    // The pad's Backspace button, the first of its column at the right edge, types Backspace into
    // the xterm (which sends DEL or BS for it).
    RunCommand("xdotool mousemove " + std::to_string(place.x + place.width - 22) + " " + std::to_string(place.y + 41) +
               " click 1");
    EXPECT_TRUE(WaitUntil([&] { return read().size() > 3; }, 10)) << "the Backspace button typed nothing";
    const std::string after = read();
    EXPECT_TRUE(after == "hi \x7f" || after == "hi \b") << after;
    EXPECT_TRUE(focused()) << "the xterm lost the focus to the button";
}
