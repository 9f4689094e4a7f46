// The desktop opens a command file with the running system program: the generic xdg-open of a
// display session finds the program through the file type it registered in the user's folders.
#include <gtest/gtest.h>

#include "SystemProgramRun.h"

namespace {

TEST_F(SystemProgramRun, TheDesktopOpensTheShutdownShortcutWithTheRunningProgram)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on the test display";
    const pid_t program = Start({});
    ASSERT_EQ(WaitReady(), program);
    const std::string shortcut = Root() + "/Shutdown.kos";
    std::filesystem::copy_file(Install() + "/shortcuts/Shutdown.kos", shortcut);
    EXPECT_EQ(RunCommandStatus("xdg-open '" + shortcut + "'"), 0);
    EXPECT_EQ(Wait(program), 0);
}

} // namespace
