// An IWB lesson from another whiteboard program on an X display, with the staged install and fresh
// user folders: the notebook opens it from its command line (as an untitled notebook: the file is
// not in its own format) and shows its first page with the rectangle where the lesson put it;
// Save As with the IWB type writes a package that a stock zip and XML reader reads, and a second
// notebook opens it and shows the same page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "NotebookScreen.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

// Named, not anonymous: the folder's tests are compiled as one unit, and the road test's helpers
// have the same names.
namespace notebook_iwb {

namespace fs = std::filesystem;
using namespace notebook_screen;


// The File menu's Save As... item (a position in the frame).
constexpr int kFileSaveAs = 97;

// A lesson as another program writes it: a red rectangle and a text on an 800 x 600 page.
constexpr const char* kLesson =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<iwb xmlns:iwb=\"http://www.imsglobal.org/xsd/iwb_v1p0\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><svg:svg viewbox=\"0 0 800 600\"><svg:page id=\"p1\">"
    "<svg:rect id=\"r1\" x=\"200\" y=\"150\" width=\"240\" height=\"120\" fill=\"#ff0000\" stroke=\"#ff0000\" "
    "stroke-width=\"1\"/>"
    "<svg:textarea id=\"t1\" x=\"200\" y=\"350\" width=\"300\" height=\"40\" font-family=\"DejaVu Sans\" "
    "font-size=\"24\" fill=\"#000000\">Fractions</svg:textarea></svg:page></svg:svg></iwb>";

class NotebookIwb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip && "
                                   "command -v python3"),
                  0)
            << "xdotool, xwd, xwininfo, unzip or python3 is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-iwb", 58000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }
    void TearDown() override { desktop.reset(); }

    // The window titled `title`, once its page shows the red rectangle (the splash gone).
    std::string Shown(const std::string& title, XWindowShot& shot)
    {
        std::string id;
        if (!WaitUntil([&] { return !(id = XWindowIdOf(title)).empty(); }, 60)) return {};
        if (!WaitForTheSplashToGo()) return {};
        if (!WaitUntil([&] {
                shot = TakeXWindowShot(id, home);
                return shot.Valid() && PageOf(shot).Valid() && shot.Has(0xFF0000);
            }))
            return {};
        return id;
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
};

TEST_F(NotebookIwb, OpensALessonAndSavesItAsIwb)
{
    const std::string lesson = home + "/documents/lesson.iwb", exported = home + "/exported.iwb";
    {
        std::ofstream(home + "/content.xml") << kLesson;
        ASSERT_EQ(RunCommandStatus("cd '" + home + "' && python3 -c \"import zipfile; "
                                   "zipfile.ZipFile('" + lesson + "', 'w', zipfile.ZIP_DEFLATED).write('content.xml')\""),
                  0);
    }
    std::vector<uint32_t> before;
    ShotBox page;
    {
        auto notebook = desktop->Start("notebook", {lesson});
        ASSERT_TRUE(notebook->Started());
        XWindowShot shot;
        const std::string id = Shown("Untitled - Notebook", shot);
        ASSERT_FALSE(id.empty()) << "the lesson is not shown";
        // The rectangle lies where the lesson puts it on the page, scaled with the page.
        page = PageOf(shot);
        const double scale = (page.right - page.left + 1) / 800.0;
        const ShotBox red = BoxOf(shot, 0xFF0000, page);
        ASSERT_TRUE(red.Valid());
        EXPECT_NEAR(red.left, page.left + 200 * scale, 3);
        EXPECT_NEAR(red.top, page.top + 150 * scale, 3);
        EXPECT_NEAR(red.right, page.left + 440 * scale, 3);
        EXPECT_NEAR(red.bottom, page.top + 270 * scale, 3);
        // The page's height follows the lesson's 800 x 600.
        EXPECT_NEAR(page.bottom - page.top + 1, 600 * scale, 3);
        // The text: dark pixels below the rectangle.
        int dark = 0;
        for (int y = page.top + static_cast<int>(340 * scale); y <= page.top + static_cast<int>(400 * scale); ++y)
            for (int x = page.left + static_cast<int>(200 * scale); x <= page.left + static_cast<int>(500 * scale); ++x)
                dark += (shot.Pixel(x, y) & 0xFFFFFF) < 0x404040 ? 1 : 0;
        EXPECT_GT(dark, 20) << "no text below the rectangle";
        before = PixelsOf(shot, page);

        // Save As, the IWB type chosen in the type list (the name takes its extension), every page.
        const XWindowPlace origin = XWindowPlaceOf(id);
        std::string dialog;
        for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
            if (attempt > 0) RunCommand("xdotool key Escape");
            MenuItem(origin, kFileMenu, 40, kFileSaveAs);
            WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); }, 10);
        }
        ASSERT_FALSE(dialog.empty()) << "no save dialog";
        // The name alone goes to the folder the dialog shows (the home folder). In the type list
        // "B" steps to the next type whose description begins with it: BMP, then IWB, the last.
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " key ctrl+a BackSpace type --delay 20 exported");
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " key Tab B B");
        usleep(300 * 1000);
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " key Return");
        std::string pages;
        ASSERT_TRUE(WaitUntil([&] { return !(pages = XWindowIdOf("Select Pages")).empty(); }))
            << "the IWB type asks for no pages";
        RunCommand("timeout 20 xdotool windowfocus --sync " + pages + " key Return");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(exported); })) << "no " << exported;
        ASSERT_TRUE(ExitByMenu(origin, *notebook)) << "the notebook does not end after Exit";
        EXPECT_EQ(notebook->ExitCode(), 0);
    }

    // The package as a stock reader sees it: content.xml with the red rectangle and the text.
    const std::string content = RunCommand("python3 -c \"import zipfile, xml.dom.minidom; "
                                           "z = zipfile.ZipFile('" + exported + "'); "
                                           "d = xml.dom.minidom.parseString(z.read('content.xml')); "
                                           "r = d.getElementsByTagName('svg:rect'); "
                                           "print(len(r), r[0].getAttribute('fill') if r else '', "
                                           "len(d.getElementsByTagName('svg:textarea')), 'Fractions' in d.toxml())\"");
    EXPECT_EQ(content, "1 rgb(255,0,0) 1 True\n") << "rectangles, their fill, texts and the text of the package";

    // A second notebook opens the package and shows the same page.
    auto second = desktop->Start("notebook", {exported});
    XWindowShot shot;
    const std::string id = Shown("Untitled - Notebook", shot);
    ASSERT_FALSE(id.empty()) << "the saved package is not shown";
    EXPECT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(id, home);
        return shot.Valid() && PixelsOf(shot, page) == before;
    })) << "the page differs from the one saved";
    // Ctrl+Q, as the keyboard does not depend on what may lie over the menu's items (the palette
    // and the splash this notebook, the desktop's only one, starts again); File > Exit after it.
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+q");
    ASSERT_TRUE(second->Ended(30) || ExitByMenu(XWindowPlaceOf(id), *second))
        << "the second notebook does not end after Ctrl+Q nor Exit\n" << desktop->Report(true);
    EXPECT_EQ(second->ExitCode(), 0);
}

} // namespace notebook_iwb
