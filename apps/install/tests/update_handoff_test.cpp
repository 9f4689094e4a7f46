// The update hand-off in temporary installs: the merge of a staged `update` tree (replaced,
// deleted and new files, emptied folders, links, entries that cannot be applied), `install` and
// `restart` with a stand-in system program that logs its arguments, the wait on the system
// program's lock, and a merge cut short and run again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KCEUpdateHandOff.h"
#include "StagedProgram.h"
#include "TestEnvironment.h"

namespace fs = std::filesystem;
using namespace kce::handoff;

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class UpdateHandOffTest : public ::testing::Test {
protected:
    UpdateHandOffTest()
        : m_namespace("KPL_OBJECT_NAMESPACE", "handoff-" + std::to_string(getpid()))
    {
        std::string root = ::testing::TempDir() + "handoff.XXXXXX";
        EXPECT_NE(mkdtemp(root.data()), nullptr);
        m_root = root;
        m_install = root + "/install";
        fs::create_directories(m_install);
        fs::copy_file(KAVRA_INSTALL_PROGRAM, m_install + "/install");
        fs::copy_file(KAVRA_RESTART_PROGRAM, m_install + "/restart");
        fs::copy_file(KAVRA_PLATFORM_LIBRARY, m_install + "/" + fs::path(KAVRA_PLATFORM_LIBRARY).filename().string());
        // The stand-in system program logs one line of its arguments for each start.
        Write(m_install + "/kavracore", "#!/bin/sh\necho \"kavracore $*\" >> '" + Log() + "'\n");
        chmod((m_install + "/kavracore").c_str(), 0755);
    }
    ~UpdateHandOffTest() override { fs::remove_all(m_root); }

    std::string Log() const { return m_root + "/log"; }
    const std::string& Install() const { return m_install; }

    // Runs a program of the install to its end; its exit code, -1 when it did not end in time.
    int Run(const std::string& name, const std::vector<std::string>& arguments)
    {
        StagedProcess process(m_install + "/" + name, arguments, {});
        if (!process.Started() || !process.Ended(20)) return -1;
        return process.ExitCode();
    }

    // Waits until the log holds `lines` lines; the log then.
    std::string LogOf(size_t lines)
    {
        for (int i = 0; i < 400; ++i) {
            const std::string log = Read(Log());
            if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Read(Log());
    }

    EnvGuard m_namespace;
    std::string m_root;
    std::string m_install;
};

TEST_F(UpdateHandOffTest, MergeAppliesEveryKindOfEntry)
{
    Write(Install() + "/a.so", "old a");
    Write(Install() + "/gone.so", "deleted by a zero-length file");
    Write(Install() + "/plugins/only.so", "its folder ends up empty");
    Write(Install() + "/keep/kept.txt", "untouched");
    Write(Install() + "/update/a.so", "new a");
    Write(Install() + "/update/gone.so", "");
    Write(Install() + "/update/plugins/only.so", "");
    Write(Install() + "/update/new/b.so", "new b");
    Write(Install() + "/update/keep/extra.txt", "added");
    // A link inside update points out of the tree: neither followed nor moved.
    Write(m_root + "/outside/secret", "outside");
    fs::create_symlink(m_root + "/outside", Install() + "/update/linked");
    fs::create_symlink(m_root + "/outside/secret", Install() + "/update/keep/secret");

    EXPECT_TRUE(ApplyUpdate(Install()));

    EXPECT_EQ(Read(Install() + "/a.so"), "new a");
    EXPECT_FALSE(fs::exists(Install() + "/gone.so"));
    EXPECT_FALSE(fs::exists(Install() + "/plugins")) << "a folder emptied by the merge is removed";
    EXPECT_EQ(Read(Install() + "/new/b.so"), "new b");
    EXPECT_EQ(Read(Install() + "/keep/kept.txt"), "untouched");
    EXPECT_EQ(Read(Install() + "/keep/extra.txt"), "added");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Install() + "/linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Install() + "/keep/secret")));
    EXPECT_EQ(Read(m_root + "/outside/secret"), "outside") << "the link's target is left alone";
    EXPECT_FALSE(fs::exists(fs::symlink_status(Install() + "/update")));
}

TEST_F(UpdateHandOffTest, MergeNeverLeavesTheInstallFolderThroughALink)
{
    // The install's own link to a folder outside it (as var links to the machine hive), and a
    // link in place of a file.
    const std::string outside = m_root + "/outside";
    Write(outside + "/registry.db", "the hive");
    Write(outside + "/old.so", "kept");
    Write(outside + "/target.so", "linked file");
    fs::create_symlink(outside, Install() + "/var");
    fs::create_symlink(outside + "/target.so", Install() + "/linked.so");
    Write(Install() + "/update/var/registry.db", "replaced");
    Write(Install() + "/update/var/old.so", "");
    Write(Install() + "/update/var/planted.so", "planted");
    Write(Install() + "/update/var/deeper/planted.so", "planted");
    Write(Install() + "/update/linked.so", "new file");
    Write(Install() + "/update/fine.so", "applied");

    EXPECT_FALSE(ApplyUpdate(Install())) << "refused entries are reported";

    EXPECT_EQ(Read(outside + "/registry.db"), "the hive");
    EXPECT_EQ(Read(outside + "/old.so"), "kept");
    EXPECT_EQ(Read(outside + "/target.so"), "linked file");
    EXPECT_FALSE(fs::exists(outside + "/planted.so"));
    EXPECT_FALSE(fs::exists(outside + "/deeper"));
    EXPECT_TRUE(fs::is_symlink(Install() + "/var")) << "the install's link stays";
    // A link in the install is replaced as a file of its own, never written through.
    EXPECT_FALSE(fs::is_symlink(Install() + "/linked.so"));
    EXPECT_EQ(Read(Install() + "/linked.so"), "new file");
    EXPECT_EQ(Read(Install() + "/fine.so"), "applied");
    // Refused entries are dropped: a staged tree that can never apply does not block the next.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Install() + "/update")));

    Write(Install() + "/update/var/registry.db", "replaced");
    EXPECT_EQ(Run("install", {}), 1);
    EXPECT_EQ(Read(outside + "/registry.db"), "the hive");
}

TEST_F(UpdateHandOffTest, InstallAppliesTheUpdateAndRunsTheSetUp)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool blocked;          // a file of the update cannot replace its target
        int exitCode;
        const char* setUp;     // the system program's arguments
    } cases[] = {
        {"plain", {}, false, 0, "kavracore -install\n"},
        {"silent", {"-silent"}, false, 0, "kavracore -install -silent\n"},
        {"silent within a word", {"x-silentx"}, false, 0, "kavracore -install -silent\n"},
        {"incomplete", {}, true, 1, "kavracore -install\n"},
        {"nothing staged", {}, false, 0, "kavracore -install\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Log());
        fs::remove_all(Install() + "/data");
        const bool staged = std::string(c.name) != "nothing staged";
        if (staged) Write(Install() + "/update/data/file.txt", "new");
        if (c.blocked) Write(Install() + "/data/file.txt/in-the-way", "a folder where the file goes");

        EXPECT_EQ(Run("install", c.arguments), c.exitCode);
        EXPECT_EQ(Read(Log()), c.setUp);
        if (c.blocked) {
            EXPECT_TRUE(fs::exists(Install() + "/update/data/file.txt")) << "what was not applied stays staged";
            fs::remove_all(Install() + "/update");
        } else {
            EXPECT_FALSE(fs::exists(Install() + "/update"));
            if (staged) {
                EXPECT_EQ(Read(Install() + "/data/file.txt"), "new");
            }
        }
    }
}

TEST_F(UpdateHandOffTest, RestartRunsInstallThenTheSystemProgram)
{
    Write(Install() + "/update/file.txt", "new");
    EXPECT_EQ(Run("restart", {"-silent"}), 0);
    EXPECT_EQ(LogOf(2), "kavracore -install -silent\nkavracore \n");
    EXPECT_EQ(Read(Install() + "/file.txt"), "new");
    EXPECT_FALSE(fs::exists(Install() + "/update"));
}

TEST_F(UpdateHandOffTest, RestartWaitsForTheSystemProgramToEnd)
{
    SystemLock running; // this test stands in for a system program that still runs
    StagedProcess restart(Install() + "/restart", {}, {});
    ASSERT_TRUE(restart.Started());
    EXPECT_FALSE(restart.Ended(0.3)) << "restart waits for the lock";
    EXPECT_FALSE(fs::exists(Log()));
    running.Release();
    ASSERT_TRUE(restart.Ended(20));
    EXPECT_EQ(restart.ExitCode(), 0);
    EXPECT_EQ(LogOf(1), "kavracore \n") << "without an update only the system program starts";
}

TEST_F(UpdateHandOffTest, RestartWithoutASystemProgramFails)
{
    fs::remove(Install() + "/kavracore");
    EXPECT_EQ(Run("restart", {}), 255);
}

TEST_F(UpdateHandOffTest, AMergeCutShortCompletesWhenRunAgain)
{
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/d" + std::to_string(i % 10) + "/f" + std::to_string(i);
        Write(Install() + name, "old");
        Write(Install() + "/update" + name, "new " + std::to_string(i));
    }
    int moved = 0;
    EXPECT_FALSE(MergeFolder(Install() + "/update", Install(), [&] { return moved++ < kFiles / 2; }));
    ASSERT_TRUE(fs::exists(Install() + "/update")) << "the first run was cut short";

    EXPECT_EQ(Run("install", {}), 0);
    EXPECT_FALSE(fs::exists(Install() + "/update"));
    int complete = 0;
    for (int i = 0; i < kFiles; ++i)
        complete += Read(Install() + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i)) ==
                    "new " + std::to_string(i);
    EXPECT_EQ(complete, kFiles);
}

TEST_F(UpdateHandOffTest, InstallKilledHalfwayThroughAMergeCompletesWhenRunAgain)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/d" + std::to_string(i % 10) + "/f" + std::to_string(i);
        Write(Install() + name, "old");
        Write(Install() + "/update" + name, "new " + std::to_string(i));
    }
    // The kernel kills the program at its 1,000th rename (before that rename happens).
    const std::string killed = "strace -f -o /dev/null -e trace=rename,renameat,renameat2 "
                               "-e inject=rename,renameat,renameat2:signal=KILL:when=1000 '" +
                               Install() + "/install' >/dev/null 2>&1";
    std::system(killed.c_str());
    ASSERT_TRUE(fs::exists(Install() + "/update")) << "the first run was killed";
    int applied = 0;
    for (int i = 0; i < kFiles; ++i)
        applied += Read(Install() + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i)) ==
                   "new " + std::to_string(i);
    EXPECT_GT(applied, 0);
    EXPECT_LT(applied, kFiles);

    EXPECT_EQ(Run("install", {}), 0);
    EXPECT_FALSE(fs::exists(Install() + "/update"));
    int complete = 0;
    for (int i = 0; i < kFiles; ++i)
        complete += Read(Install() + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i)) ==
                    "new " + std::to_string(i);
    EXPECT_EQ(complete, kFiles);
}

} // namespace
