// The component manager in the staged notebook on an X display without a window manager: the
// first notebook shows the suite's splash centred on the screen and the splash goes by itself, a
// second one shows none, and of two started together one shows it; Help > About opens
// the about box over the frame, in front of it and with the keyboard, listing the installed
// components, and the box closes by its OK button and by Escape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

// A namespace of its own: the X tests are built as one unit.
namespace about_splash {

namespace fs = std::filesystem;

constexpr const char* kSplash = "kavra Splash Window";
constexpr const char* kAbout = "About KavraSuite";
// The Help menu's title and its About... item, in the frame at the screen's origin.
constexpr int kHelpMenu[] = {292, 9};
constexpr int kHelpAbout[] = {320, 82};
// The grid's first row in the about box, and the OK button below the grid.
constexpr int kFirstRow[] = {400, 80};
constexpr int kOkButton[] = {210, 305};

using Place = XWindowPlace;

// The first shown window titled exactly `title`, or "".
std::string ShownWindowOf(const std::string& title)
{
    const std::vector<std::string> ids = ShownWindowIds("^" + title + "$");
    return ids.empty() ? std::string() : ids.front();
}

void ClickAt(int x, int y) { RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

class NotebookAboutSplash : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo"), 0)
            << "xdotool, xwd or xwininfo is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-about", 52000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }
    void TearDown() override
    {
        desktop.reset();
        if (!descriptor.empty()) fs::remove(descriptor);
    }

    // An installed component of the staged install, for this test only (its name is the
    // process's own): the about box lists what the installed folder holds.
    void InstallComponent()
    {
        const fs::path installed = StagedDesktop::Stage("system/plugincatalog/installed");
        fs::create_directories(installed);
        const std::string name = "X11AboutTest" + std::to_string(getpid());
        descriptor = (installed / (name + ".kcd")).string();
        std::ofstream(descriptor) << "<SOFTPKG NAME=\"" << name << "\" VERSION=\"1,5,0,0\">\n"
                                  << "  <TITLE>About test component</TITLE>\n</SOFTPKG>\n";
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home, descriptor;
};

TEST_F(NotebookAboutSplash, TheFirstNotebookShowsTheSplashCentredAndItGoesByItself)
{
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string splash;
    ASSERT_TRUE(WaitUntil([&] { return !(splash = ShownWindowOf(kSplash)).empty(); }, 60))
        << "no splash at the first notebook's start\n"
        << desktop->Report();

    const Place place = XWindowPlaceOf(splash);
    const std::string root = RunCommand("xwininfo -root");
    const int screenWidth = XInfoNumber(root, "Width:"), screenHeight = XInfoNumber(root, "Height:");
    ASSERT_GT(place.width, 100);
    ASSERT_GT(place.height, 100);
    EXPECT_EQ(place.x, (screenWidth - place.width) / 2) << "not centred across the screen";
    EXPECT_EQ(place.y, (screenHeight - place.height) / 2) << "not centred down the screen";

    // The picture is painted: more than the one colour of an unpainted window.
    XWindowShot shot;
    std::set<uint32_t> colours;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = TakeXWindowShot(splash, home);
            colours.clear();
            for (int y = 0; shot.Valid() && y < shot.Height(); y += 7)
                for (int x = 0; x < shot.Width(); x += 7) colours.insert(shot.Pixel(x, y));
            return colours.size() > 8;
        },
        1))
        << "the splash shows " << colours.size() << " colours";

    ASSERT_TRUE(WaitUntil([&] { return !XWindowViewable(splash); }, 20)) << "the splash stays";
    std::string frame;
    ASSERT_FALSE((frame = XWindowIdOf("Untitled - Notebook")).empty()) << "the frame went with the splash";
    EXPECT_FALSE(notebook->Ended(0)) << "the notebook ended with the splash";
}

TEST_F(NotebookAboutSplash, ASecondNotebookShowsNoSplash)
{
    auto first = desktop->Start("notebook");
    ASSERT_TRUE(first->Started());
    // The first notebook's splash can come and go before its frame shows (the frame waits for
    // the palette) or come a moment after it: it is looked for from the start, and a splash that
    // came after the frame is waited for, lest it be taken for the second notebook's.
    std::string firstSplash;
    const auto lookForSplash = [&] {
        if (firstSplash.empty()) firstSplash = ShownWindowOf(kSplash);
        return !firstSplash.empty();
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            lookForSplash();
            return !ShownWindowOf("Untitled - Notebook").empty();
        },
        60))
        << desktop->Report();
    ASSERT_TRUE(WaitUntil(lookForSplash, 10)) << "no splash at the first start";
    ASSERT_TRUE(WaitUntil([&] { return !XWindowViewable(firstSplash); }, 20)) << "the first splash stays";

    auto second = desktop->Start("notebook");
    ASSERT_TRUE(second->Started());
    bool splash = false;
    // Until the second frame is on the screen, and a splash's time after it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            splash = splash || !ShownWindowOf(kSplash).empty();
            return ShownWindowIds("^Untitled - Notebook$").size() == 2;
        },
        60))
        << "no second notebook window\n"
        << desktop->Report();
    WaitUntil([&] { return (splash = splash || !ShownWindowOf(kSplash).empty()); }, 2);
    EXPECT_FALSE(splash) << "the second notebook showed the splash";
}

// Two notebooks started together: one of them shows the splash (each decides whether it is the
// first from the notebooks the system program has registered).
TEST_F(NotebookAboutSplash, TwoNotebooksStartedTogetherShowOneSplash)
{
    auto first = desktop->Start("notebook");
    auto second = desktop->Start("notebook");
    ASSERT_TRUE(first->Started() && second->Started());
    std::set<std::string> splashes;
    auto look = [&] {
        for (const std::string& id : ShownWindowIds("^" + std::string(kSplash) + "$")) splashes.insert(id);
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            look();
            return ShownWindowIds("^Untitled - Notebook$").size() == 2;
        },
        60))
        << "no two notebook windows\n"
        << desktop->Report(true);
    WaitUntil([&] {
        look();
        return false;
    }, 3);
    EXPECT_EQ(splashes.size(), 1u) << "not one splash for two notebooks";
}

TEST_F(NotebookAboutSplash, HelpAboutShowsTheInstalledComponentsInFrontWithTheKeyboardAndCloses)
{
    InstallComponent();
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string frame;
    ASSERT_TRUE(WaitUntil([&] { return !(frame = ShownWindowOf("Untitled - Notebook")).empty(); }, 60))
        << "no notebook window\n"
        << desktop->Report();
    // The splash stands over the frame for its first seconds. The frame can be on the screen a
    // moment before it: clicks meant for the frame would land on the splash.
    ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays\n" << desktop->Report();

    for (const char* way : {"OK", "Escape"}) {
        SCOPED_TRACE(way);
        std::string about;
        // On a loaded machine the menu can open after the click meant for its item.
        for (int attempt = 0; attempt < 3 && about.empty(); ++attempt) {
            if (attempt > 0) RunCommand("xdotool key Escape");
            // The menu lies where the frame is (a window manager's frame moves it off the corner).
            const Place at = XWindowPlaceOf(frame);
            ClickAt(at.x + kHelpMenu[0], at.y + kHelpMenu[1]);
            usleep(300 * 1000);
            ClickAt(at.x + kHelpAbout[0], at.y + kHelpAbout[1]);
            WaitUntil([&] { return !(about = ShownWindowOf(kAbout)).empty(); }, 10);
        }
        ASSERT_FALSE(about.empty()) << "no about box after Help > About...\n" << desktop->Report();
        const Place frameAt = XWindowPlaceOf(frame), box = XWindowPlaceOf(about);
        EXPECT_GE(box.x, frameAt.x);
        EXPECT_LE(box.x + box.width, frameAt.x + frameAt.width) << "the box is not over the frame";
        std::string focus;
        EXPECT_TRUE(WaitUntil([&] { return (focus = RunCommand("xdotool getwindowfocus")) == about + "\n"; }, 5))
            << "the keyboard stays with " << focus;

        // In front of the frame (under a window manager, its frame in front of the notebook's).
        EXPECT_TRUE(XStacksAbove(about, frame)) << "the about box lies behind the frame\n" << XStacking();

        // The installed component's row is listed and selected: the grid's first row carries the
        // selection's colour, which the white grid has nowhere else.
        XWindowShot shot;
        uint32_t row = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                shot = TakeXWindowShot(about, home);
                row = shot.Pixel(kFirstRow[0], kFirstRow[1]);
                return shot.Valid() && row != 0xFFFFFF && row != 0xFFFFFFFF && (row & 0xFF) > (row >> 16);
            },
            5))
            << "the first row shows " << std::hex << row;

        // A click or key sent while the display is busy can be lost: it is sent again.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            if (std::string(way) == "OK")
                ClickAt(box.x + kOkButton[0], box.y + kOkButton[1]);
            else
                RunCommand("xdotool key Escape");
            closed = WaitUntil([&] { return ShownWindowOf(kAbout).empty(); }, 3);
        }
        ASSERT_TRUE(closed) << "the about box stays";
        EXPECT_FALSE(notebook->Ended(0));
    }

    // The frame takes commands again: File > Exit ends the notebook.
    RunCommand("timeout 20 xdotool windowfocus --sync " + frame + " key ctrl+q");
    EXPECT_TRUE(notebook->Ended(20)) << "the notebook does not end after the about box\n" << desktop->Report();
}

} // namespace about_splash
