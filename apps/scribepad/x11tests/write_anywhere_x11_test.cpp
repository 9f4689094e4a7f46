// Write anywhere with the real program from the staged install and its handwriting recognizer,
// on a display without a window manager: a test client plays the program being written into
// (it is the _NET_ACTIVE_WINDOW and has the focus, and logs its keys and clicks). Writing over it
// shows blue ink that is gone once the phrase ends and the recognized text arrives as its keys;
// a right-to-left line is BackSpace; a click reaches the client at the press point and leaves no
// ink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>
#include <xcb/xcb.h>

#include <fstream>
#include <iterator>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "LoggingClient.h"
#include "StoredInputTool.h"

namespace {

// "key <keysym>" for a key press (the first keysym of its keycode), and the clicks.
std::string DescribeKeysAndClicks(xcb_connection_t* c, const xcb_generic_event_t* e)
{
    if ((e->response_type & 0x7F) != XCB_KEY_PRESS) return DescribePointer(c, e);
    const xcb_keycode_t code = reinterpret_cast<const xcb_key_press_event_t*>(e)->detail;
    auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr);
    xcb_keysym_t sym = 0;
    if (map != nullptr && xcb_get_keyboard_mapping_keysyms_length(map) > 0) sym = xcb_get_keyboard_mapping_keysyms(map)[0];
    std::free(map);
    char text[16];
    std::snprintf(text, sizeof text, "key %x", sym);
    return text;
}

// The text that the logged key presses type: each "key <keysym>" of a Latin-1 keysym as its
// character, anything else as '?'.
std::string TypedText(const std::vector<std::string>& events)
{
    std::string text;
    for (const std::string& entry : events) {
        unsigned keysym = 0;
        text += std::sscanf(entry.c_str(), "key %x", &keysym) == 1 && keysym >= 0x20 && keysym < 0x7F
                    ? static_cast<char>(keysym)
                    : '?';
    }
    return text;
}

// xdotool's steps of a stroke through `points`: the left button goes down at the first and stays
// down.
std::string PenDownThrough(const std::vector<std::pair<int, int>>& points)
{
    std::string steps = " mousemove " + std::to_string(points[0].first) + " " + std::to_string(points[0].second) +
                        " mousedown 1";
    for (size_t i = 1; i < points.size(); ++i)
        steps += " mousemove " + std::to_string(points[i].first) + " " + std::to_string(points[i].second);
    return steps;
}

// A straight line in twelve steps.
std::vector<std::pair<int, int>> LinePoints(int x0, int y0, int x1, int y1)
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 12; ++i) points.emplace_back(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12);
    return points;
}

// The client at (100, 100), 500 x 300, the active window with the focus, as a window manager
// would make it.
class TargetClient : public LoggingClient {
public:
    TargetClient()
        : LoggingClient(100, 100, 500, 300,
                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                        DescribeKeysAndClicks)
    {
        if (window == 0) return;
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        if (atom != nullptr)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &window);
        std::free(atom);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        Sync();
    }
    bool Focused()
    {
        auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool focused = focus != nullptr && focus->focus == window;
        std::free(focus);
        return focused;
    }
};

class WriteAnywhereRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd"), 0) << "xdotool or xwd is missing";
        desktop = std::make_unique<StagedDesktop>("scribepad-anywhere", 58700);
        ASSERT_TRUE(desktop->Ok());
        // The stored mode: write anywhere.
        StoreInputTool(*desktop, 1);
    }
    void TearDown() override { desktop.reset(); }

    // Blue pixels of the ink on the screen now.
    int InkPixels()
    {
        char id[24];
        std::snprintf(id, sizeof id, "0x%x", target.root);
        return TakeXWindowShot(id, desktop->Home()).Count(0x0000FF);
    }

    std::unique_ptr<StagedDesktop> desktop;
    TargetClient target;
};

} // namespace

TEST_F(WriteAnywhereRoad, InkShowsWhileWritingThenTheTextIsTypedIntoTheFocusedProgram)
{
    ASSERT_NE(target.window, 0u);
    StagedProcess scribepad(StagedDesktop::Stage("scribepad"), {}, desktop->Environment());
    ASSERT_TRUE(WaitUntil([] { return !RunCommand("xdotool search --name 'Write Anywhere' 2>/dev/null").empty(); }, 60))
        << "the program did not start in write-anywhere mode (no handwriting recognizer?)";
    StagedProcess toggle(StagedDesktop::Stage("scribepad"), {"<TOGGLE>"}, desktop->Environment());
    ASSERT_TRUE(toggle.Ended(30));
    ASSERT_TRUE(WaitUntil([] { return !RunCommand("xdotool search --name 'Write Anywhere.*on' 2>/dev/null").empty(); }, 30));
    usleep(300 * 1000);
    EXPECT_EQ(InkPixels(), 0);

    // A printed F over the client, three strokes: the recognizer reads "F", and a space ends
    // the word. They are written by one command, as a hand writes them (a loaded machine can
    // take longer than the word's pause to start another), and the pen stays down at the end of
    // the last while the ink is looked at, so that the word cannot end before.
    RunCommand("xdotool" + PenDownThrough(LinePoints(200, 150, 200, 250)) + " mouseup 1 sleep 0.1" +
               PenDownThrough(LinePoints(200, 150, 250, 150)) + " mouseup 1 sleep 0.1" +
               PenDownThrough(LinePoints(200, 200, 240, 200)));
    EXPECT_GT(InkPixels(), 100);
    EXPECT_TRUE(target.Events().empty()) << "writing reached the client: " << target.Events().front();
    RunCommand("xdotool mouseup 1");
    EXPECT_TRUE(WaitUntil([&] { return target.Events().size() >= 2; }, 5)) << "nothing was typed";
    EXPECT_EQ(InkPixels(), 0);
    EXPECT_EQ(TypedText(target.Events()), "F ");
    EXPECT_TRUE(target.Focused());

    // A right-to-left line is BackSpace.
    usleep(200 * 1000);
    target.Clear();
    RunCommand("xdotool mousemove 500 300 mousedown 1 mousemove 460 300 mousemove 420 300 mousemove 380 300 mouseup 1");
    EXPECT_TRUE(WaitUntil([&] { return !target.Events().empty(); }, 5));
    EXPECT_EQ(target.Events(), std::vector<std::string>{"key ff08"});

    // A click reaches the client at the press point and leaves no ink.
    usleep(200 * 1000);
    target.Clear();
    RunCommand("xdotool mousemove 300 250 click 1");
    EXPECT_TRUE(WaitUntil([&] { return target.Events().size() >= 2; }, 5));
    EXPECT_EQ(target.Events(), (std::vector<std::string>{"press 200,150", "release 200,150"}));
    EXPECT_EQ(InkPixels(), 0);
}

namespace {

// The owner of the PRIMARY selection (what a drag over a terminal's text selects), 0 for none.
xcb_window_t PrimaryOwner()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return 0;
    }
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : 0;
    std::free(reply);
    xcb_disconnect(c);
    return owner;
}

} // namespace

// The text tools stopped (SIGSTOP) for a second in the middle of the F's first stroke over an
// xterm showing lines of text, while the pen goes on to the stroke's end, then continued: the
// moves they read late are timed as they were made, so the stroke stays ink (it was never held
// still), the word is typed into the xterm, and the xterm gets no press or drag: nothing of its
// text is selected.
TEST(WriteAnywhereStalled, AStrokeWrittenWhileTheToolsAreStoppedIsInkAndTyped)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xterm"), 0) << "xdotool or xterm is missing";
    StagedDesktop desktop("scribepad-stalled", 58720);
    ASSERT_TRUE(desktop.Ok());
    StoreInputTool(desktop, 1);
    const std::string typed = desktop.Home() + "/typed";
    std::ofstream(typed).close();
    const auto terminal = StartShownXClient(
        "xterm -name kavrastalltarget -geometry 60x16+100+100 -e sh -c 'seq 1 15; stty -icanon -echo; exec cat >> " +
            typed + "'",
        desktop.Environment(),
        [] { return !RunCommand("xdotool search --onlyvisible --classname '^kavrastalltarget$' 2>/dev/null").empty(); });
    std::string xterm = RunCommand("xdotool search --onlyvisible --classname '^kavrastalltarget$' 2>/dev/null | head -1");
    xterm = xterm.substr(0, xterm.find('\n'));
    ASSERT_FALSE(xterm.empty()) << "the xterm did not show";
    RunCommand("xdotool windowactivate --sync " + xterm + " 2>/dev/null || xdotool windowfocus --sync " + xterm);
    ASSERT_TRUE(WaitUntil([&] { return RunCommand("xdotool getwindowfocus 2>/dev/null") == xterm + "\n"; }, 10))
        << "the xterm did not take the focus";
    ASSERT_EQ(PrimaryOwner(), 0u) << "something is selected before the test";

    StagedProcess scribepad(StagedDesktop::Stage("scribepad"), {}, desktop.Environment());
    ASSERT_TRUE(WaitUntil([] { return !RunCommand("xdotool search --name 'Write Anywhere' 2>/dev/null").empty(); }, 60))
        << "the program did not start in write-anywhere mode (no handwriting recognizer?)";
    StagedProcess toggle(StagedDesktop::Stage("scribepad"), {"<TOGGLE>"}, desktop.Environment());
    ASSERT_TRUE(toggle.Ended(30));
    ASSERT_TRUE(WaitUntil([] { return !RunCommand("xdotool search --name 'Write Anywhere.*on' 2>/dev/null").empty(); }, 30));

    // The F's stem at a hand's pace, a pixel each 20 ms: a quarter of the way down the program
    // stops, the pen goes on while it is stopped, and it continues a second later with the pen
    // still down and moving.
    std::string stem = "xdotool mousemove 200 150 mousedown 1";
    for (int y = 151; y <= 250; ++y) stem += " sleep 0.02 mousemove 200 " + std::to_string(y);
    StagedProcess writer("/bin/sh", {"-c", stem}, desktop.Environment());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto pointerY = [&] {
        auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const int y = pointer != nullptr && (pointer->mask & XCB_BUTTON_MASK_1) != 0 ? pointer->root_y : 0;
        std::free(pointer);
        return y;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pointerY() < 175 && std::chrono::steady_clock::now() < deadline) usleep(2000);
    xcb_disconnect(c);
    ASSERT_EQ(kill(scribepad.Pid(), SIGSTOP), 0);
    usleep(1000 * 1000);
    ASSERT_EQ(kill(scribepad.Pid(), SIGCONT), 0);
    ASSERT_TRUE(writer.Ended(30));
    // The top bar and the middle bar, as a hand goes on writing.
    RunCommand("xdotool mouseup 1 sleep 0.1" + PenDownThrough(LinePoints(200, 150, 250, 150)) + " mouseup 1 sleep 0.1" +
               PenDownThrough(LinePoints(200, 200, 240, 200)) + " mouseup 1");
    const auto read = [&] {
        std::ifstream in(typed, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(WaitUntil([&] { return read().size() >= 2; }, 15)) << "nothing was typed";
    EXPECT_EQ(read(), "F ");
    EXPECT_EQ(PrimaryOwner(), 0u) << "the xterm got a drag: its text is selected";
}
