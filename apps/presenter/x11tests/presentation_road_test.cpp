// The spotlight and the reveal blind with the staged programs on an X display (no compositing
// manager) over a two-colour root pattern: the spotlight shows the desktop in its hole, grey
// around it and a blue ring; the pointer in the hole is over the window below; a drag on the grey
// moves the hole. Only one tool runs at a time, also after a killed one, and "<CLOSE>" ends the
// running tool. The blind pulled down uncovers the desktop above its bevelled edge.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "ShellCommand.h"
#include "StagedProgram.h"

namespace {

constexpr uint32_t kGrey = 0x505050;
constexpr uint32_t kBlue = 0x0000FF;

XWindowShot RootShot(const std::string& dir)
{
    const std::string id = RunCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    return TakeXWindowShot(id.substr(0, id.find('\n')), dir);
}

int ScreenSide(const char* which)
{
    const std::string text = RunCommand(std::string("xwininfo -root | sed -n 's/.*") + which + ": *\\([0-9]*\\).*/\\1/p'");
    return std::atoi(text.c_str());
}

void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 20; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 20) + " " + std::to_string(y1 + (y2 - y1) * i / 20);
    RunCommand(command + " sleep 0.2 mouseup 1");
}

class PresentationRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v xsetroot"), 0)
            << "xdotool, xwd, xwininfo or xsetroot is missing (scripts/deps installs them)";
        // A client that stays connected, so that the server does not reset (and forget the root
        // colour) whenever the last program closes its connection.
        holder = std::make_unique<StagedProcess>("/usr/bin/xdotool", std::vector<std::string>{"sleep", "600"},
                                                 std::map<std::string, std::string>{});
        ASSERT_TRUE(WaitUntil([] { return RunCommandStatus("xsetroot -solid '#F0E0C0'") == 0; }, 5));
        desktop = std::make_unique<StagedDesktop>("presentation-road", 57000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        width = ScreenSide("Width");
        height = ScreenSide("Height");
        ASSERT_GT(width, 300);
        ASSERT_GT(height, 300);
    }
    void TearDown() override
    {
        desktop.reset();
        RunCommand("xsetroot -def");
        holder.reset();
    }
    bool Shown(const std::string& title) { return !XWindowIdOf(title).empty(); }

    std::unique_ptr<StagedProcess> holder;
    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
    int width = 0, height = 0;
};

} // namespace

TEST_F(PresentationRoad, SpotlightHoleRingMoveAndOneToolAtATime)
{
    auto spotlight = desktop->Start("spotlight");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Spotlight"); }, 60)) << "no spotlight window";
    const int m = std::min(width, height);
    const int half = static_cast<int>(m * 0.3) / 2 + m / 100; // with the ring
    const int cx = width / 2, cy = height / 2;
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, cy) == kGrey; }, 20));
    EXPECT_EQ(shot.Pixel(cx, cy), 0xF0E0C0u) << "the desktop shows in the hole";
    EXPECT_EQ(shot.Pixel(cx + half - 4, cy), kBlue) << "the ring";
    EXPECT_EQ(shot.Pixel(cx, cy + half + 4), kGrey);

    // The pointer in the hole is over what lies below (the input shape), on the grey over the
    // spotlight.
    const auto windowUnder = [](int x, int y) {
        const std::string text = RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                            " sleep 0.1 getmouselocation --shell | sed -n 's/^WINDOW=//p'");
        return std::atol(text.c_str());
    };
    const long overlay = std::atol(XWindowIdOf("Spotlight").c_str());
    EXPECT_EQ(windowUnder(20, cy), overlay);
    EXPECT_NE(windowUnder(cx, cy), overlay);

    // The other tool does not start while this one runs, and leaves the spotlight as it is.
    auto reveal = desktop->Start("reveal");
    ASSERT_TRUE(reveal->Ended(30)) << "a second presentation tool keeps running";
    EXPECT_FALSE(Shown("Reveal"));
    EXPECT_TRUE(Shown("Spotlight"));

    // A drag on the grey moves the hole with the pointer.
    Drag(100, cy, 300, cy);
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(cx + 200, cy) == 0xF0E0C0u; }, 10))
        << "the hole did not follow the drag";
    EXPECT_EQ(shot.Pixel(cx - half + 50, cy), kGrey);
    EXPECT_EQ(shot.Pixel(cx + 200 + half - 4, cy), kBlue);

    // "<CLOSE>" from a second start ends the spotlight; "<close>" does not.
    auto lower = desktop->Start("spotlight", {"<close>"});
    ASSERT_TRUE(lower->Ended(30));
    EXPECT_FALSE(spotlight->Ended(1));
    auto close = desktop->Start("spotlight", {"<CLOSE>"});
    ASSERT_TRUE(close->Ended(30));
    ASSERT_TRUE(spotlight->Ended(30)) << "the spotlight does not end after <CLOSE>";
}

TEST_F(PresentationRoad, BlindPulledDownAndAToolAfterAKilledOne)
{
    auto reveal = desktop->Start("reveal");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Reveal"); }, 60)) << "no reveal window";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, 200) == kGrey; }, 20));

    Drag(width / 3, 20, width / 3, 320);
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, 200) == 0xF0E0C0u; }, 10))
        << "the blind did not come down";
    EXPECT_EQ(shot.Pixel(20, 299), 0xF0E0C0u);
    EXPECT_EQ(shot.Pixel(20, 301), 0x707070u); // the light band of the edge
    EXPECT_EQ(shot.Pixel(20, 310), 0x303030u); // the dark band
    EXPECT_EQ(shot.Pixel(20, 320), kGrey);

    // A killed tool leaves nothing that keeps the other one out.
    desktop->Runs("reveal", SIGKILL);
    ASSERT_TRUE(reveal->Ended(10));
    auto spotlight = desktop->Start("spotlight");
    EXPECT_TRUE(WaitUntil([&] { return Shown("Spotlight"); }, 60)) << "the spotlight does not start after a killed reveal";
    auto close = desktop->Start("spotlight", {"<CLOSE>"});
    ASSERT_TRUE(close->Ended(30));
    EXPECT_TRUE(spotlight->Ended(30));
}
