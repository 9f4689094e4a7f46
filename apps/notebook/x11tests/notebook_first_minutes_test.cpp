// A teacher's first minutes with the notebook, in one program run on an X display without a window
// manager, from the staged install with fresh user folders: the main tool bar's buttons show
// pictures and their texts as tool tips, the status bar lies on the screen, a text box takes
// typed text whole while the floating text bar shows its controls without empty space, and Save
// (Ctrl+S) writes a whole, dated package, after which Ctrl+Q ends the program with 0 at once and
// takes the tools palette along, leaving the system program; the file opens again.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;

struct Area {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right and bottom inclusive
    bool Valid() const { return right >= left && bottom >= top; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    void Add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

using Place = XWindowPlace;

// The colour most pixels of the area have.
uint32_t CommonColourOf(const XWindowShot& shot, const Area& area)
{
    std::map<uint32_t, int> counts;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) ++counts[shot.Pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// The bounding box of the pixels of the area that differ from `colour`.
Area OtherThan(const XWindowShot& shot, uint32_t colour, const Area& area)
{
    Area box;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            if (shot.Pixel(x, y) != colour) box.Add(x, y);
    return box;
}

void DragBox(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 20; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 20) + " " + std::to_string(y1 + (y2 - y1) * i / 20);
    RunCommand(command + " mouseup 1");
}

void ClickAt(int x, int y) { RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

// The first mapped window titled exactly `title`, or "".
std::string VisibleWindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The package's listing and its test (unzip -l, unzip -t).
std::string Listing(const std::string& path) { return RunCommand("unzip -l '" + path + "' 2>&1"); }

class NotebookFirstMinutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip"), 0)
            << "xdotool, xwd, xwininfo or unzip is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-minutes", 59000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }
    void TearDown() override { desktop.reset(); }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
};

} // namespace

TEST_F(NotebookFirstMinutes, PicturesTextBoxSaveAndQuit)
{
    const std::string path = home + "/documents/fractions.ink";
    const std::string typed = "Fractions 1/2 and 3/4";
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string id, palette;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook window";
    const Place frame = XWindowPlaceOf(id);
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = TakeXWindowShot(id, home)).Valid() && shot.Has(0x3573D7); }));

    // The main tool bar: the row below the menu bar. Its buttons are the runs of columns between
    // its separators and gaps that differ from the bar's background; each holds a picture.
    {
        SCOPED_TRACE("tool bar");
        constexpr uint32_t kLine = 0xB4B4B4;
        int top = 1;
        while (top < shot.Height() && shot.Pixel(2, top) != kLine) ++top;
        int bottom = top + 1;
        while (bottom < shot.Height() && shot.Pixel(2, bottom) != kLine) ++bottom;
        ASSERT_LT(bottom, 120) << "no tool bar below the menu bar";
        const Area bar{0, top + 1, shot.Width() - 1, bottom - 1};
        const uint32_t background = CommonColourOf(shot, bar);
        // Columns: 'S' a separator (one colour from top to bottom, not the background), '#' a
        // column with picture pixels, ' ' background only.
        std::string columns;
        for (int x = bar.left; x <= bar.right; ++x) {
            bool plain = true, uniform = true;
            for (int y = bar.top + 4; y <= bar.bottom - 4; ++y) {
                plain = plain && shot.Pixel(x, y) == background;
                uniform = uniform && shot.Pixel(x, y) == shot.Pixel(x, bar.top + 4);
            }
            columns += plain ? ' ' : uniform ? 'S' : '#';
        }
        // The groups between separators, each a list of pictures (runs of picture columns with
        // gaps narrower than 4 pixels inside).
        std::vector<std::vector<std::pair<int, int>>> groups(1);
        for (int x = 0; x < static_cast<int>(columns.size()); ++x) {
            if (columns[x] == 'S') {
                if (!groups.back().empty()) groups.emplace_back();
            } else if (columns[x] == '#') {
                auto& pictures = groups.back();
                if (!pictures.empty() && x - pictures.back().second < 4) pictures.back().second = x;
                else pictures.push_back({x, x});
            }
        }
        // New, Open, Save | Back, Next, New Page | Undo, Redo, Delete | Full Screen, Gallery.
        if (groups.back().empty()) groups.pop_back();
        std::vector<size_t> counts;
        for (const auto& g : groups) counts.push_back(g.size());
        EXPECT_EQ(counts, (std::vector<size_t>{3, 3, 3, 2})) << "columns: '" << columns << "'";
        for (const auto& g : groups)
            for (const auto& [from, to] : g) EXPECT_GE(to - from, 10) << "a picture too narrow at " << from;

        // Resting on Save shows its text as a tool tip.
        if (counts.size() == 4 && counts[0] == 3) {
            const int x = frame.x + (groups[0][2].first + groups[0][2].second) / 2, y = frame.y + (top + bottom) / 2;
            std::string tip;
            for (int attempt = 0; attempt < 3 && tip.empty(); ++attempt) {
                RunCommand("xdotool mousemove " + std::to_string(x - 3) + " " + std::to_string(y) + " sleep 0.1 mousemove " +
                           std::to_string(x) + " " + std::to_string(y));
                WaitUntil([&] { return !(tip = RunCommand("xdotool search --onlyvisible --class tooltips_class32 getwindowname %@ "
                                                          "2>/dev/null")).empty(); }, 10);
            }
            EXPECT_EQ(tip, "Save\n") << "no tool tip with the item's text";
            RunCommand("xdotool mousemove " + std::to_string(frame.x + frame.width / 2) + " " + std::to_string(frame.y + frame.height / 2));
        }

        // The status bar's pictures (the coloured pixels of its bottom strip) lie inside its
        // panes, whose lower edges show on the screen.
        const Area strip{shot.Width() / 2, shot.Height() - 30, shot.Width() - 1, shot.Height() - 1};
        Area coloured;
        for (int y = strip.top; y <= strip.bottom; ++y)
            for (int x = strip.left; x <= strip.right; ++x) {
                const uint32_t p = shot.Pixel(x, y);
                const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (std::max({r, g, b}) - std::min({r, g, b}) > 80) coloured.Add(x, y);
            }
        ASSERT_TRUE(coloured.Valid()) << "no status bar pictures";
        EXPECT_LE(coloured.bottom, shot.Height() - 3) << "the status bar's pictures reach the screen's lower edge";
        // The frame (with a window manager's frame around it) ends at the work area's lower edge.
        const Place outer = XFramePlaceOf(id), work = XWorkArea();
        EXPECT_EQ(outer.y + outer.height, work.y + work.height);
        const int middle = (coloured.left + coloured.right) / 2;
        int below = coloured.bottom + 1;
        while (below < shot.Height() && shot.Pixel(middle, below) == shot.Pixel(middle, coloured.bottom + 1)) ++below;
        EXPECT_LT(below, shot.Height()) << "no pane edge below the status bar's pictures";
    }

    // The text tool (the palette needs the interactive manager, which this install leaves out: a
    // command file chooses it), a box dragged on the page, a click into it and the text typed.
    const std::string commands = home + "/text.kos";
    std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" TOOL=\"TEXT\"/></COMMANDS>\n";
    ASSERT_TRUE(desktop->Start("kavracore", {commands})->Ended(30));
    usleep(500 * 1000);
    const int bx = frame.x + 200, by = frame.y + 300;
    DragBox(bx, by, bx + 160, by + 40);
    usleep(500 * 1000);
    ClickAt(bx + 20, by + 20);
    usleep(300 * 1000);
    RunCommand("xdotool type --delay 30 '" + typed + "'");

    // The floating text bar shows its controls without an empty half.
    {
        SCOPED_TRACE("text bar");
        std::string bar;
        ASSERT_TRUE(WaitUntil([&] { return !(bar = VisibleWindowOf("Text")).empty(); }, 10)) << "no text bar";
        // Read again until the bar has painted its controls and has its size (it is laid out
        // once more after it first shows).
        XWindowShot barShot;
        Area controls;
        WaitUntil([&] {
            if (!(barShot = TakeXWindowShot(bar, home)).Valid()) return false;
            const Area whole{0, 0, barShot.Width() - 1, barShot.Height() - 1};
            controls = OtherThan(barShot, CommonColourOf(barShot, whole), Area{2, 2, whole.right - 2, whole.bottom - 2});
            return controls.Valid() && controls.Width() * 10 >= barShot.Width() * 8 &&
                   controls.Height() * 10 >= barShot.Height() * 7;
        });
        ASSERT_TRUE(controls.Valid()) << "the text bar shows no controls";
        EXPECT_GE(controls.Width() * 10, barShot.Width() * 8) << controls.Width() << " of " << barShot.Width();
        EXPECT_GE(controls.Height() * 10, barShot.Height() * 7) << controls.Height() << " of " << barShot.Height();
    }

    // Save by Ctrl+S while the text is still edited, to a typed name, then Ctrl+Q at once: the
    // save runs on a worker with the window disabled, and the quit waits for its end.
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+s");
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); })) << "no save dialog";
    RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 10 '" + path + "'");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(WaitUntil([&] { return VisibleWindowOf("Save As").empty(); }, 10));
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+q");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(path); }, 20)) << "nothing saved";
    EXPECT_TRUE(notebook->Ended(10)) << "the notebook still runs 10 s after Ctrl+Q";
    if (notebook->Ended(8)) {
        EXPECT_EQ(notebook->ExitCode(), 0);
    } else {
        ADD_FAILURE() << "the notebook runs on after Ctrl+Q with its windows gone";
        kill(notebook->Pid(), SIGKILL);
        notebook->Ended(5);
    }

    // The tools palette this notebook started goes with it; the system program its bus client
    // started stays for the desktop's other programs.
    EXPECT_TRUE(WaitUntil([&] { return !desktop->Runs("kavra-tools"); }, 10)) << "the tools palette outlives the notebook";
    EXPECT_TRUE(desktop->Runs("kavracore")) << "the system program ended with the notebook";

    // The package: whole, dated today, and its objects hold the whole text.
    ASSERT_TRUE(fs::exists(path)) << "nothing saved";
    EXPECT_EQ(RunCommandStatus("unzip -tq '" + path + "' >/dev/null 2>&1"), 0) << "a broken package";
    char today[16];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    const std::string listing = Listing(path);
    EXPECT_NE(listing.find(today), std::string::npos) << listing;
    EXPECT_EQ(listing.find("1980"), std::string::npos) << listing;
    const std::string objects = RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null");
    const size_t rtf = objects.find("RTF=\"");
    ASSERT_NE(rtf, std::string::npos) << "no text object: " << objects.substr(0, 2000);
    const std::string entry = objects.substr(rtf + 5, objects.find('"', rtf + 5) - rtf - 5);
    // The text entry is RTF in UTF-16.
    const std::string text = RunCommand("unzip -p '" + path + "' '" + entry + "' 2>/dev/null | iconv -f UTF-16 -t UTF-8");
    EXPECT_NE(text.find(typed), std::string::npos) << text;

    // The file opens again with its page.
    auto again = desktop->Start("notebook", {path});
    std::string reopened;
    EXPECT_TRUE(WaitUntil([&] { return !(reopened = VisibleWindowOf("fractions[.a-z]* - Notebook")).empty(); }, 60))
        << "the saved file does not open";
    // The window shows before its open has ended on the worker: a Ctrl+Q pressed meanwhile
    // ends the program once the open has ended.
    ASSERT_FALSE(reopened.empty());
    RunCommand("timeout 20 xdotool windowfocus --sync " + reopened + " key ctrl+q");
    const bool ended = again->Ended(15);
    EXPECT_TRUE(ended) << "the reopened notebook still runs after Ctrl+Q";
    if (!ended) {
        kill(again->Pid(), SIGKILL);
        again->Ended(5);
    }
}
