// The text tools' keyboard mode with the real program from the staged install and a stand-in
// "onboard" first on PATH: "<TOGGLE>" starts the keyboard and, when it is open, closes it with
// WM_DELETE_WINDOW; a keyboard window closed by hand turns the mode off; a keyboard opened by
// hand is adopted; its own close button, which hides it, turns the mode off; it ends with the
// suite; a keyboard that cannot be started or ends as it starts shows the error box. The installed
// onboard (it needs the session's D-Bus bus) opens and closes the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ShellCommand.h"
#include "StagedProgram.h"

namespace {

namespace fs = std::filesystem;

std::string KeyboardWindow() { return RunCommand("xdotool search --class '^Onboard$' 2>/dev/null | head -1"); }
std::string ShownKeyboard()
{
    std::string id = RunCommand("xdotool search --onlyvisible --class '^Onboard$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

class KeyboardRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
        desktop = std::make_unique<StagedDesktop>("scribepad-keyboard", 58600);
        ASSERT_TRUE(desktop->Ok());
        environment = desktop->Environment();
        bin = desktop->Home() + "/bin";
        fs::create_directory(bin);
        log = desktop->Home() + "/standin.log";
        environment["SCRIBEPAD_STANDIN_LOG"] = log;
        const char* path = std::getenv("PATH");
        environment["PATH"] = bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
    void TearDown() override
    {
        RunCommand("xdotool search --class '^Onboard$' 2>/dev/null | xargs -r -n1 xdotool windowkill 2>/dev/null");
        desktop.reset();
    }
    void InstallStandIn() { fs::create_symlink(SCRIBEPAD_STANDIN, bin + "/onboard"); }
    // Starts the program and waits for its (hidden) pad window: it then takes commands.
    std::unique_ptr<StagedProcess> StartScribepad()
    {
        auto scribepad = std::make_unique<StagedProcess>(StagedDesktop::Stage("scribepad"),
                                                         std::vector<std::string>{}, environment);
        EXPECT_TRUE(WaitUntil([&] { return !RunCommand("xdotool search --name '^Writing Pad$' 2>/dev/null").empty(); },
                              60))
            << "the program did not start";
        return scribepad;
    }
    std::string Log() const
    {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Toggle()
    {
        StagedProcess toggle(StagedDesktop::Stage("scribepad"), {"<TOGGLE>"}, environment);
        ASSERT_TRUE(toggle.Ended(30));
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::map<std::string, std::string> environment;
    std::string bin, log;
};

} // namespace

TEST_F(KeyboardRoad, ToggleStartsTheKeyboardClosingItByHandTurnsTheModeOffAndToggleCloses)
{
    InstallStandIn();
    auto scribepad = StartScribepad();
    Toggle();
    ASSERT_TRUE(WaitUntil([&] { return !KeyboardWindow().empty(); }, 30)) << "the keyboard did not start";
    EXPECT_EQ(Log(), "start\n");
    usleep(450 * 1000); // the program has seen the window

    // Closed by hand: within two ticks the mode is off, so the next toggle starts it again.
    RunCommand("xdotool windowkill " + KeyboardWindow());
    ASSERT_TRUE(WaitUntil([&] { return KeyboardWindow().empty(); }, 10));
    usleep(450 * 1000);
    Toggle();
    ASSERT_TRUE(WaitUntil([&] { return Log() == "start\nstart\n"; }, 30)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return !KeyboardWindow().empty(); }, 30));
    usleep(450 * 1000);

    // Off: the keyboard is asked to close.
    Toggle();
    EXPECT_TRUE(WaitUntil([&] { return Log() == "start\nstart\ndelete\n"; }, 30)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return KeyboardWindow().empty(); }, 10));
}

TEST_F(KeyboardRoad, AKeyboardOpenedByHandIsAdopted)
{
    InstallStandIn();
    auto scribepad = StartScribepad();
    StagedProcess byHand(SCRIBEPAD_STANDIN, {}, environment);
    ASSERT_TRUE(WaitUntil([&] { return !KeyboardWindow().empty(); }, 30));
    usleep(450 * 1000);
    // Adopted: the mode is on, so the toggle closes it instead of starting another.
    Toggle();
    EXPECT_TRUE(WaitUntil([&] { return Log() == "start\ndelete\n"; }, 30)) << Log();
}

// The keyboard's own close button only hides its window: the mode goes off with it, so that one
// toggle shows the keyboard again.
TEST_F(KeyboardRoad, ItsOwnCloseButtonTurnsTheModeOff)
{
    InstallStandIn();
    auto scribepad = StartScribepad();
    Toggle();
    std::string shown;
    ASSERT_TRUE(WaitUntil([&] { return !(shown = ShownKeyboard()).empty(); }, 30)) << "the keyboard did not start";
    usleep(450 * 1000); // the program has seen the window
    RunCommand("xdotool mousemove --window " + shown + " 40 40 click 1");
    ASSERT_TRUE(WaitUntil([&] { return Log() == "start\nhide\n"; }, 10)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return ShownKeyboard().empty(); }, 10));
    usleep(450 * 1000);
    Toggle();
    EXPECT_TRUE(WaitUntil([&] { return Log() == "start\nhide\nstart\n"; }, 30)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return !ShownKeyboard().empty(); }, 30)) << "one toggle did not bring it back";
}

// The keyboard the text tools started ends when the suite is shut down.
TEST_F(KeyboardRoad, TheKeyboardEndsWithTheSuite)
{
    InstallStandIn();
    auto scribepad = StartScribepad();
    Toggle();
    ASSERT_TRUE(WaitUntil([&] { return !ShownKeyboard().empty(); }, 30)) << "the keyboard did not start";
    StagedProcess stop(StagedDesktop::Stage("kavracore"), {StagedDesktop::Stage("shortcuts/Shutdown.kos")}, environment);
    ASSERT_TRUE(stop.Ended(30));
    ASSERT_TRUE(scribepad->Ended(30)) << "the text tools did not end";
    EXPECT_TRUE(WaitUntil([&] { return KeyboardWindow().empty(); }, 10)) << "the keyboard stays";
}

// A keyboard that ends as it starts (onboard without the session's message bus) turns the mode
// off and says why.
TEST_F(KeyboardRoad, AKeyboardThatEndsAsItStartsSaysWhy)
{
    const std::string failing = bin + "/onboard";
    std::ofstream(failing) << "#!/bin/sh\necho 'no session bus' >&2\nexit 1\n";
    fs::permissions(failing, fs::perms::owner_all);
    environment["DBUS_SESSION_BUS_ADDRESS"] = "";
    auto scribepad = StartScribepad();
    Toggle();
    EXPECT_TRUE(WaitUntil(
        [&] { return !RunCommand("xdotool search --onlyvisible --name '^On-Screen Keyboard$' 2>/dev/null").empty(); },
        30))
        << "no error box";
    if (const char* keep = std::getenv("SCRIBEPAD_SHOT")) RunCommand("xwd -root -silent > '" + std::string(keep) + "'");
}

TEST_F(KeyboardRoad, AKeyboardThatCannotStartShowsTheError)
{
    // An "onboard" that cannot be run, and a PATH without the installed one.
    std::ofstream(bin + "/onboard") << "not a program\n";
    environment["PATH"] = bin;
    auto scribepad = StartScribepad();
    Toggle();
    EXPECT_TRUE(WaitUntil(
        [&] { return !RunCommand("xdotool search --name 'On-Screen Keyboard' 2>/dev/null").empty(); }, 30))
        << "no error box";
}

TEST_F(KeyboardRoad, TheInstalledKeyboardOpensAndCloses)
{
    ASSERT_EQ(RunCommandStatus("command -v onboard && command -v dbus-daemon"), 0)
        << "onboard or dbus-daemon is missing (scripts/deps installs them)";
    // The session's message bus, which onboard needs.
    const std::string socket = desktop->Home() + "/session-bus";
    StagedProcess bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket}, environment);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10)) << "no session bus";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
    auto scribepad = StartScribepad();
    Toggle();
    ASSERT_TRUE(WaitUntil([&] { return !KeyboardWindow().empty(); }, 60)) << "the keyboard did not open";
    usleep(450 * 1000); // the program has seen the window
    Toggle();
    EXPECT_TRUE(WaitUntil([&] { return KeyboardWindow().empty(); }, 30)) << "the keyboard stays open";
}
