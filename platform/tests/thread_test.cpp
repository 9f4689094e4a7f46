#include "kpl/thread.h"

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "kpl/error.h"
#include "kpl/event.h"
#include "kpl/time.h"
#include "sync_test_util.h"

namespace kpl {
namespace {

using test::ElapsedMs;
using test::Eventually;
using test::StartThread;

int NiceOf(uint32_t tid)
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, tid);
    EXPECT_EQ(errno, 0);
    return nice;
}

// The nice value of the test process's main thread stands for the process's priority class.
int BaseNice() { return NiceOf(static_cast<uint32_t>(getpid())); }

int Clamp(int nice) { return nice < -20 ? -20 : nice > 19 ? 19 : nice; }

std::string CommOf(uint32_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A thread that runs until released; reports its id.
struct ParkedThread {
    UniqueHandle release{CreateEvent(EventReset::Manual, false)};
    std::atomic<uint32_t> seenId{0};
    std::function<void()> body = [this] {
        seenId = GetCurrentThreadId();
        WaitForSingleObject(release.get(), INFINITE);
    };
    uint32_t id = 0;
    UniqueHandle handle{CreateThread(
        [](void* p) -> uint32_t {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        &body, &id)};

    ~ParkedThread()
    {
        SetEvent(release.get());
        WaitForSingleObject(handle.get(), INFINITE);
    }
};

TEST(Thread, RunsWithArgumentAndJoinsWithTimeout)
{
    UniqueHandle go(CreateEvent(EventReset::Manual, false));
    struct Args {
        HANDLE go;
        std::atomic<int> value{0};
        std::atomic<uint32_t> id{0};
    } args{go.get()};
    uint32_t id = 0;
    UniqueHandle thread(CreateThread(
        [](void* p) -> uint32_t {
            auto* a = static_cast<Args*>(p);
            a->id = GetCurrentThreadId();
            WaitForSingleObject(a->go, INFINITE);
            a->value = 42;
            return 0;
        },
        &args, &id));
    ASSERT_TRUE(thread);

    EXPECT_EQ(WaitForSingleObject(thread.get(), 50), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
    SetEvent(go.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(args.value.load(), 42);
    EXPECT_EQ(args.id.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    // A finished thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
}

TEST(Thread, HandleSignalledOnlyAfterThreadLocalsAreDestroyed)
{
    static std::atomic<bool> destroyed{false};
    struct SlowDestructor {
        ~SlowDestructor()
        {
            Sleep(100);
            destroyed = true;
        }
    };
    UniqueHandle thread(CreateThread(
        [](void*) -> uint32_t {
            thread_local SlowDestructor local;
            (void)&local;
            return 0;
        },
        nullptr));
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(destroyed.load());
}

TEST(Thread, ClosingTheHandleLetsTheThreadFinish)
{
    UniqueHandle done(CreateEvent(EventReset::Manual, false));
    HANDLE doneHandle = done.get();
    HANDLE thread = CreateThread(
        [](void* p) -> uint32_t {
            Sleep(20);
            SetEvent(static_cast<HANDLE>(p));
            return 0;
        },
        doneHandle);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
}

TEST(Thread, StaleAndForeignHandlesAreRejected)
{
    HANDLE event = CreateEvent(EventReset::Manual, false);
    ASSERT_TRUE(CloseHandle(event));

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0), WAIT_FAILED);
    EXPECT_EQ(SuspendThread(event), 0xFFFFFFFFu);

    // An event handle is no thread handle, nor the reverse.
    UniqueHandle other(CreateEvent(EventReset::Manual, false));
    EXPECT_EQ(GetThreadPriority(other.get()), THREAD_PRIORITY_ERROR_RETURN);
    ParkedThread t;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEvent(t.handle.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CreateThread(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Thread, DescriptionIsCutToFifteenBytesAtACharacterBoundary)
{
    struct Case {
        std::string name;
        std::string os;
    } cases[] = {
        {"Worker", "Worker"},
        {"Message Bus Thr", "Message Bus Thr"},
        {"Message Bus Thread", "Message Bus Thr"},
        {"Zeichenprüfung!", "Zeichenprüfung"}, // 'ü' is two bytes: 16 in all
        {"ABCDEFGHIJKLMN\xC3\xA9", "ABCDEFGHIJKLMN"}, // byte 16 would split the 'é'
        {"Ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "Ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    };
    ParkedThread t;
    for (const Case& c : cases) {
        EXPECT_TRUE(SetThreadDescription(t.handle.get(), c.name));
        EXPECT_EQ(CommOf(t.id), c.os) << c.name;
    }
}

TEST(Thread, PriorityLevelsBecomeNiceValuesRelativeToTheProcess)
{
    struct Case {
        int level;
        int offset;
    } cases[] = {
        // Highest first: an unprivileged process can still lower a thread step by step.
        {THREAD_PRIORITY_TIME_CRITICAL, -20}, {THREAD_PRIORITY_HIGHEST, -10}, {THREAD_PRIORITY_ABOVE_NORMAL, -5},
        {THREAD_PRIORITY_NORMAL, 0},          {THREAD_PRIORITY_BELOW_NORMAL, 5}, {THREAD_PRIORITY_LOWEST, 10},
        {THREAD_PRIORITY_IDLE, 19},
    };
    ParkedThread t;
    const int base = BaseNice();
    EXPECT_EQ(GetThreadPriority(t.handle.get()), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(NiceOf(t.id), base);
    for (const Case& c : cases) {
        int before = GetThreadPriority(t.handle.get());
        int niceBefore = NiceOf(t.id);
        if (SetThreadPriority(t.handle.get(), c.level)) {
            EXPECT_EQ(NiceOf(t.id), Clamp(base + c.offset)) << c.level;
            EXPECT_EQ(GetThreadPriority(t.handle.get()), c.level);
        } else {
            // Only raising a thread above the process may be refused (no CAP_SYS_NICE).
            EXPECT_LT(Clamp(base + c.offset), niceBefore) << c.level;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_EQ(GetThreadPriority(t.handle.get()), before);
            EXPECT_EQ(NiceOf(t.id), niceBefore);
        }
    }
    for (int invalid : {3, -3, 14, 16, -16}) {
        EXPECT_FALSE(SetThreadPriority(t.handle.get(), invalid));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(GetThreadPriority(t.handle.get()), THREAD_PRIORITY_IDLE);
}

TEST(Thread, NewThreadStartsAtNormalWhateverItsCreatorRuns)
{
    // The creator lowers itself first; its new thread must still start at the process's level.
    struct Result {
        int level = 99;
        int nice = 99;
    } result;
    std::function<void()> creator = [&] {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
        ParkedThread child;
        result.level = GetThreadPriority(child.handle.get());
        result.nice = NiceOf(child.id);
    };
    UniqueHandle thread = StartThread(&creator);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    if (geteuid() == 0) {
        EXPECT_EQ(result.level, THREAD_PRIORITY_NORMAL);
        EXPECT_EQ(result.nice, BaseNice());
    } else {
        // The child cannot regain the inherited nice value: it reports the level it runs at.
        EXPECT_EQ(result.level, THREAD_PRIORITY_IDLE);
    }
}

TEST(Thread, UnprivilegedRaiseIsRefusedAndLevelKept)
{
    // In a child process without privileges: lowering works, raising again is refused.
    pid_t pid = test::ForkChild([] {
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) return 10;
        rlimit limit{0, 0};
        if (setrlimit(RLIMIT_NICE, &limit) != 0) return 11;
        ParkedThread t;
        if (!SetThreadPriority(t.handle.get(), THREAD_PRIORITY_LOWEST)) return 12;
        if (SetThreadPriority(t.handle.get(), THREAD_PRIORITY_NORMAL)) return 13;
        if (GetLastError() != ERROR_ACCESS_DENIED) return 14;
        if (GetThreadPriority(t.handle.get()) != THREAD_PRIORITY_LOWEST) return 15;
        if (NiceOf(t.id) != Clamp(BaseNice() + 10)) return 16;
        // The calling (non-platform) thread goes through GetCurrentThread().
        if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL)) return 17;
        if (GetThreadPriority(GetCurrentThread()) != THREAD_PRIORITY_BELOW_NORMAL) return 18;
        if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL)) return 19;
        if (GetThreadPriority(GetCurrentThread()) != THREAD_PRIORITY_BELOW_NORMAL) return 20;
        return 0;
    });
    EXPECT_EQ(test::JoinChild(pid), 0);
}

TEST(Thread, SuspendStopsProgressUntilEveryResume)
{
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> counter{0};
    std::function<void()> spin = [&] {
        while (!stop) counter.fetch_add(1);
    };
    UniqueHandle thread = StartThread(&spin);
    ASSERT_TRUE(Eventually([&] { return counter > 0; }));

    EXPECT_EQ(SuspendThread(thread.get()), 0u);
    uint64_t frozen = counter.load();
    Sleep(100);
    EXPECT_EQ(counter.load(), frozen);

    EXPECT_EQ(SuspendThread(thread.get()), 1u);
    EXPECT_EQ(ResumeThread(thread.get()), 2u);
    Sleep(50);
    EXPECT_EQ(counter.load(), frozen); // still suspended once

    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_TRUE(Eventually([&] { return counter > frozen; }));
    EXPECT_EQ(ResumeThread(thread.get()), 0u);

    stop = true;
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SuspendThread(thread.get()), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Thread, SuspendedWaiterCompletesOnlyAfterResume)
{
    UniqueHandle event(CreateEvent(EventReset::Auto, false));
    std::atomic<bool> done{false};
    std::function<void()> wait = [&] {
        WaitForSingleObject(event.get(), INFINITE);
        done = true;
    };
    UniqueHandle thread = StartThread(&wait);
    Sleep(20);
    ASSERT_EQ(SuspendThread(thread.get()), 0u);
    SetEvent(event.get());
    Sleep(100);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(done.load());
}

TEST(Thread, ThreadCanSuspendItself)
{
    std::atomic<int> stage{0};
    std::function<void()> body = [&] {
        stage = 1;
        SuspendThread(GetCurrentThread());
        stage = 2;
    };
    UniqueHandle thread = StartThread(&body);
    ASSERT_TRUE(Eventually([&] { return stage >= 1; }));
    // Probe the count: 1 once the thread has suspended itself (the probe adds one more).
    ASSERT_TRUE(Eventually([&] {
        uint32_t previous = SuspendThread(thread.get());
        if (previous == 1) return true;
        ResumeThread(thread.get());
        return false;
    }));
    Sleep(50);
    EXPECT_EQ(stage.load(), 1);
    EXPECT_EQ(ResumeThread(thread.get()), 2u);
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(stage.load(), 2);
}

TEST(Thread, SleepWaitsAtLeastTheTimeAndTicksFollow)
{
    auto start = std::chrono::steady_clock::now();
    uint64_t ticks = GetTickCount64();
    Sleep(30);
    EXPECT_GE(ElapsedMs(start), 30);
    EXPECT_GE(GetTickCount64() - ticks, 30u);
    Sleep(0);

    uint64_t t64 = GetTickCount64();
    uint32_t t32 = GetTickCount();
    EXPECT_LE(static_cast<uint32_t>(t32 - static_cast<uint32_t>(t64)), 1000u);

    int64_t frequency = 0, a = 0, b = 0;
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000000);
    QueryPerformanceCounter(&a);
    Sleep(2);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b - a, 2000000);

    int64_t wall = static_cast<int64_t>(time(nullptr)) * 1000;
    EXPECT_LE(std::abs(GetSystemTimeMs() - wall), 2000);
}

} // namespace
} // namespace kpl
