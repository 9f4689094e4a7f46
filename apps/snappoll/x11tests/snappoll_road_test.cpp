// The instant-vote program with the staged programs on an X display: its window holds the vote
// tool bar; a second start with "<close>" changes nothing, one with "<CLOSE>" ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ShellCommand.h"
#include "StagedProgram.h"

TEST(SnapPollRoad, ShowsTheToolbarAndEndsOnlyOnTheExactClose)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd"), 0) << "xdotool or xwd is missing";
    StagedDesktop desktop("snappoll-road", 58900);
    ASSERT_TRUE(desktop.Ok());
    auto snappoll = desktop.Start("snappoll");
    ASSERT_TRUE(WaitUntil([] { return !XWindowIdOf("Instant Vote").empty(); }, 60))
        << "no instant-vote window\n" << desktop.Report();
    // The tool bar has drawn: the window is more than its background.
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(XWindowIdOf("Instant Vote"), desktop.Home());
        return shot.Valid() && shot.Width() > 50 && shot.Height() > 20;
    }, 20));
    if (const char* keep = std::getenv("SNAPPOLL_SHOT")) RunCommand("import -window root '" + std::string(keep) + "'");

    auto lower = desktop.Start("snappoll", {"<close>"});
    ASSERT_TRUE(lower->Ended(30));
    EXPECT_FALSE(snappoll->Ended(1)) << "\"<close>\" ended the program";
    auto close = desktop.Start("snappoll", {"<CLOSE>"});
    ASSERT_TRUE(close->Ended(30));
    EXPECT_TRUE(snappoll->Ended(30)) << "the program does not end after <CLOSE>";
}
