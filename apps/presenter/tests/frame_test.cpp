// The presentation tools' frame: one tool at a time through the presence lock (also after a
// killed tool), the exact "CLOSE" command, and the tool's life on the main thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "KPTPresenter.h"

namespace {

namespace fs = std::filesystem;

class PresenceLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = (fs::temp_directory_path() / "kavra-presenter.XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        folder = root;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        const char* old = getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) saved = old, hadSaved = true;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadSaved) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(folder);
    }

    // A child process that takes the lock, reports it through a pipe and then sleeps.
    pid_t StartHolder()
    {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            KPTPresenceLock lock;
            const char ok = lock.Acquire() ? '1' : '0';
            if (write(fds[1], &ok, 1) != 1) _exit(2);
            for (;;) pause();
        }
        close(fds[1]);
        char ok = 0;
        const bool read1 = read(fds[0], &ok, 1) == 1;
        close(fds[0]);
        return read1 && ok == '1' ? pid : -1;
    }

    std::string folder, saved;
    bool hadSaved = false;
};

TEST_F(PresenceLockTest, OneToolAtATimeAndNoneLeftAfterAKill)
{
    const pid_t holder = StartHolder();
    ASSERT_GT(holder, 0);
    KPTPresenceLock lock;
    EXPECT_FALSE(lock.Acquire()); // the other tool runs
    EXPECT_FALSE(lock.IsHeld());

    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(lock.Acquire()); // a killed tool leaves no stale lock
    EXPECT_TRUE(lock.IsHeld());

    // Held here: a second start in this process is refused too, and after the release it works.
    KPTPresenceLock second;
    EXPECT_FALSE(second.Acquire());
    lock.Release();
    EXPECT_TRUE(second.Acquire());
}

TEST(CloseCommandTest, OnlyTheExactBracketedClose)
{
    char16_t close[] = u"CLOSE";
    char16_t lower[] = u"close";
    char16_t other[] = u"OPEN";
    char16_t* closeOnly[] = {close};
    char16_t* lowerOnly[] = {lower};
    char16_t* otherThenClose[] = {other, nullptr, close};
    char16_t* plain[] = {close};
    const KOS_COMMAND_LINE cases[] = {
        {0, nullptr, 1, closeOnly},
        {0, nullptr, 1, lowerOnly},
        {0, nullptr, 3, otherThenClose},
        {1, plain, 0, nullptr}, // a plain argument is no command
    };
    const bool expected[] = {true, false, true, false};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(KPTHasCloseCommand(&cases[i]), expected[i]) << i;
    EXPECT_FALSE(KPTHasCloseCommand(nullptr));
}

struct CountingTool final : KPTTool {
    explicit CountingTool(bool ok) : ok(ok) { ++alive; }
    ~CountingTool() override { --alive; }
    bool Create() override { ++creates; return ok; }
    bool ok;
    static inline int alive = 0, creates = 0;
};

TEST(ToolLifeTest, FailedCreateDeletesTheToolAndOneToolAtMost)
{
    CountingTool::alive = CountingTool::creates = 0;
    EXPECT_TRUE(KPTCreateToolOnMainThread([]() -> KPTTool* { return new CountingTool(false); }));
    EXPECT_EQ(CountingTool::alive, 0);
    EXPECT_EQ(KPTCurrentTool(), nullptr);

    auto make = []() -> KPTTool* { return new CountingTool(true); };
    EXPECT_TRUE(KPTCreateToolOnMainThread(make));
    EXPECT_TRUE(KPTCreateToolOnMainThread(make)); // a tool exists: nothing new
    EXPECT_EQ(CountingTool::alive, 1);
    EXPECT_EQ(CountingTool::creates, 2);

    // The manager's last release deletes the tool (on this thread: no core runs here).
    auto* manager = new KPTToolManager;
    manager->AddRef();
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(CountingTool::alive, 1);
    EXPECT_EQ(manager->Release(), 0u);
    EXPECT_EQ(CountingTool::alive, 0);
    EXPECT_EQ(KPTCurrentTool(), nullptr);
}

} // namespace
