// Every window of the suite that takes ink keeps every move of a stroke that comes in one burst
// while the program is stopped (every thread, the ink's too, as a busy machine stalls it): the
// writing pad, write anywhere, the desktop markup and the notebook page each draw the stroke, a
// wave of 600 moves, through every one of its points, within 2 pixels. A program that kept only
// the last moves of the burst draws a straight chord across the waves it lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "../../notebook/x11tests/NotebookScreen.h"
#include "../x11tests/StoredInputTool.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

constexpr int kMoves = 600;

// Where a program takes ink, in screen pixels, and the program to stop.
struct Surface {
    pid_t pid = 0;
    int left = 0, top = 0, width = 0, height = 0;
};

struct Row {
    const char* name;
    // Starts the program on `desktop` with its pen ready and says where it takes ink; `programs`
    // keeps what it started.
    std::function<void(StagedDesktop& desktop, std::vector<std::unique_ptr<StagedProcess>>& programs, Surface& s)> start;
};

std::string RootId()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_disconnect(c);
    char id[24];
    std::snprintf(id, sizeof id, "0x%x", root);
    return id;
}

// Whether any pixel within 2 pixels of (x, y) differs between the two pictures.
bool ChangedNear(const XWindowShot& before, const XWindowShot& after, int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (before.Pixel(x + dx, y + dy) != after.Pixel(x + dx, y + dy)) return true;
    return false;
}

// A drag by xdotool from (x1, y1) to (x2, y2) in eight steps.
void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 8; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 8) + " " + std::to_string(y1 + (y2 - y1) * i / 8);
    RunCommand(command + " mouseup 1");
}

// Drags at (x, y) until ink shows there: the program takes ink (its tool, or its grab, is ready).
bool DragUntilInk(StagedDesktop& desktop, int x, int y)
{
    const std::string root = RootId();
    for (int attempt = 0; attempt < 10; ++attempt) {
        const XWindowShot before = TakeXWindowShot(root, desktop.Home());
        Drag(x, y, x + 60, y);
        if (WaitUntil([&] { return ChangedNear(before, TakeXWindowShot(root, desktop.Home()), x + 30, y); }, 2))
            return true;
    }
    return false;
}

// A red pen (it shows on a dark desktop too), chosen by a command file handed to the system
// program; drags at (x, y) until ink shows there (the tool reaches the program over the bus).
bool ChoosePenAndInk(StagedDesktop& desktop, int x, int y)
{
    const std::string commands = desktop.Home() + "/pen.kos";
    std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" TOOL=\"PEN\" LINE_COLOR=\"FFFF0000\" "
                               "LINE_WIDTH=\"4\"/></COMMANDS>\n";
    StagedProcess pen(StagedDesktop::Stage("kavracore"), {commands}, desktop.Environment());
    return pen.Ended(30) && DragUntilInk(desktop, x, y);
}

// The text tools in the stored mode (1 write anywhere, 2 the writing pad), turned on.
void StartTextTools(StagedDesktop& desktop, std::vector<std::unique_ptr<StagedProcess>>& programs, uint32_t mode,
                    const std::string& shownTitle)
{
    StoreInputTool(desktop, mode);
    programs.push_back(desktop.Start("scribepad"));
    ASSERT_TRUE(WaitUntil([&] { return !RunCommand("xdotool search --name '" + shownTitle + "' 2>/dev/null").empty(); }, 60))
        << "the text tools did not start (no handwriting recognizer?)";
    StagedProcess toggle(StagedDesktop::Stage("scribepad"), {"<TOGGLE>"}, desktop.Environment());
    ASSERT_TRUE(toggle.Ended(30));
}

const Row kRows[] = {
    {"writing pad",
     [](StagedDesktop& desktop, std::vector<std::unique_ptr<StagedProcess>>& programs, Surface& s) {
         StartTextTools(desktop, programs, 2, "^Writing Pad$");
         std::string pad;
         ASSERT_TRUE(WaitUntil([&] {
             pad = RunCommand("xdotool search --onlyvisible --name '^Writing Pad$' 2>/dev/null | head -1");
             return !pad.empty();
         }, 30)) << "the pad did not show";
         const XWindowPlace place = XWindowPlaceOf(pad.substr(0, pad.find('\n')));
         // Left of the pad's column of keys, above its baseline.
         s = {programs.back()->Pid(), place.x + 10, place.y + 10, place.width - 90, place.height - 55};
     }},
    {"write anywhere",
     [](StagedDesktop& desktop, std::vector<std::unique_ptr<StagedProcess>>& programs, Surface& s) {
         StartTextTools(desktop, programs, 1, "Write Anywhere");
         ASSERT_TRUE(WaitUntil([] { return !RunCommand("xdotool search --name 'Write Anywhere.*on' 2>/dev/null").empty(); }, 30));
         // A first line shows that the grab takes the pen.
         ASSERT_TRUE(DragUntilInk(desktop, 200, 150)) << "writing leaves no ink";
         s = {programs.back()->Pid(), 200, 300, 700, 200};
     }},
    {"desktop markup",
     [](StagedDesktop& desktop, std::vector<std::unique_ptr<StagedProcess>>& programs, Surface& s) {
         programs.push_back(desktop.Start("markup"));
         ASSERT_TRUE(WaitUntil([] { return !XWindowIdOf("Screen Markup").empty(); }, 60)) << "no markup window";
         ASSERT_TRUE(ChoosePenAndInk(desktop, 200, 150)) << "the markup's pen leaves no ink";
         s = {programs.back()->Pid(), 200, 300, 700, 200};
     }},
    {"notebook page",
     [](StagedDesktop& desktop, std::vector<std::unique_ptr<StagedProcess>>& programs, Surface& s) {
         programs.push_back(desktop.Start("notebook"));
         std::string id;
         ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60))
             << "no notebook window";
         ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
         XWindowShot shot;
         ASSERT_TRUE(WaitUntil([&] { return notebook_screen::PageOf(shot = TakeXWindowShot(id, desktop.Home())).Valid(); }));
         const notebook_screen::ShotBox page = notebook_screen::PageOf(shot);
         const XWindowPlace origin = XWindowPlaceOf(id);
         int left = origin.x + page.left, right = origin.x + page.right;
         const int top = origin.y + page.top;
         // The first notebook starts the tools palette, which stands above the page (without a
         // window manager at the screen's left edge, over the page's left part): a press there
         // is the palette's. The stroke keeps to the wider part of the page beside it. A staged
         // install without the palette's program shows none: the page is then taken whole.
         std::string tools;
         WaitUntil([&] {
             tools = RunCommand("xdotool search --onlyvisible --name '^Tools$' 2>/dev/null | head -1");
             return !tools.empty();
         }, 30);
         const XWindowPlace palette =
             tools.empty() ? XWindowPlace{} : XFramePlaceOf(tools.substr(0, tools.find('\n')));
         if (palette.width > 0 && palette.x < right && palette.x + palette.width > left) {
             if (palette.x - left >= right - (palette.x + palette.width))
                 right = palette.x;
             else
                 left = palette.x + palette.width;
         }
         ASSERT_TRUE(ChoosePenAndInk(desktop, left + 20, top + 20)) << "the notebook's pen leaves no ink";
         s = {programs.back()->Pid(), left + 20, top + 60, right - left - 40, page.bottom - page.top - 80};
     }},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class InkBurst : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(InkBurst, AStrokeOf600MovesInOneBurstWhileTheProgramIsStoppedKeepsEveryPoint)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd"), 0) << "xdotool or xwd is missing";
    StagedDesktop desktop("ink-burst", 58900);
    ASSERT_TRUE(desktop.Ok());
    std::vector<std::unique_ptr<StagedProcess>> programs;
    Surface s;
    GetParam().start(desktop, programs, s);
    if (HasFatalFailure()) return;
    ASSERT_GT(s.width, 300);
    ASSERT_GT(s.height, 60);

    // A wave across the surface: twelve periods, its height as the surface allows (up to 80).
    const double amplitude = std::min(40.0, s.height / 2.0 - 5);
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= kMoves; ++i)
        points.emplace_back(s.left + 5 + static_cast<int>(std::lround(i * (s.width - 10.0) / kMoves)),
                            s.top + s.height / 2 +
                                static_cast<int>(std::lround(amplitude * std::sin(i * 2 * 3.14159265 / 50))));
    const std::string root = RootId();
    const XWindowShot before = TakeXWindowShot(root, desktop.Home());
    ASSERT_TRUE(before.Valid());

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t screenRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto move = [&](int x, int y) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screenRoot, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
    };
    const auto sync = [&] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    move(points[0].first, points[0].second);
    sync();
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    // A window manager that takes the press first (to focus or raise the window) holds the pointer
    // still until it hands the press on, and the server merges the moves that come meanwhile: the
    // burst starts once the pointer has followed the stroke's first move.
    move(points[1].first, points[1].second);
    sync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, screenRoot), nullptr);
        const bool there = pointer != nullptr && pointer->root_x == points[1].first && pointer->root_y == points[1].second;
        std::free(pointer);
        if (there || std::chrono::steady_clock::now() > deadline) break;
        usleep(2000);
    }
    ASSERT_EQ(kill(s.pid, SIGSTOP), 0);
    for (int i = 2; i <= kMoves; ++i) move(points[i].first, points[i].second);
    sync();
    ASSERT_EQ(kill(s.pid, SIGCONT), 0);

    // With the pen still down, the stroke shows once it has reached its last point. Meanwhile the
    // pen goes on moving there, 6 pixels up and down (a pen held still is a held press to write
    // anywhere, which gives the stroke back to the program under it).
    std::atomic<bool> looked{false};
    std::thread tremble([&] {
        xcb_connection_t* t = xcb_connect(nullptr, nullptr);
        for (int i = 0; !looked && xcb_connection_has_error(t) == 0; ++i) {
            xcb_test_fake_input(t, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screenRoot,
                                static_cast<int16_t>(points[kMoves].first),
                                static_cast<int16_t>(points[kMoves].second + 6 * (i % 2)), 0);
            xcb_flush(t);
            usleep(50 * 1000);
        }
        xcb_disconnect(t);
    });
    XWindowShot after;
    const bool reached = WaitUntil([&] {
        after = TakeXWindowShot(root, desktop.Home());
        return ChangedNear(before, after, points[kMoves].first, points[kMoves].second);
    }, 20);
    looked = true;
    tremble.join();
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    xcb_disconnect(c);
    ASSERT_TRUE(reached) << "the stroke did not reach its last point";
    std::vector<int> missed;
    for (int i = 0; i <= kMoves; ++i)
        if (!ChangedNear(before, after, points[i].first, points[i].second)) missed.push_back(i);
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << kMoves + 1 << " points without ink, the first at move "
                                << missed.front();
}

INSTANTIATE_TEST_SUITE_P(Windows, InkBurst, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (*p != ' ') name += *p;
                             return name;
                         });
