// The teacher's road on an X display, with the staged install and fresh user folders: the notebook
// starts (its bus client starts the system program, the notebook the tools stand-in), a command
// file chooses the pen, a drag with xdotool leaves ink, a page is added from the menu, Save asks
// for a name in the file dialog (Ctrl+S), Exit ends the program with 0, and a second notebook opens
// the file through the Open dialog (Ctrl+O) and shows the same page.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "NotebookScreen.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;
using namespace notebook_screen;


void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 40; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 40) + " " + std::to_string(y1 + (y2 - y1) * i / 40);
    command += " mouseup 1";
    RunCommand(command);
}

// Whether the picture is dark along the drag from (x1, y1) to (x2, y2) (picture coordinates).
bool InkAlong(const XWindowShot& shot, int x1, int y1, int x2, int y2)
{
    if (!shot.Valid()) return false;
    for (int i = 4; i < 40; i += 6) {
        const int x = x1 + (x2 - x1) * i / 40, y = y1 + (y2 - y1) * i / 40;
        bool dark = false;
        for (int dy = -2; dy <= 2 && !dark; ++dy)
            for (int dx = -2; dx <= 2 && !dark; ++dx) dark = ((shot.Pixel(x + dx, y + dy) >> 8) & 0xFF) < 0x60;
        if (!dark) return false;
    }
    return true;
}

// Presses a hot key (xdotool's key names) in the window `id`, which gets the keyboard first.
void HotKey(const std::string& id, const std::string& keys)
{
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key " + keys);
}

// A mapped window whose title is `title` exactly, or "".
std::string ShownWindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The first items of the Insert and View menus, the Tools menu's title and its second item.
constexpr int kInsertMenu = 120, kInsertNewPage = 31, kViewMenu = 80,
              kViewPreviousPage = 31, kToolsMenu = 256, kToolsSettings = 52;

// The text of the package entry `entry` (unzip -p).
std::string Entry(const std::string& package, const std::string& entry)
{
    return RunCommand("unzip -p '" + package + "' '" + entry + "' 2>/dev/null");
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class NotebookRoad : public ::testing::Test {
protected:
    // The started notebook's untitled window (its id in `id`), once its splash has gone.
    void WaitForTheUntitledWindow(std::string& id)
    {
        ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60))
            << "no notebook window";
        ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
    }
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip"), 0)
            << "xdotool, xwd, xwininfo or unzip is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-road", 53000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        environment = desktop->Environment();
    }
    // The system program the notebook started ends by its own command file.
    void TearDown() override { desktop.reset(); }
    std::unique_ptr<StagedProcess> Notebook() { return desktop->Start("notebook"); }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(NotebookRoad, DrawSaveExitAndReopen)
{
    const std::string path = home + "/documents/road.ink";
    std::vector<uint32_t> before;
    ShotBox page;
    auto first = Notebook();
    {
        auto& notebook = first;
        ASSERT_TRUE(notebook->Started());
        std::string id;
        ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60))
            << "no notebook window";
        // The first notebook starts the tools palette.
        EXPECT_TRUE(WaitUntil([&] { return desktop->Runs("kavra-tools"); }));
        // Its splash stands over the page for the first seconds.
        ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
        XWindowShot shot;
        ASSERT_TRUE(WaitUntil([&] {
            shot = TakeXWindowShot(id, home);
            return shot.Valid() && PageOf(shot).Valid() && shot.Has(0x3573D7);
        }));
        // The frame covers the work area; the view sits in its strips and line; the side panel.
        const XWindowPlace origin = XWindowPlaceOf(id);
        const XWindowPlace outer = XFramePlaceOf(id), work = XWorkArea();
        EXPECT_EQ(outer.x, work.x);
        EXPECT_EQ(outer.y, work.y);
        EXPECT_EQ(outer.width, work.width);
        EXPECT_EQ(outer.height, work.height);
        page = PageOf(shot);
        const ShotBox desk = DeskOf(shot);
        EXPECT_EQ(shot.Pixel(desk.left - 1, desk.top + 20), 0xA7BAE4u);
        EXPECT_EQ(shot.Pixel(desk.left - 2, desk.top + 20), 0xD4DEF4u);
        EXPECT_EQ(shot.Pixel(desk.left - 3, desk.top + 20), 0xD4DEF4u);
        EXPECT_TRUE(shot.Has(0x000080));

        // The pen, chosen by a command file handed to the system program.
        const std::string commands = home + "/pen.kos";
        std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" TOOL=\"PEN\"/></COMMANDS>\n";
        StagedProcess pen(std::string(KAVRA_STAGE_DIR) + "/kavracore", {commands}, environment);
        ASSERT_TRUE(pen.Ended(30));

        const int x1 = page.left + (page.right - page.left) / 4, y1 = page.top + (page.bottom - page.top) / 3;
        const int x2 = page.left + (page.right - page.left) * 3 / 5, y2 = page.top + (page.bottom - page.top) / 2;
        // The tool reaches the notebook over the bus: drag again until the ink shows.
        bool inked = false;
        for (int attempt = 0; attempt < 10 && !inked; ++attempt) {
            Drag(origin.x + x1, origin.y + y1, origin.x + x2, origin.y + y2);
            inked = WaitUntil([&] { return InkAlong(shot = TakeXWindowShot(id, home), x1, y1, x2, y2); }, 2);
        }
        ASSERT_TRUE(inked) << "no ink along the drag";
        ASSERT_TRUE(WaitUntil([&] { return !XWindowIdOf("Untitled\\* - Notebook").empty(); })) << "no '*' in the title";

        // A page is added from the menu, then page 1 is shown again for the save.
        MenuItem(origin, kInsertMenu, kInsertMenu + 30, kInsertNewPage);
        WaitUntil([&] { return !PageOf(shot = TakeXWindowShot(id, home)).Valid() || !InkAlong(shot, x1, y1, x2, y2); }, 5);
        MenuItem(origin, kViewMenu, kViewMenu + 40, kViewPreviousPage);
        ASSERT_TRUE(WaitUntil([&] { return InkAlong(shot = TakeXWindowShot(id, home), x1, y1, x2, y2); }));
        before = PixelsOf(shot, page);

        // Save by its hot key: the file dialog asks for the name, typed.
        HotKey(id, "ctrl+s");
        std::string dialog;
        ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); })) << "no save dialog";
        ASSERT_TRUE(WaitUntil([&] { return XWindowViewable(dialog); })) << "the dialog does not show";
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
        RunCommand("xdotool key Return");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(path); })) << "not saved";
        std::string titled;
        EXPECT_TRUE(WaitUntil([&] { return !(titled = XWindowIdOf("road[.a-z]* - Notebook")).empty(); }))
            << "the title does not name the file";

        // Exit closes the frame and ends the program with 0.
        ASSERT_TRUE(ExitByMenu(origin, *notebook)) << "the notebook does not end after Exit";
        EXPECT_EQ(notebook->ExitCode(), 0);
        EXPECT_TRUE(XWindowIdOf("road[.a-z]* - Notebook").empty()) << "the frame stays";
    }

    // The file: two pages, the first with one ink stroke of width 4.
    const std::string objects = Entry(path, "objects.xml");
    EXPECT_EQ(Count(objects, "<PAGE"), 2u);
    const size_t ink = objects.find("<INK");
    ASSERT_NE(ink, std::string::npos);
    EXPECT_EQ(Count(objects, "<INK"), 1u);
    EXPECT_LT(ink, objects.find("<PAGE", objects.find("<PAGE") + 1));
    const size_t width = objects.find("LINEWIDTH=\"", ink);
    ASSERT_NE(width, std::string::npos);
    EXPECT_EQ(std::strtof(objects.c_str() + width + 11, nullptr), 4.0f);

    // A new notebook opens it through the Open dialog and shows the same page.
    auto notebook = Notebook();
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60));
    const XWindowPlace second = XWindowPlaceOf(id);
    HotKey(id, "ctrl+o");
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Open")).empty(); })) << "no open dialog";
    ASSERT_TRUE(WaitUntil([&] { return XWindowViewable(dialog); })) << "the dialog does not show";
    RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("road[.a-z]* - Notebook")).empty(); })) << "not opened";
    XWindowShot shot;
    EXPECT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(id, home);
        return shot.Valid() && PixelsOf(shot, page) == before;
    })) << "the page differs from the one saved";
    ASSERT_TRUE(ExitByMenu(second, *notebook)) << "the second notebook does not end after Exit";
    EXPECT_EQ(notebook->ExitCode(), 0);
}

// Tools > Settings... in the notebook has the system program (which the notebook's bus client
// started) show its settings window in front, with the notebook's page and its texts whole.
TEST_F(NotebookRoad, TheSettingsCommandShowsTheSettingsWindow)
{
    auto notebook = Notebook();
    ASSERT_TRUE(notebook->Started());
    std::string id;
    // (The splash would stand over the settings window's page.)
    ASSERT_NO_FATAL_FAILURE(WaitForTheUntitledWindow(id));
    const XWindowPlace origin = XWindowPlaceOf(id);
    EXPECT_TRUE(ShownWindowOf("KavraSuite Settings").empty()) << "the settings window shows before the command";

    MenuItem(origin, kToolsMenu, kToolsMenu + 30, kToolsSettings);
    std::string settings;
    ASSERT_TRUE(WaitUntil([&] { return !(settings = ShownWindowOf("KavraSuite Settings")).empty(); }, 30))
        << "no settings window after Tools > Settings...";
    EXPECT_EQ(ShownWindowOf("Untitled - Notebook"), id) << "the notebook stays open beside it";

    // Opened at the user's request, it comes to the front and takes the keyboard.
    {
        EXPECT_TRUE(XStacksAbove(settings, id)) << "the settings window lies behind the notebook\n" << XStacking();
        std::string focus;
        EXPECT_TRUE(WaitUntil([&] { return (focus = RunCommand("xdotool getwindowfocus")) == settings + "\n"; }, 5))
            << "the keyboard stays with " << focus;
    }

    // The notebook's page shows every check box text whole: its groups span the page, and each
    // line of text ends well inside its group's frame (a text cut by a narrow control or group
    // ends at its edge).
    {
        constexpr uint32_t kPageEdge = 0xA7BAE4, kFrame = 0xA0A0A0;
        XWindowShot shot;
        int pageLeft = 0;
        // Read again until the window has its size and has painted its page.
        const auto pagePainted = [&] {
            if (!(shot = TakeXWindowShot(settings, home)).Valid() || shot.Width() < 600) return false;
            for (pageLeft = 0; pageLeft < shot.Width() && shot.Pixel(pageLeft, shot.Height() / 2) != kPageEdge;)
                ++pageLeft;
            return pageLeft < shot.Width() / 2;
        };
        ASSERT_TRUE(WaitUntil(pagePainted, 10)) << "the settings window (" << shot.Width() << "x" << shot.Height()
                                                << ") shows no page beside its list";
        // The groups' right edge: the rightmost frame column of the page's rows.
        const auto onPage = [&](int y) { return shot.Pixel(pageLeft, y) == kPageEdge; };
        int frameRight = -1;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = shot.Width() - 1; x > frameRight && onPage(y); --x)
                if (shot.Pixel(x, y) == kFrame) {
                    frameRight = x;
                    break;
                }
        EXPECT_GE(frameRight, shot.Width() - 30) << "the groups do not span the page";
        int texts = 0, tightest = 1 << 30, tightestRow = -1;
        for (int y = 0; y < shot.Height(); ++y) {
            if (!onPage(y)) continue;
            // Rows of lines (a frame's or the focus rectangle's edge: 40 pixels unlike the
            // background in a row) hold no text.
            int right = -1, run = 0, longest = 0;
            const uint32_t background = shot.Pixel(pageLeft + 2, y);
            for (int x = pageLeft + 2; x < frameRight; ++x) {
                const uint32_t p = shot.Pixel(x, y);
                if (std::max({p >> 16, (p >> 8) & 0xFF, p & 0xFF}) < 0x60) right = x;
                run = p == background ? 0 : run + 1;
                longest = std::max(longest, run);
            }
            if (right < 0 || longest >= 40) continue;
            ++texts;
            if (frameRight - right < tightest) tightest = frameRight - right, tightestRow = y;
        }
        EXPECT_GT(texts, 100) << "no texts on the page";
        EXPECT_GE(tightest, 20) << "a text reaches its group's edge in row " << tightestRow;
    }

    ASSERT_TRUE(ExitByMenu(origin, *notebook)) << "the notebook does not end after Exit";
    EXPECT_EQ(notebook->ExitCode(), 0);
}

// The settings window's Vote page shows nothing of the Notebook page left before it. Without a
// window manager nobody hands the keyboard back when the settings window closes: the notebook
// that opened it gets it again, and Ctrl+Q, typed without giving the notebook the focus first,
// ends it. KAVRA_SETTINGS_SHOTS names a folder that keeps the settings window's pictures.
TEST_F(NotebookRoad, AfterTheSettingsWindowClosesTheNotebookHasTheKeyboardAgain)
{
    auto notebook = Notebook();
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_NO_FATAL_FAILURE(WaitForTheUntitledWindow(id));
    const XWindowPlace origin = XWindowPlaceOf(id);
    MenuItem(origin, kToolsMenu, kToolsMenu + 30, kToolsSettings);
    std::string settings;
    ASSERT_TRUE(WaitUntil([&] { return !(settings = ShownWindowOf("KavraSuite Settings")).empty(); }, 30))
        << "no settings window after Tools > Settings...";
    ASSERT_TRUE(WaitUntil([&] { return RunCommand("xdotool getwindowfocus") == settings + "\n"; }, 10));
    // It opens on the Notebook page, whose first check box has the focus. The Vote page (the
    // last row) shown after it looks as it does after another page (Recorder, the row above):
    // nothing of the Notebook page is left on it.
    const XWindowPlace place = XWindowPlaceOf(settings);
    const auto row = [&](int y) {
        RunCommand("xdotool mousemove " + std::to_string(place.x + 40) + " " + std::to_string(place.y + y) + " click 1");
    };
    const char* keep = std::getenv("KAVRA_SETTINGS_SHOTS");
    const auto shot = [&](const char* name) {
        XWindowShot picture = TakeXWindowShot(settings, home);
        if (keep != nullptr) RunCommand("xwd -silent -id " + settings + " -out '" + keep + "/" + name + ".xwd'");
        return picture;
    };
    XWindowShot afterNotebook, afterRecorder;
    row(122);
    // Read again until the page has painted: two pictures in a row the same.
    ASSERT_TRUE(WaitUntil([&] {
        XWindowShot previous = std::move(afterNotebook);
        afterNotebook = shot("settings-vote-after-notebook");
        return afterNotebook.Valid() && previous.data == afterNotebook.data;
    }, 10));
    row(104);
    row(122);
    EXPECT_TRUE(WaitUntil([&] {
        afterRecorder = shot("settings-vote-after-recorder");
        return afterRecorder.Valid() && afterRecorder.data == afterNotebook.data;
    }, 10)) << "the Vote page after the Notebook page differs from the Vote page after another page";
    // Cancel closes it.
    RunCommand("xdotool mousemove " + std::to_string(place.x + place.width - 283) + " " +
               std::to_string(place.y + place.height - 18) + " click 1");
    ASSERT_TRUE(WaitUntil([&] { return ShownWindowOf("KavraSuite Settings").empty(); }, 10)) << "Cancel left it open";
    std::string focus;
    EXPECT_TRUE(WaitUntil([&] { return (focus = RunCommand("xdotool getwindowfocus")) == id + "\n"; }, 5))
        << "the keyboard is with " << focus;
    RunCommand("xdotool key ctrl+q");
    if (!notebook->Ended(15)) {
        ADD_FAILURE() << "Ctrl+Q did not end the notebook";
        ASSERT_TRUE(ExitByMenu(origin, *notebook));
    }
    EXPECT_EQ(notebook->ExitCode(), 0);
}
