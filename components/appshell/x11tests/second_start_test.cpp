// A second start of a running program under a window manager: the program's window, minimized,
// comes back and to the front.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ProgramRunFixture.h"
#include "ShellCommand.h"
#include "kdk/KDKApplication.h"

namespace {

constexpr const char* kTitle = "Shell Second Start";

// The id of the shown window titled kTitle, waiting up to 20 s for it; empty when none shows.
std::string ShownWindow()
{
    // A search ends with an error when a window goes while it is walked: it is tried again.
    std::string id = RunCommand(std::string("for i in $(seq 200); do id=$(xdotool search --onlyvisible --name '^") +
                                kTitle + "$' 2>/dev/null | head -n 1); [ -n \"$id\" ] && break; sleep 0.1; done; echo $id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// Whether the window `id` is the window manager's active window, waiting up to 20 s for it.
bool BecomesActive(const std::string& id)
{
    return RunCommandStatus("for i in $(seq 200); do [ \"$(xdotool getactivewindow 2>/dev/null)\" = " + id +
                            " ] && exit 0; sleep 0.1; done; exit 1") == 0;
}

TEST_F(ProgramRunTest, ASecondStartRestoresAndActivatesAMinimizedProgram)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X display";
    ASSERT_EQ(RunCommandStatus("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"), 0)
        << "needs a window manager";
    m_environment.emplace_back("KAVRA_SHELLTEST_WINDOW", kTitle);
    kpl::HANDLE program = Start({});
    ASSERT_TRUE(WaitForLine("window shown"));
    const std::string id = ShownWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(RunCommandStatus("timeout 20 xdotool windowminimize --sync " + id), 0);
    EXPECT_TRUE(RunCommand("xprop -id " + id + " WM_STATE").find("Iconic") != std::string::npos);

    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    ASSERT_TRUE(WaitForLine("command null"));
    EXPECT_EQ(ShownWindow(), id);
    EXPECT_TRUE(BecomesActive(id));
    EXPECT_TRUE(RunCommand("xprop -id " + id + " WM_STATE").find("Normal") != std::string::npos);

    EXPECT_EQ(Wait(Start({"quit"})), KDK_EXIT_OK);
    EXPECT_EQ(Wait(program), KDK_EXIT_OK);
}

} // namespace
