// When the X display goes away (the session's server ends), the notebook ends with it instead of
// running on unseen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "OwnXServer.h"
#include "StagedProgram.h"
#include "TestEnvironment.h"

namespace {

TEST(NotebookDisplayLost, TheNotebookEndsWhenItsDisplayEnds)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    OwnXServer server;
    const std::string folder = (std::filesystem::path(::testing::TempDir()) /
                                ("kavra-display-lost-" + std::to_string(getpid())))
                                   .string();
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(server.Start(folder, false)) << "Xvfb did not start";
    EnvGuard display("DISPLAY", server.Name());
    StagedDesktop desktop("display-lost", 56000);
    ASSERT_TRUE(desktop.Ok());

    std::unique_ptr<StagedProcess> notebook = desktop.Start("notebook");
    ASSERT_TRUE(notebook->Started());
    ASSERT_TRUE(WaitUntil([&] { return !XWindowIdOf("Untitled - Notebook").empty(); }, 60)) << desktop.Report();

    server.Stop();
    EXPECT_TRUE(notebook->Ended(10)) << "the notebook ends with its display\n" << desktop.Report(true);
    EXPECT_EQ(notebook->ExitCode(), 1);
    std::filesystem::remove_all(folder);
}

} // namespace
