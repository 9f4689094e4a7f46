// One notebook session as a teacher has it: three text boxes written in a row each keep their
// text (the floating text bar beside them never takes the keys); in full screen the Open dialog,
// the save prompt of Ctrl+Q, the background dialog and the Save As dialog show above the page
// (their pixels are on the screen where they are mapped), Escape closes the first three and the
// last saves the lesson, whose package holds the three texts and opens again. Meant to run under
// a window manager and without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "NotebookScreen.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XScreenShot.h"
#include "XWindowInfo.h"

// Named: the program's files compile together.
namespace fullscreen_boxes {

using namespace notebook_screen;

class NotebookFullScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip && "
                                   "command -v iconv"),
                  0)
            << "xdotool, xwd, xwininfo, unzip or iconv is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-fullscreen", 59400);
        ASSERT_TRUE(desktop->Ok());
    }
    void TearDown() override
    {
        if (HasFailure() && desktop) std::cerr << desktop->Report() << ShownWindowNames();
        desktop.reset();
    }
    std::unique_ptr<StagedDesktop> desktop;
};

void DragBox(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 20; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 20) + " " + std::to_string(y1 + (y2 - y1) * i / 20);
    RunCommand(command + " mouseup 1");
}

} // namespace fullscreen_boxes

using fullscreen_boxes::NotebookFullScreen;

TEST_F(NotebookFullScreen, TextBoxesKeepTheirTextAndTheBoxesShowAboveThePage)
{
    using namespace fullscreen_boxes;
    namespace fs = std::filesystem;
    const std::string home = desktop->Home();
    const std::string path = home + "/documents/boxes.ink";
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook";
    ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
    ASSERT_TRUE(WaitUntil([&] { return PageOf(TakeXWindowShot(id, home)).Valid(); })) << "no page";
    const auto focused = [] { return XFocusedWindow(); };

    // Three text boxes in a row: the text tool (by a command file), a box dragged on the page, a
    // click into it and its text typed, with the keyboard's focus on the notebook each time; the
    // pen (by a command file) after each.
    const auto tool = [&](const std::string& name) {
        const std::string commands = home + "/" + name + ".kos";
        std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" "
                                   "TOOL=\"" + name + "\"/></COMMANDS>\n";
        return desktop->Start("kavracore", {commands})->Ended(30);
    };
    const std::string texts[] = {"First box of words", "Second box of words", "Third box of words"};
    const XWindowPlace frame = XWindowPlaceOf(id);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("text box " + std::to_string(i + 1));
        ASSERT_TRUE(tool("TEXT"));
        usleep(500 * 1000);
        const int bx = frame.x + 200, by = frame.y + 220 + i * 110;
        DragBox(bx, by, bx + 260, by + 40);
        usleep(500 * 1000);
        RunCommand("xdotool mousemove " + std::to_string(bx + 20) + " " + std::to_string(by + 20) + " click 1");
        // The text bar shows beside the box; the focus stays on the notebook.
        EXPECT_TRUE(WaitUntil([&] { return !ShownWindowIds("^Text$").empty(); }, 10)) << "no text bar";
        usleep(300 * 1000);
        EXPECT_EQ(focused(), id) << "the focus left the notebook for another window";
        RunCommand("xdotool type --delay 30 '" + texts[i] + "'");
        // The pen ends the box's editing: the bar goes, and shows again with the next box.
        ASSERT_TRUE(tool("PEN"));
        EXPECT_TRUE(WaitUntil([&] { return ShownWindowIds("^Text$").empty(); }, 10)) << "the text bar stays";
    }
    ASSERT_TRUE(WaitUntil([&] { return !XWindowIdOf("Untitled\\* - Notebook").empty(); })) << "no '*' in the title";

    // F11: full screen over the whole display, with the keyboard.
    const std::string root = RunCommand("xwininfo -root");
    const XWindowPlace screen{0, 0, XInfoNumber(root, "Width:"), XInfoNumber(root, "Height:")};
    ASSERT_GT(screen.width, 0);
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key Escape F11");
    const auto fullScreen = [&] {
        const XWindowPlace at = XWindowPlaceOf(id);
        return XWindowViewable(id) && at.x == 0 && at.y == 0 && at.width == screen.width && at.height == screen.height;
    };
    ASSERT_TRUE(WaitUntil(fullScreen, 20)) << "not full screen";
    ASSERT_TRUE(WaitUntil([&] { return focused() == id; })) << "the full-screen notebook has no focus";

    // Each box: mapped with the focus, seen on the screen; Escape closes the first two, the
    // third saves to a typed name.
    struct Box {
        const char* what;
        const char* keys; // what opens it: keys, or a command the system program hands on
        const char* command;
        bool save;
    };
    const Box boxes[] = {{"the Open dialog", "ctrl+o", nullptr, false},
                         {"the save prompt", "ctrl+q", nullptr, false},
                         {"the background dialog", "background", "BACKGROUND_DIALOG", false},
                         {"the Save As dialog", "ctrl+s", nullptr, true}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.what);
        XWindowShot before;
        ASSERT_TRUE(WaitUntil([&] { return (before = XScreenShot(home)).Valid(); }));
        if (b.command != nullptr) {
            const std::string file = home + "/" + b.keys + ".kos";
            std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<COMMANDS><COMMAND NAME=\"KOM_SEND_COMMAND\" "
                                   "ID=\"" << b.command << "\"/></COMMANDS>\n";
            ASSERT_TRUE(desktop->Start("kavracore", {file})->Ended(30));
        } else {
            RunCommand(std::string("xdotool key ") + b.keys);
        }
        std::string box;
        ASSERT_TRUE(WaitUntil([&] {
            box = focused();
            return box != id && !box.empty() && XWindowViewable(box);
        }, 20)) << "no box took the focus";
        const XWindowPlace place = XWindowPlaceOf(box);
        ASSERT_GT(place.width, 50);
        XWindowShot after;
        const auto shows = [&] {
            after = XScreenShot(home, b.keys, "KAVRA_NOTEBOOK_SHOTS");
            return XChangedShare(before, after, place) > 0.15;
        };
        EXPECT_TRUE(WaitUntil(shows, 10))
            << "the box is mapped at " << place.x << "," << place.y << " " << place.width << "x" << place.height
            << " but the screen shows the page there (" << XChangedShare(before, after, place) << " changed)";
        if (b.save) {
            RunCommand("xdotool type --delay 10 '" + path + "'");
            RunCommand("xdotool key Return");
            EXPECT_TRUE(WaitUntil(
                [&] { return fs::exists(path) && !XWindowIdOf("boxes[.a-z]* - Notebook").empty(); }, 20))
                << "nothing saved";
        } else {
            RunCommand("xdotool key Escape");
        }
        EXPECT_TRUE(WaitUntil([&] { return !XWindowViewable(box); }, 10)) << "the box did not close";
        EXPECT_TRUE(WaitUntil([&] { return focused() == id; }, 10)) << "the focus is on " << focused();
        EXPECT_TRUE(fullScreen());
        EXPECT_FALSE(notebook->Ended(0));
    }

    // Ctrl+Q ends the saved notebook at once.
    RunCommand("xdotool key ctrl+q");
    EXPECT_TRUE(notebook->Ended(20)) << "the notebook runs on after Ctrl+Q";

    // The package holds the three texts, each in its own text object (RTF in UTF-16).
    ASSERT_TRUE(fs::exists(path));
    const std::string objects = RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null");
    std::string all;
    for (size_t at = objects.find("RTF=\""); at != std::string::npos; at = objects.find("RTF=\"", at + 5)) {
        const std::string entry = objects.substr(at + 5, objects.find('"', at + 5) - at - 5);
        all += RunCommand("unzip -p '" + path + "' '" + entry + "' 2>/dev/null | iconv -f UTF-16 -t UTF-8");
    }
    for (const std::string& text : texts) EXPECT_NE(all.find(text), std::string::npos) << text << " is lost: " << all;

    // The lesson opens again.
    auto again = desktop->Start("notebook", {path});
    std::string reopened;
    EXPECT_TRUE(WaitUntil([&] { return !(reopened = XWindowIdOf("boxes[.a-z]* - Notebook")).empty() &&
                                       XWindowViewable(reopened); }, 60))
        << "the saved lesson does not open";
}
