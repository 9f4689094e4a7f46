// The instant vote's gear hands the system program "<SETTINGS PROPERTY_VOTE_SETTINGS_WINDOW>": the
// settings window opens on the vote page above the instant vote's bar, which stays above every
// other window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

TEST(SnapPollRoad, TheVoteSettingsOpenAboveTheBar)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwininfo"), 0) << "xdotool or xwininfo is missing";
    StagedDesktop desktop("snappoll-settings", 59300);
    ASSERT_TRUE(desktop.Ok());
    auto snappoll = desktop.Start("snappoll");
    std::string bar;
    ASSERT_TRUE(WaitUntil([&] { return !(bar = XWindowIdOf("Instant Vote")).empty(); }, 60))
        << "no instant-vote window\n" << desktop.Report();

    // What the gear launches.
    auto gear = desktop.Start("kavracore", {"<SETTINGS PROPERTY_VOTE_SETTINGS_WINDOW>"});
    ASSERT_TRUE(gear->Ended(30));
    std::string settings;
    ASSERT_TRUE(WaitUntil([&] { return XWindowViewable(settings = XWindowIdOf("KavraSuite Settings")); }, 30))
        << "no settings window\n" << desktop.Report();
    EXPECT_TRUE(WaitUntil([&] { return XStacksAbove(settings, bar); }, 10)) << XStacking() << RunCommand("xprop -id " + settings + " _NET_WM_STATE; xprop -id " + bar + " _NET_WM_STATE");
    if (const char* keep = std::getenv("SNAPPOLL_SHOT")) RunCommand("xwd -root -silent > '" + std::string(keep) + "'");
}
