#include "kpl/process.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kpl/error.h"
#include "kpl/event.h"
#include "kpl/text.h"
#include "sync_test_util.h"

namespace kpl {
namespace {

namespace fs = std::filesystem;
using test::Eventually;

// A private folder, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = fs::temp_directory_path() / "kplprocXXXXXX";
        if (mkdtemp(pattern.data())) m_path = fs::canonical(pattern);
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

void WriteFile(const std::string& path, const std::string& content, fs::perms mode = fs::perms(0644))
{
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, mode);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the child has been reaped: it is no longer a waitable child of this process.
bool Reaped(uint32_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

UniqueHandle Spawn(const std::string& program, const std::vector<std::string>& arguments, uint32_t* pid = nullptr)
{
    UniqueHandle h(SpawnProcess(program, arguments, {}, pid));
    EXPECT_TRUE(h) << program << " error " << GetLastError();
    return h;
}

uint32_t ExitCode(HANDLE h)
{
    uint32_t code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    return code;
}

TEST(Process, ExitCodesAreReportedAndChildrenReaped)
{
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        uint32_t exitCode;
    } cases[] = {
        {"/bin/true", {}, 0},
        {"/bin/sh", {"-c", "exit 3"}, 3},
        {"/bin/sh", {"-c", "exit 255"}, 255},
        {"/bin/sh", {"-c", "kill -TERM $$"}, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.arguments.empty() ? "" : c.arguments.back()));
        uint32_t pid = 0;
        UniqueHandle h = Spawn(c.program, c.arguments, &pid);
        ASSERT_TRUE(h);
        EXPECT_NE(pid, 0u);
        EXPECT_EQ(GetProcessId(h.get()), pid);
        EXPECT_EQ(WaitForSingleObject(h.get(), INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(ExitCode(h.get()), c.exitCode);
        EXPECT_TRUE(Reaped(pid));
        EXPECT_EQ(WaitForSingleObject(h.get(), 0), WAIT_OBJECT_0) << "stays signalled";
    }
}

TEST(Process, RunningChildTimesOutThenIsTerminatedWithTheGivenCode)
{
    uint32_t pid = 0;
    UniqueHandle h = Spawn("/bin/sleep", {"30"}, &pid);
    ASSERT_TRUE(h);
    EXPECT_EQ(ExitCode(h.get()), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(h.get(), 50), WAIT_TIMEOUT);

    EXPECT_TRUE(TerminateProcess(h.get(), 7));
    EXPECT_EQ(WaitForSingleObject(h.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(h.get()), 7u);
    EXPECT_TRUE(Reaped(pid));

    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(h.get(), 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ExitCode(h.get()), 7u);
}

TEST(Process, ChildWhoseHandleWasClosedIsStillReaped)
{
    uint32_t pid = 0;
    Spawn("/bin/sh", {"-c", "sleep 0.2"}, &pid).reset();
    EXPECT_TRUE(Eventually([&] { return Reaped(pid); }));
}

TEST(Process, ArgumentsReachTheChildVerbatimInItsFolder)
{
    TempDir dir;
    std::vector<std::string> arguments = {"-c", "pwd > out; printf '[%s]\\n' \"$@\" >> out", "sh",
                                          "a b",  "$(touch pwned)", "", "\"q\"\\"};
    UniqueHandle h(SpawnProcess("/bin/sh", arguments, dir.path().string()));
    ASSERT_TRUE(h);
    ASSERT_EQ(WaitForSingleObject(h.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(h.get()), 0u);
    EXPECT_EQ(ReadFile(dir / "out"), dir.path().string() + "\n[a b]\n[$(touch pwned)]\n[]\n[\"q\"\\]\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(Process, StartFailuresReportTheirCause)
{
    TempDir dir;
    WriteFile(dir / "plain", "#!/bin/sh\nexit 0\n", fs::perms(0644));
    WriteFile(dir / "garbage", "not a program\n", fs::perms(0755));
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
        uint32_t error;
    } cases[] = {
        {"missing program", dir / "none", {}, {}, ERROR_FILE_NOT_FOUND},
        {"not executable", dir / "plain", {}, {}, ERROR_ACCESS_DENIED},
        {"unknown format", dir / "garbage", {}, {}, ERROR_BAD_EXE_FORMAT},
        {"folder as program", dir.path().string(), {}, {}, ERROR_ACCESS_DENIED},
        {"missing folder", "/bin/true", {}, dir / "none", ERROR_DIRECTORY},
        {"file as folder", "/bin/true", {}, dir / "plain", ERROR_DIRECTORY},
        {"empty program", "", {}, {}, ERROR_INVALID_PARAMETER},
        {"NUL in an argument", "/bin/true", {std::string("a\0b", 3)}, {}, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        uint32_t pid = 12345;
        EXPECT_EQ(SpawnProcess(c.program, c.arguments, c.folder, &pid), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(pid, 12345u);
    }
}

TEST(Process, WaitForMultipleObjectsWakesOnProcessEnd)
{
    UniqueHandle event(CreateEvent(EventReset::Manual, false));
    UniqueHandle process = Spawn("/bin/sh", {"-c", "sleep 0.05"});
    HANDLE handles[] = {event.get(), process.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 10000), WAIT_OBJECT_0 + 1);
}

TEST(Process, HandlesOfOtherKindsAreRefused)
{
    UniqueHandle event(CreateEvent(EventReset::Manual, false));
    uint32_t code = 0;
    for (HANDLE h : {event.get(), static_cast<HANDLE>(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(GetExitCodeProcess(h, &code));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(TerminateProcess(h, 0));
        EXPECT_EQ(GetProcessId(h), 0u);
    }
}

TEST(Process, OpenProcessTellsLiveProcessesFromEndedOnes)
{
    UniqueHandle self(OpenProcess(SYNCHRONIZE, true, GetCurrentProcessId()));
    ASSERT_TRUE(self);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(GetProcessId(self.get()), GetCurrentProcessId());
    EXPECT_EQ(WaitForSingleObject(self.get(), 1), WAIT_TIMEOUT);
    EXPECT_EQ(ExitCode(self.get()), STILL_ACTIVE);

    uint32_t pid = 0;
    {
        UniqueHandle done = Spawn("/bin/true", {}, &pid);
        ASSERT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
    }
    for (uint32_t gone : {pid, 0u}) {
        SetLastError(0);
        EXPECT_EQ(OpenProcess(SYNCHRONIZE, false, gone), nullptr) << gone;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(Process, AForkedChildKnowsItsOwnId)
{
    const uint32_t parent = GetCurrentProcessId(); // asked once, so the parent's id is remembered
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(GetCurrentProcessId() == static_cast<uint32_t>(getpid()) && GetCurrentProcessId() != parent ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(GetCurrentProcessId(), parent);
}

TEST(Process, OpeningOwnChildSharesItsExitCode)
{
    uint32_t pid = 0;
    UniqueHandle started = Spawn("/bin/sleep", {"30"}, &pid);
    UniqueHandle opened(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, false, pid));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(TerminateProcess(opened.get(), 5));
    EXPECT_EQ(WaitForSingleObject(started.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(started.get()), 5u);
    EXPECT_EQ(ExitCode(opened.get()), 5u);
}

// A process that is not our child: the shell starts it in the background and exits.
uint32_t StartOrphan(const TempDir& dir, const std::string& seconds)
{
    UniqueHandle shell = Spawn("/bin/sh", {"-c", "sleep " + seconds + " & echo $! > " + (dir / "pid")});
    EXPECT_EQ(WaitForSingleObject(shell.get(), 10000), WAIT_OBJECT_0);
    return static_cast<uint32_t>(std::stoul(ReadFile(dir / "pid")));
}

TEST(Process, OpenedProcessOfAnotherParentSignalsItsEnd)
{
    TempDir dir;
    UniqueHandle h(OpenProcess(SYNCHRONIZE, false, StartOrphan(dir, "0.3")));
    ASSERT_TRUE(h);
    EXPECT_EQ(WaitForSingleObject(h.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h.get(), 10000), WAIT_OBJECT_0);
    uint32_t code = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeProcess(h.get(), &code)) << "the exit code of another's child is unknown";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    UniqueHandle killed(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, false, StartOrphan(dir, "30")));
    ASSERT_TRUE(killed);
    EXPECT_TRUE(TerminateProcess(killed.get(), 4));
    EXPECT_EQ(WaitForSingleObject(killed.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(killed.get()), 4u);
}

TEST(Process, CommandLineSplitsByTheWindowsRules)
{
    struct Case {
        std::u16string_view line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"", {}},
        {u" \t ", {}},
        {u"a \"b c\" d", {u"a", u"b c", u"d"}},
        {u"  a\tb  ", {u"a", u"b"}},
        {u"\"a\\\"b\"", {u"a\"b"}},                // "a\"b"      -> a"b
        {u"a\\\\\\\"b", {u"a\\\"b"}},              // a\\\"b      -> a\"b
        {u"\"a\\\\\" b", {u"a\\", u"b"}},          // "a\\" b     -> a\ and b
        {u"a\\\\b c\\", {u"a\\\\b", u"c\\"}},      // backslashes not before a quote stay
        {u"a\\\\\\\\\"b c\"", {u"a\\\\b c"}},      // a\\\\"b c"  -> a\\b c
        {u"\"\"", {u""}},
        {u"a \"\" b", {u"a", u"", u"b"}},
        {u"a\"b c\"d e", {u"ab cd", u"e"}},
        {u"\"a\"\"b\"", {u"a\"b"}},                // "" inside quotes is one quote
        {u"\"a\"\" b\"", {u"a\" b"}},              // ... and the quotes go on
        {u"\"open end", {u"open end"}},
        {u"\\\"", {u"\""}},
        {u"caf\u00e9 \"\u65e5 \u672c\"", {u"caf\u00e9", u"\u65e5 \u672c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << ToUtf8(c.line);
    }
}

// Shell open, with a stand-in for the desktop's opener first on PATH. The program and the opener
// each record their arguments in a file of their own.
class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        fs::create_directory(m_dir / "bin");
        fs::create_directory(m_dir / "folder");
        WriteFile(m_dir / "bin/xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + Opened() + "'\n", fs::perms(0755));
        WriteFile(m_dir / "program.sh",
                  "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + Ran() + "'\n", fs::perms(0755));
        WriteFile(m_dir / "notes.txt", "a document\n");
        WriteFile(m_dir / "plain.txt", "executable bit, but text\n", fs::perms(0755));
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        SetPath(m_dir / "bin:" + m_oldPath);
        m_oldCwd = fs::current_path();
    }
    void TearDown() override
    {
        SetPath(m_oldPath);
        fs::current_path(m_oldCwd);
    }

    void SetPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }
    std::string Opened() const { return m_dir / "opened"; }
    std::string Ran() const { return m_dir / "ran"; }
    std::u16string Path(const std::string& name) const { return FromUtf8(m_dir / name); }

    TempDir m_dir;
    std::string m_oldPath;
    fs::path m_oldCwd;
};

TEST_F(ShellOpenTest, ProgramsRunDirectlyAndEverythingElseGoesToTheOpener)
{
    const std::string dir = m_dir.path().string();
    struct Case {
        std::u16string file;
        std::u16string parameters;
        bool program; // recorded by the program, else by the opener
        std::string recorded;
    } cases[] = {
        {Path("program.sh"), u"one \"two three\" \"$(touch pwned)\" ;x", true,
         "4\n[one]\n[two three]\n[$(touch pwned)]\n[;x]\n"},
        {Path("program.sh"), u"", true, "0\n"},
        {u"program.sh", u"rel", true, "1\n[rel]\n"},
        {Path("notes.txt"), u"not passed", false, "[" + dir + "/notes.txt]\n"},
        {u"notes.txt", u"", false, "[" + dir + "/notes.txt]\n"},
        {u"-notes.txt", u"", false, "[" + dir + "/-notes.txt]\n"},
        {Path("folder"), u"", false, "[" + dir + "/folder]\n"},
        {Path("plain.txt"), u"x", false, "[" + dir + "/plain.txt]\n"},
        {u"https://example.org/a b?c=d", u"", false, "[https://example.org/a b?c=d]\n"},
        {u"mailto:someone@example.org", u"", false, "[mailto:someone@example.org]\n"},
    };
    WriteFile(m_dir / "-notes.txt", "dash\n");
    fs::current_path(m_dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.file));
        fs::remove(Opened());
        fs::remove(Ran());
        HANDLE h = nullptr;
        ASSERT_TRUE(ShellOpen(c.file, c.parameters, &h)) << GetLastError();
        UniqueHandle process(h);
        ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(ExitCode(h), 0u);
        EXPECT_EQ(ReadFile(c.program ? Ran() : Opened()), c.recorded);
        EXPECT_FALSE(fs::exists(c.program ? Opened() : Ran()));
    }
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
}

TEST_F(ShellOpenTest, WithoutAProcessHandleTheStartStillHappens)
{
    ASSERT_TRUE(ShellOpen(Path("program.sh"), u"quiet", nullptr));
    EXPECT_TRUE(Eventually([&] { return ReadFile(Ran()) == "1\n[quiet]\n"; }));
}

TEST_F(ShellOpenTest, MissingFilesAndAMissingOpenerFail)
{
    struct Case {
        const char* what;
        std::u16string file;
        bool withOpener;
    } cases[] = {
        {"missing file", Path("nothing-here.txt"), true},
        {"empty name", u"", true},
        {"missing opener, document", Path("notes.txt"), false},
        {"missing opener, URL", u"https://example.org/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPath(c.withOpener ? m_dir / "bin" : m_dir / "folder");
        HANDLE h = reinterpret_cast<HANDLE>(1);
        SetLastError(0);
        EXPECT_FALSE(ShellOpen(c.file, u"", &h));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_FALSE(fs::exists(Opened()));
}

// Kernels (or sandboxes) without pidfd_open: the same behaviour through the fallback. Runs in a
// fresh copy of the test program with pidfd_open refused by a seccomp filter.
bool RefusePidfdOpen()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           syscall(SYS_pidfd_open, getpid(), 0) == -1 && errno == ENOSYS;
}

int FallbackScenario()
{
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::cerr << "failed: " << what << "\n";
            ++failures;
        }
    };
    if (!RefusePidfdOpen()) {
        std::cerr << "cannot refuse pidfd_open\n";
        return 100;
    }
    uint32_t pid = 0, code = 0;
    UniqueHandle exits(SpawnProcess("/bin/sh", {"-c", "exit 3"}, {}, &pid));
    check(WaitForSingleObject(exits.get(), 10000) == WAIT_OBJECT_0, "child end");
    check(GetExitCodeProcess(exits.get(), &code) && code == 3, "exit code");
    check(Reaped(pid), "reaped");

    UniqueHandle sleeper(SpawnProcess("/bin/sleep", {"30"}, {}, &pid));
    check(WaitForSingleObject(sleeper.get(), 50) == WAIT_TIMEOUT, "time-out");
    UniqueHandle opened(OpenProcess(SYNCHRONIZE, false, pid));
    check(TerminateProcess(opened.get(), 9), "terminate");
    check(WaitForSingleObject(sleeper.get(), 10000) == WAIT_OBJECT_0, "terminated");
    check(GetExitCodeProcess(sleeper.get(), &code) && code == 9, "terminate code");
    check(!OpenProcess(SYNCHRONIZE, false, pid) && GetLastError() == ERROR_INVALID_PARAMETER, "gone");

    UniqueHandle self(OpenProcess(SYNCHRONIZE, false, GetCurrentProcessId()));
    check(self && WaitForSingleObject(self.get(), 30) == WAIT_TIMEOUT, "self alive");
    TempDir dir;
    UniqueHandle orphan(OpenProcess(SYNCHRONIZE, false, StartOrphan(dir, "0.2")));
    check(orphan && WaitForSingleObject(orphan.get(), 0) == WAIT_TIMEOUT, "orphan alive");
    check(WaitForSingleObject(orphan.get(), 10000) == WAIT_OBJECT_0, "orphan end");
    return failures;
}

TEST(ProcessDeathTest, WithoutPidfdsTheFallbackBehavesAlike)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(FallbackScenario()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kpl
