#include "kpl/event.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kpl/error.h"
#include "kpl/thread.h"
#include "sync_test_util.h"

namespace kpl {
namespace {

using test::ElapsedMs;
using test::Eventually;
using test::StartThread;

// Every event behaviour holds for events of one process and for named (shared) ones.
class EventTest : public ::testing::TestWithParam<bool> {
protected:
    UniqueHandle Make(EventReset reset, bool signalled)
    {
        std::string name = GetParam() ? m_names.Make(NamedKind::Event, "event") : std::string();
        UniqueHandle h(CreateEvent(reset, signalled, name));
        EXPECT_TRUE(h);
        return h;
    }

    // Threads that each wait once on the event and count their release.
    struct Waiters {
        std::atomic<int> released{0};
        std::function<void()> body;
        std::vector<UniqueHandle> threads;
        Waiters(HANDLE event, int count, uint32_t timeout = 10000)
        {
            body = [this, event, timeout] {
                if (WaitForSingleObject(event, timeout) == WAIT_OBJECT_0) ++released;
            };
            for (int i = 0; i < count; ++i) threads.push_back(StartThread(&body));
            Sleep(100); // let them block in the wait
        }
        ~Waiters() { JoinAll(); }
        bool JoinAll()
        {
            bool joined = true;
            for (auto& t : threads) joined = WaitForSingleObject(t.get(), 15000) == WAIT_OBJECT_0 && joined;
            return joined;
        }
    };

private:
    test::NameScope m_names;
};

TEST_P(EventTest, ResetModeAndInitialState)
{
    struct Case {
        EventReset reset;
        bool initial;
        uint32_t first, second;
    } cases[] = {
        {EventReset::Auto, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {EventReset::Manual, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {EventReset::Auto, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {EventReset::Manual, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        UniqueHandle e = Make(c.reset, c.initial);
        EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.first);
        EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.second);
        EXPECT_TRUE(SetEvent(e.get()));
        EXPECT_TRUE(SetEvent(e.get())); // a second set changes nothing
        EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.reset == EventReset::Manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(ResetEvent(e.get()));
        EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
    }
}

TEST_P(EventTest, WaitTimesOutAfterTheGivenTime)
{
    UniqueHandle e = Make(EventReset::Auto, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e.get(), 100), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 100);
}

TEST_P(EventTest, AutoResetReleasesOneWaiterPerSet)
{
    UniqueHandle e = Make(EventReset::Auto, false);
    Waiters w(e.get(), 3);
    for (int n = 1; n <= 3; ++n) {
        SetEvent(e.get());
        EXPECT_TRUE(Eventually([&] { return w.released == n; }));
        Sleep(50);
        EXPECT_EQ(w.released.load(), n);
    }
    EXPECT_TRUE(w.JoinAll());
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT); // each set was consumed
}

TEST_P(EventTest, ManualSetReleasesAllWaitersEvenIfResetAtOnce)
{
    UniqueHandle e = Make(EventReset::Manual, false);
    Waiters w(e.get(), 3);
    SetEvent(e.get());
    ResetEvent(e.get());
    EXPECT_TRUE(w.JoinAll());
    EXPECT_EQ(w.released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Local, EventTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Named, EventTest, ::testing::Values(true));

TEST(Event, PulseReleasesCurrentWaitersAndLeavesItUnsignalled)
{
    struct Case {
        EventReset reset;
        int released;
    } cases[] = {{EventReset::Manual, 3}, {EventReset::Auto, 1}};
    for (const Case& c : cases) {
        UniqueHandle e(CreateEvent(c.reset, false));
        std::atomic<int> released{0};
        std::function<void()> body = [&] {
            if (WaitForSingleObject(e.get(), 300) == WAIT_OBJECT_0) ++released;
        };
        std::vector<UniqueHandle> threads;
        for (int i = 0; i < 3; ++i) threads.push_back(StartThread(&body));
        Sleep(100);
        EXPECT_TRUE(PulseEvent(e.get()));
        EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
        for (auto& t : threads) EXPECT_EQ(WaitForSingleObject(t.get(), 5000), WAIT_OBJECT_0);
        EXPECT_EQ(released.load(), c.released);
    }
    // Nobody waiting: a pulse only resets.
    UniqueHandle e(CreateEvent(EventReset::Manual, true));
    EXPECT_TRUE(PulseEvent(e.get()));
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
}

TEST(Event, WaitForMultipleObjects)
{
    auto make = [](EventReset r, bool s) { return UniqueHandle(CreateEvent(r, s)); };
    {
        // Any: the lowest signalled index wins and only that auto event is consumed.
        UniqueHandle a = make(EventReset::Auto, true), b = make(EventReset::Auto, true);
        HANDLE hs[] = {a.get(), b.get()};
        EXPECT_EQ(WaitForMultipleObjects(2, hs, false, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForMultipleObjects(2, hs, false, 0), WAIT_OBJECT_0 + 1);
        EXPECT_EQ(WaitForMultipleObjects(2, hs, false, 0), WAIT_TIMEOUT);
    }
    {
        // All: nothing is consumed until every object is signalled together.
        UniqueHandle a = make(EventReset::Auto, true), m = make(EventReset::Manual, false);
        HANDLE hs[] = {a.get(), m.get()};
        EXPECT_EQ(WaitForMultipleObjects(2, hs, true, 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_OBJECT_0);
        SetEvent(a.get());
        SetEvent(m.get());
        EXPECT_EQ(WaitForMultipleObjects(2, hs, true, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
    }
    {
        // All, blocking: returns when another thread sets the last one.
        UniqueHandle a = make(EventReset::Auto, false), b = make(EventReset::Manual, false);
        std::function<void()> setter = [&] {
            Sleep(30);
            SetEvent(a.get());
            Sleep(30);
            SetEvent(b.get());
        };
        UniqueHandle t = StartThread(&setter);
        HANDLE hs[] = {a.get(), b.get()};
        EXPECT_EQ(WaitForMultipleObjects(2, hs, true, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(t.get(), 5000), WAIT_OBJECT_0);
    }
    {
        // A thread and an event together: the event first, the thread once it ends.
        UniqueHandle stop = make(EventReset::Manual, false), ping = make(EventReset::Auto, false);
        std::function<void()> body = [&] {
            SetEvent(ping.get());
            WaitForSingleObject(stop.get(), INFINITE);
        };
        UniqueHandle t = StartThread(&body);
        HANDLE hs[] = {t.get(), ping.get()};
        EXPECT_EQ(WaitForMultipleObjects(2, hs, false, 5000), WAIT_OBJECT_0 + 1);
        SetEvent(stop.get());
        EXPECT_EQ(WaitForMultipleObjects(2, hs, false, 5000), WAIT_OBJECT_0);
    }
}

TEST(Event, WaitForMultipleObjectsRejectsBadArguments)
{
    UniqueHandle a(CreateEvent(EventReset::Manual, true));
    HANDLE closed = CreateEvent(EventReset::Manual, true);
    CloseHandle(closed);
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, a.get());
    HANDLE twice[] = {a.get(), a.get()};
    HANDLE stale[] = {a.get(), closed};
    struct Case {
        uint32_t count;
        const HANDLE* handles;
        bool all;
        uint32_t error;
    } cases[] = {
        {0, twice, false, ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, many.data(), false, ERROR_INVALID_PARAMETER},
        {2, twice, true, ERROR_INVALID_PARAMETER},
        {2, stale, false, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The same object twice is fine when any one will do.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, false, 0), WAIT_OBJECT_0);
}

} // namespace
} // namespace kpl
