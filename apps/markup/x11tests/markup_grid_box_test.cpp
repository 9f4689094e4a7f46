// The desktop markup under its modal Grid box, from the staged programs with fresh user folders:
// the box shows above the full-screen markup with the keyboard, a right-click on the markup beside
// it opens nothing, and Escape closes the box; then the same right-click opens the markup's
// context menu, which Escape closes. Meant to run under a window manager and without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XScreenShot.h"
#include "XWindowInfo.h"

// Named: the program's files compile together.
namespace markup_grid_box {

class MarkupGridBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo"), 0)
            << "xdotool, xwd or xwininfo is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("markup-grid", 59600);
        ASSERT_TRUE(desktop->Ok());
    }
    void TearDown() override
    {
        if (HasFailure() && desktop) std::cerr << desktop->Report() << ShownWindowNames();
        desktop.reset();
    }
    std::unique_ptr<StagedDesktop> desktop;
};

} // namespace markup_grid_box

using markup_grid_box::MarkupGridBox;

TEST_F(MarkupGridBox, AnOwnerUnderItsModalBoxTakesNoRightClick)
{
    using namespace markup_grid_box;
    const std::string home = desktop->Home();
    auto markup = std::make_unique<StagedProcess>(StagedDesktop::Stage("markup"), std::vector<std::string>{},
                                                  desktop->Environment());
    ASSERT_TRUE(markup->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> ids = ShownWindowIds("^Screen Markup$");
        return !ids.empty() && !(id = ids.front()).empty();
    }, 60)) << "no markup window";
    const auto focused = [] { return XFocusedWindow(); };
    ASSERT_TRUE(WaitUntil([&] { return focused() == id; }, 20)) << "the markup has no focus";

    // The Grid box, by a command file handed to the system program.
    const std::string commands = home + "/grid.kos";
    std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<COMMANDS><COMMAND NAME=\"KOM_SEND_COMMAND\" ID=\"GRID_DIALOG\"/></COMMANDS>\n";
    XWindowShot before;
    ASSERT_TRUE(WaitUntil([&] { return (before = XScreenShot(home)).Valid(); }));
    ASSERT_TRUE(desktop->Start("kavracore", {commands})->Ended(30));
    std::string box;
    ASSERT_TRUE(WaitUntil([&] {
        box = focused();
        return !box.empty() && box != id && XWindowViewable(box);
    }, 20)) << "no box took the focus";
    const XWindowPlace place = XWindowPlaceOf(box);
    EXPECT_TRUE(WaitUntil([&] { return XChangedShare(before, XScreenShot(home), place) > 0.15; }, 10))
        << "the box is mapped but the screen shows the markup there";

    // A right-click on the markup far from the box: nothing opens there, the box keeps the keys.
    const int x = place.x > 400 ? 100 : place.x + place.width + 100, y = 100;
    const XWindowPlace around{x, y, 150, 150};
    // A window manager holds a click on a window it manages until it has acted on it (focus,
    // raise), and the pointer with it: on a busy machine the click would reach the markup only
    // after the steps below, once the box is closed. The pointer's next move shows once the click
    // went through.
    const auto rightClick = [&] {
        RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3 mousemove " +
                   std::to_string(x - 1) + " " + std::to_string(y));
        EXPECT_TRUE(WaitUntil([&] {
            return RunCommand("xdotool getmouselocation").find("x:" + std::to_string(x - 1) + " y:" +
                                                              std::to_string(y) + " ") != std::string::npos;
        }, 20)) << "the click is still held";
    };
    before = XScreenShot(home);
    rightClick();
    EXPECT_FALSE(WaitUntil([&] { return XChangedShare(before, XScreenShot(home), around) > 0.2; }, 2))
        << "a right-click on the markup under its box opened something";
    EXPECT_EQ(focused(), box);

    // Escape closes the box; the markup has the keys again.
    RunCommand("xdotool key Escape");
    EXPECT_TRUE(WaitUntil([&] { return !XWindowViewable(box); }, 10)) << "Escape did not close the box";
    EXPECT_TRUE(WaitUntil([&] { return focused() == id; }, 10)) << "the focus is on " << focused();

    // Without the box the same right-click opens the context menu there, and Escape closes it.
    before = XScreenShot(home);
    rightClick();
    EXPECT_TRUE(WaitUntil([&] { return XChangedShare(before, XScreenShot(home), around) > 0.2; }, 10))
        << "no context menu";
    RunCommand("xdotool key Escape");
    EXPECT_TRUE(WaitUntil([&] { return XChangedShare(before, XScreenShot(home), around) < 0.05; }, 10))
        << "Escape did not close the context menu";

    StagedProcess close(StagedDesktop::Stage("markup"), {"<CLOSE>"}, desktop->Environment());
    EXPECT_TRUE(close.Ended(30));
    EXPECT_TRUE(markup->Ended(30)) << "the markup does not end after <CLOSE>";
}
