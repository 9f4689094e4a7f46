// The camera view program with the real system program on an X display, on the simulated camera
// (KAVRA_SIM_CAMERA): the system program's camera streams at start; the view program's camera
// asks for it over the bus, streams with the lights on and shows the picture in its frame; the
// camera's removal brings the waiting screen, its return the picture; "<close>" in small letters
// does nothing, "<TOGGLE>" closes the program, which sends its closing command and hands the
// camera back to the system program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;

struct Command {
    std::string pid;
    std::string word;
};

class ViewRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xwd && command -v xdotool"), 0) << "xwd or xdotool is missing";
        desktop = std::make_unique<StagedDesktop>("view-road", 55500);
        ASSERT_TRUE(desktop->Ok());
        camera = desktop->Home() + "/camera";
        fs::create_directory(camera);
        std::ofstream(camera + "/camera.txt") << "format 320 240 1/30\nformat 640 480 1/30\n"
                                                 "control brightness -64 64 1 0\ncontrol contrast 0 100 1 30\n";
        std::ofstream(camera + "/status") << "0x80\n";
        std::ofstream(camera + "/present") << "";
        environment = desktop->Environment();
        environment["KAVRA_SIM_CAMERA"] = camera;
    }
    void TearDown() override { desktop.reset(); }

    std::vector<Command> Commands() const
    {
        std::vector<Command> all;
        std::ifstream in(camera + "/commands.log");
        Command c;
        while (in >> c.pid >> c.word) all.push_back(c);
        return all;
    }
    // Whether `pid` (or anybody, when empty) sent `word` at or after position `from`.
    bool Sent(const std::string& word, const std::string& pid = {}, size_t from = 0) const
    {
        const auto all = Commands();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].word == word && (pid.empty() || all[i].pid == pid)) return true;
        return false;
    }
    // The process named `program` that sees this test's camera; empty when there is none.
    std::string PidOf(const std::string& program) const
    {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            if (!std::getline(comm, name) || name != program) continue;
            std::ifstream variables(entry.path() / "environ", std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(variables), {}};
            if (text.find("KAVRA_SIM_CAMERA=" + camera + '\0') != std::string::npos) return pid;
        }
        return {};
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string camera;
    std::map<std::string, std::string> environment;
};

TEST_F(ViewRoad, HandOverPictureWaitingAndToggle)
{
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = XWindowIdOf("Document Camera")).empty(); }, 60))
        << desktop->Report(true);
    const std::string viewPid = PidOf("kavra-view"), systemPid = PidOf("kavracore");
    ASSERT_FALSE(viewPid.empty());
    ASSERT_FALSE(systemPid.empty());

    // The view program streams with the lights on; its frame (0xD4DEF4) shows once the picture is up.
    ASSERT_TRUE(WaitUntil([&] { return Sent("0x300901", viewPid) && Sent("0x030901", viewPid); }, 30))
        << "the view program never streamed";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0xD4DEF4) > 1000 && shot.Count(0xC0C0C0) < 1000;
    })) << "no picture in the frame";

    // Gone: the waiting screen's grey; back: the picture again.
    fs::remove(camera + "/present");
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0xC0C0C0) > 100000 && shot.Has(0x0000FF);
    })) << "no waiting screen";
    const size_t before = Commands().size();
    std::ofstream(camera + "/present") << "";
    ASSERT_TRUE(WaitUntil([&] { return Sent("0x300901", viewPid, before); }, 30)) << "not streaming again";
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0xC0C0C0) < 1000;
    })) << "the picture did not come back";

    // Small letters do nothing; the toggle closes the program, which hands the camera back.
    StagedProcess lower(StagedDesktop::Stage("kavra-view"), {"<close>"}, environment);
    EXPECT_TRUE(lower.Ended(20));
    EXPECT_FALSE(view.Ended(1));
    const size_t open = Commands().size();
    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    ASSERT_TRUE(view.Ended(20)) << "the toggle did not close the program";
    EXPECT_TRUE(Sent("0x100901", viewPid, open));
    EXPECT_TRUE(WaitUntil([&] { return Sent("0x300901", systemPid, open); }, 20)) << "the system program did not stream again";
}

} // namespace

namespace {

// A camera whose every picture is black (Y 16): the picture counts as drawn, since its pixels are
// opaque, and the waiting screen goes.
TEST_F(ViewRoad, AnAllBlackPictureCountsAsDrawn)
{
    {
        std::ofstream black(camera + "/black.yuv", std::ios::binary);
        const std::string pair = {char(16), char(128), char(16), char(128)};
        for (int i = 0; i < 320 * 240 / 2 * 2; ++i) black << pair;
    }
    std::ofstream(camera + "/camera.txt") << "format 320 240 1/30\nsource " << camera << "/black.yuv\n";
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = XWindowIdOf("Document Camera")).empty(); }, 60));
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0x000000) > 10000 && shot.Count(0xC0C0C0) < 1000;
    })) << "the black picture left the waiting screen up";
    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    EXPECT_TRUE(view.Ended(20));
}

} // namespace
