// The debug log: message formatting, the debugger output, the shared-memory ring's records,
// counters and event, other writers' sections, and several processes writing at once.
// Every test uses a ring of its own names, so a running system's ring is never touched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "KOSDebugImpl.h"
#include "KOSLogRing.h"
#include "kpl/event.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct DebugDeleter {
    void operator()(KOSDebugImpl* debug) const { delete debug; }
};
using DebugPtr = std::unique_ptr<KOSDebugImpl, DebugDeleter>;

struct Counters {
    uint32_t read;
    uint32_t write;
};

// The ring as an outside reader sees it: its own view, mutex and event.
struct RingView {
    std::unique_ptr<kpl::SharedSection> section;
    kpl::UniqueHandle mutex;
    kpl::UniqueHandle event;

    KOS_LOG_HEADER* Header() const { return static_cast<KOS_LOG_HEADER*>(section->View()); }

    Counters Lock()
    {
        const uint32_t wait = kpl::WaitForSingleObject(mutex.get(), 5000);
        EXPECT_TRUE(wait == kpl::WAIT_OBJECT_0 || wait == kpl::WAIT_ABANDONED) << wait;
        return {Header()->readCounter, Header()->writeCounter};
    }
    void Unlock() { kpl::ReleaseMutex(mutex.get()); }

    Counters Read()
    {
        Counters c = Lock();
        Unlock();
        return c;
    }
    void Set(Counters c)
    {
        Lock();
        Header()->readCounter = c.read;
        Header()->writeCounter = c.write;
        Unlock();
    }
    KOS_LOG_RECORD Record(uint32_t number) const
    {
        KOS_LOG_RECORD r;
        KOSLogLoadRecord(section->View(), number, &r);
        return r;
    }
    // The record the last write stored.
    KOS_LOG_RECORD Last() { return Record(Read().write - 1); }
    bool EventSignalled() const { return kpl::WaitForSingleObject(event.get(), 0) == kpl::WAIT_OBJECT_0; }
};

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        const std::string base = "kavraLogTest." + std::to_string(getpid()) + "." + std::to_string(counter++);
        sectionName = base + ".ring";
        mutexName = base + ".mutex";
        eventName = base + ".event";
        names.section = sectionName.c_str();
        names.mutex = mutexName.c_str();
        names.event = eventName.c_str();
    }
    void TearDown() override
    {
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, sectionName);
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, mutexName);
        kpl::UnlinkNamedObject(kpl::NamedKind::Event, eventName);
    }

    DebugPtr MakeLog() { return DebugPtr(KOSDebugImpl::Create(names)); }

    // Opens the ring made by a log of this test, through the names its header holds.
    RingView OpenRing()
    {
        RingView ring;
        auto opened = kpl::SharedSection::CreateOrOpen(sectionName, KOS_LOG_SECTION_SIZE);
        EXPECT_EQ(opened.status, kpl::SharedSection::Status::Opened);
        ring.section = std::move(opened.section);
        if (!ring.section) return ring;
        const KOS_LOG_HEADER* h = ring.Header();
        ring.mutex.reset(kpl::CreateMutex(std::string(h->mutexName, KOSLogNameLength(h->mutexName))));
        ring.event.reset(kpl::CreateEvent(kpl::EventReset::Manual, false,
                                          std::string(h->eventName, KOSLogNameLength(h->eventName))));
        EXPECT_TRUE(ring.mutex && ring.event);
        return ring;
    }

    std::string sectionName, mutexName, eventName;
    KOSLogRingNames names;
};

TEST_F(DebugLogTest, NewRingHasTheHeaderAndAnUnsignalledManualEvent)
{
    DebugPtr log = MakeLog();
    ASSERT_TRUE(log);
    RingView ring = OpenRing(); // opening with the exact size also checks the section's size
    ASSERT_TRUE(ring.section);
    const auto* bytes = static_cast<const uint8_t*>(ring.section->View());
    const KOS_LOG_HEADER* h = ring.Header();
    EXPECT_EQ(h->version, 0x00020000u);
    EXPECT_EQ(h->headerSize, 148u);
    EXPECT_EQ(h->writeCounter, 0u);
    EXPECT_EQ(h->readCounter, 0u);
    EXPECT_EQ(std::string(h->mutexName), mutexName);
    EXPECT_EQ(std::string(h->eventName), eventName);
    EXPECT_EQ(bytes[144], 1); // manual reset
    EXPECT_EQ(bytes[145], 0); // not signalled
    EXPECT_EQ(bytes[146] | bytes[147], 0);
    EXPECT_EQ(std::memcmp(bytes + KOS_LOG_SECTION_SIZE - 4, "\0\0\0\0", 4), 0);
    EXPECT_FALSE(ring.EventSignalled());

    // A second log opens the same ring instead of making another.
    DebugPtr second = MakeLog();
    ASSERT_TRUE(log->Log("a", 1, "f", 1, KOS_LOG_RING, 0, nullptr, u"first"));
    ASSERT_TRUE(second->Log("b", 2, "g", 1, KOS_LOG_RING, 0, nullptr, u"second"));
    EXPECT_EQ(ring.Read().write, 2u);
    EXPECT_STREQ(ring.Record(0).text, "first");
    EXPECT_STREQ(ring.Record(1).text, "second");
}

TEST_F(DebugLogTest, RecordCarriesTheCallersFieldsCutToTheirWidths)
{
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    const std::string file(200, 'f');
    const std::string function = "KOSFileSystemImpl::" + std::string(150, 'g');
    const auto* object = reinterpret_cast<const void*>(uintptr_t{0x123456789ABCull});

    const int64_t before = kpl::GetSystemTimeMs();
    ASSERT_TRUE(log->Log(file.c_str(), 4242, function.c_str(), 2, KOS_LOG_RING, 0xFF00FF00u, object,
                         u"value %d and %ls", 7, u"wide"));
    const int64_t after = kpl::GetSystemTimeMs();

    const KOS_LOG_RECORD r = ring.Last();
    EXPECT_EQ(std::string(r.sourceFile), file.substr(0, 127));
    EXPECT_EQ(std::string(r.function), function.substr(0, 127));
    EXPECT_EQ(r.line, 4242u);
    EXPECT_EQ(r.level, 2u);
    EXPECT_EQ(r.threadPriority, kpl::GetThreadPriority(kpl::GetCurrentThread()));
    EXPECT_EQ(r.processId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(r.threadId, kpl::GetCurrentThreadId());
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, after);
    EXPECT_EQ(r.colour, 0xFF00FF00u);
    EXPECT_EQ(r.object, 0x56789ABCu);
    EXPECT_STREQ(r.text, "value 7 and wide");

    ASSERT_TRUE(log->LogText("s", 1, "f", 0, KOS_LOG_RING, 0, nullptr, "no object"));
    EXPECT_EQ(ring.Last().object, 0u);
}

struct ThreadLogArgs {
    KOSDebugImpl* log;
    uint32_t threadId;
};

TEST_F(DebugLogTest, RecordCarriesTheWritingThreadsIdAndPriority)
{
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    ThreadLogArgs args{log.get(), 0};
    kpl::UniqueHandle thread(kpl::CreateThread(
        [](void* p) -> uint32_t {
            auto* a = static_cast<ThreadLogArgs*>(p);
            a->threadId = kpl::GetCurrentThreadId();
            // Lowering a priority needs no privilege.
            if (!kpl::SetThreadPriority(kpl::GetCurrentThread(), kpl::THREAD_PRIORITY_LOWEST)) return 1;
            return a->log->Log("t", 1, "f", 0, KOS_LOG_RING, 0, nullptr, u"from the thread") ? 0 : 1;
        },
        &args));
    ASSERT_TRUE(thread);
    ASSERT_EQ(kpl::WaitForSingleObject(thread.get(), 10000), kpl::WAIT_OBJECT_0);
    const KOS_LOG_RECORD r = ring.Last();
    EXPECT_STREQ(r.text, "from the thread");
    EXPECT_EQ(r.threadId, args.threadId);
    EXPECT_NE(r.threadId, kpl::GetCurrentThreadId());
    EXPECT_EQ(r.threadPriority, kpl::THREAD_PRIORITY_LOWEST);
}

struct MessageCase {
    const char* name;
    std::u16string format; // Log(format, argument), unless `narrow` is set
    std::u16string argument;
    std::optional<std::string> narrow; // LogText(narrow)
    std::string debuggerOutput;
    std::string ringText;
};

const std::string kTooLong = "<< LOGGER ERROR - Formatted string too long >>";

TEST_F(DebugLogTest, MessageTextRules)
{
    const MessageCase cases[] = {
        {"no percent: passed through", u"{0} $1 \\n {s}", u"", {}, "{0} $1 \\n {s}", "{0} $1 \\n {s}"},
        {"percent without arguments", u"100%% sure", u"", {}, "100% sure", "100% sure"},
        {"1023 characters whole", u"%ls", std::u16string(1023, u'a'), {}, std::string(1023, 'a'),
         std::string(511, 'a')},
        {"1024 characters", u"x%ls", std::u16string(1023, u'a'), {}, kTooLong, kTooLong},
        {"far too long", u"%ls", std::u16string(5000, u'a'), {}, kTooLong, kTooLong},
        {"malformed: percent at the end", u"50%", u"", {}, kTooLong, kTooLong},
        {"malformed: unknown conversion", u"%ls %y", u"x", {}, kTooLong, kTooLong},
        {"long format without percent", std::u16string(3000, u'b'), u"", {}, std::string(3000, 'b'),
         std::string(511, 'b')},
        {"trailing CR LF LF", u"abc\r\n\n", u"", {}, "abc\r\n\n", "abc"},
        {"formatted line ends", u"line %ls", u"one\n\r\n", {}, "line one\n\r\n", "line one"},
        {"inner line ends stay", u"a\r\nb\n", u"", {}, "a\r\nb\n", "a\r\nb"},
        {"only line ends", u"\r\n", u"", {}, "\r\n", ""},
        {"UTF-8", u"%ls", u"\u00e9\u20ac\U0001D11E", {}, "\u00e9\u20ac\U0001D11E", "\u00e9\u20ac\U0001D11E"},
        {"lone surrogate", u"%ls!", std::u16string(1, char16_t(0xD800)), {}, "\xEF\xBF\xBD!", "\xEF\xBF\xBD!"},
        {"ring cut keeps whole characters", u"%ls", std::u16string(510, u'a') + u"\u00e9", {},
         std::string(510, 'a') + "\u00e9", std::string(510, 'a')},
        {"narrow text", u"", u"", "narrow %d\n", "narrow %d\n", "narrow %d"},
        {"narrow text cut", u"", u"", std::string(600, 'c'), std::string(600, 'c'), std::string(511, 'c')},
    };
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    const uint32_t flags = KOS_LOG_DEBUGGER | KOS_LOG_RING;
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const bool ok = c.narrow ? log->LogText("file", 1, "func", 1, flags, 0, nullptr, c.narrow->c_str())
                                 : log->Log("file", 1, "func", 1, flags, 0, nullptr, c.format.c_str(), c.argument.c_str());
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok);
        EXPECT_EQ(output, c.debuggerOutput);
        EXPECT_EQ(std::string(ring.Last().text), c.ringText);
    }
}

TEST_F(DebugLogTest, OutputFlagsChooseTheDestinations)
{
    struct Case {
        uint32_t flags;
        bool debugger;
        bool ring;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false},
                          {0xFFFFFFFC, false, false}};
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint32_t before = ring.Read().write;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(log->Log("f", 1, "g", 0, c.flags, 0, nullptr, u"message %d", 5));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debugger ? "message 5" : "");
        EXPECT_EQ(ring.Read().write - before, c.ring ? 1u : 0u);
    }
}

TEST_F(DebugLogTest, CountersAndEventFollowEachWrite)
{
    struct Case {
        const char* name;
        Counters before;
        Counters after;
        bool eventSet;
    };
    const Case cases[] = {
        {"empty ring", {0, 0}, {0, 1}, true},
        {"one unread", {0, 1}, {0, 2}, false},
        {"empty after reading", {70000, 70000}, {70000, 70001}, true},
        {"65,534 unread", {0, 65534}, {0, 65535}, false},
        {"65,535 unread: the oldest is dropped", {0, 65535}, {1, 65536}, false},
        {"full ring across the counter wrap", {0xFFFF8000u, 0x00007FFFu}, {0xFFFF8001u, 0x00008000u}, false},
        {"write counter wraps", {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, true},
    };
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring.Set(c.before);
        kpl::ResetEvent(ring.event.get());
        const std::string text = "record " + std::to_string(++n);
        ASSERT_TRUE(log->LogText("f", 1, "g", 0, KOS_LOG_RING, 0, nullptr, text.c_str()));
        const Counters after = ring.Read();
        EXPECT_EQ(after.read, c.after.read);
        EXPECT_EQ(after.write, c.after.write);
        EXPECT_LE(after.write - after.read, KOS_LOG_MAX_UNREAD);
        EXPECT_EQ(ring.EventSignalled(), c.eventSet);
        // Stored at the slot of the old write counter, which is (write - 1) mod 65536 now.
        EXPECT_EQ(std::string(ring.Record(c.before.write).text), text);
        EXPECT_EQ(std::string(ring.Record(after.write - 1).text), text);
    }
}

TEST_F(DebugLogTest, SectionOfAnotherVersionIsLeftUntouched)
{
    struct Case {
        uint32_t version;
        bool used;
    };
    const Case cases[] = {{0x00010000, false}, {0x00030000, false}, {0x00000000, false}, {0x00020005, true}};
    const std::string incompatible = "KOSDebugImpl::Initialize - Incompatible version of the logger is already running\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        auto made = kpl::SharedSection::CreateOrOpen(sectionName, KOS_LOG_SECTION_SIZE, [&](void* view, size_t) {
            KOSLogInitHeader(view, mutexName.c_str(), eventName.c_str());
            auto* h = static_cast<KOS_LOG_HEADER*>(view);
            h->version = c.version;
            h->readCounter = 3;
            h->writeCounter = 7;
        });
        ASSERT_EQ(made.status, kpl::SharedSection::Status::Created);
        const auto* view = static_cast<const char*>(made.section->View());
        const std::string headerBefore(view, KOS_LOG_HEADER_SIZE);
        const std::string slotBefore(view + KOSLogRecordOffset(7), KOS_LOG_RECORD_SIZE);

        testing::internal::CaptureStderr();
        DebugPtr log = MakeLog();
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->Log("f", 1, "g", 0, KOS_LOG_DEBUGGER | KOS_LOG_RING, 0, nullptr, u"hello"));
        const std::string output = testing::internal::GetCapturedStderr();

        const auto* header = reinterpret_cast<const KOS_LOG_HEADER*>(view);
        if (c.used) {
            EXPECT_EQ(output, "hello");
            EXPECT_EQ(header->writeCounter, 8u);
            KOS_LOG_RECORD r;
            KOSLogLoadRecord(view, 7, &r);
            EXPECT_STREQ(r.text, "hello");
        } else {
            // Without the ring the debugger output is still served.
            EXPECT_EQ(output, incompatible + "hello");
            EXPECT_EQ(std::string(view, KOS_LOG_HEADER_SIZE), headerBefore);
            EXPECT_EQ(std::string(view + KOSLogRecordOffset(7), KOS_LOG_RECORD_SIZE), slotBefore);
        }
    }
}

TEST_F(DebugLogTest, SectionOfAnotherSizeIsNotUsed)
{
    auto other = kpl::SharedSection::CreateOrOpen(sectionName, 4096);
    ASSERT_EQ(other.status, kpl::SharedSection::Status::Created);
    DebugPtr log = MakeLog();
    ASSERT_TRUE(log);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(log->Log("f", 1, "g", 0, KOS_LOG_DEBUGGER | KOS_LOG_RING, 0, nullptr, u"still %ls", u"here"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "still here");
    const char* bytes = static_cast<const char*>(other.section->View());
    EXPECT_EQ(std::string(bytes, 4096), std::string(4096, '\0'));
}

TEST_F(DebugLogTest, MutexHeldElsewhereCostsOneBoundedWaitAndTheRecord)
{
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    ASSERT_TRUE(log->Log("f", 1, "g", 0, KOS_LOG_RING, 0, nullptr, u"before"));

    // The mutex is owned per thread: hold it from another one.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        kpl::UniqueHandle mutex(kpl::CreateMutex(mutexName));
        if (kpl::WaitForSingleObject(mutex.get(), kpl::INFINITE) != kpl::WAIT_OBJECT_0) return;
        stage = 1;
        while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kpl::ReleaseMutex(mutex.get());
    });
    while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    const bool ok = log->Log("f", 1, "g", 0, KOS_LOG_RING, 0, nullptr, u"lost");
    const long long waited = MillisecondsSince(start);
    const std::string output = testing::internal::GetCapturedStderr();
    stage = 2;
    holder.join();

    EXPECT_FALSE(ok);
    EXPECT_EQ(output, "Timeout acquiring log mutex!\n");
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 10000);
    EXPECT_EQ(ring.Read().write, 1u);
    EXPECT_STREQ(ring.Record(0).text, "before");

    EXPECT_TRUE(log->Log("f", 1, "g", 0, KOS_LOG_RING, 0, nullptr, u"after"));
    EXPECT_STREQ(ring.Last().text, "after");
}

// Runs `body` in a forked child, which ends with its result as exit status.
template <class Body>
pid_t Fork(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(DebugLogTest, WriterKilledHoldingTheMutexCostsNobodyAWait)
{
    // The dead writer may have stopped anywhere between taking and releasing the mutex.
    struct Case {
        const char* name;
        Counters left;       // counters as the dead writer left them
        Counters afterTaker; // after the next write
    };
    const Case cases[] = {
        {"between writes", {0, 0}, {0, 1}},
        {"after counting a first record, before setting the event", {0, 1}, {0, 2}},
        {"after counting the 65,536th unread record, before dropping the oldest", {0, 65536}, {2, 65537}},
    };
    DebugPtr log = MakeLog();
    RingView ring = OpenRing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring.Set(c.left);
        kpl::ResetEvent(ring.event.get());

        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t dying = Fork([&] {
            kpl::HANDLE mutex = kpl::CreateMutex(mutexName);
            if (mutex == nullptr || kpl::WaitForSingleObject(mutex, 10000) != kpl::WAIT_OBJECT_0) return 1;
            char go = 1;
            if (write(ready[1], &go, 1) != 1) return 1;
            for (;;) pause();
        });
        ASSERT_GT(dying, 0);
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        kill(dying, SIGKILL);
        ASSERT_EQ(ExitStatus(dying), 128 + SIGKILL);

        const auto start = Clock::now();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(log->Log("f", 1, "g", 0, KOS_LOG_RING, 0, nullptr, u"taker"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const Counters after = ring.Read();
        EXPECT_EQ(after.read, c.afterTaker.read);
        EXPECT_EQ(after.write, c.afterTaker.write);
        EXPECT_TRUE(ring.EventSignalled());
        EXPECT_STREQ(ring.Last().text, "taker");

        // Another process finds the mutex free.
        const pid_t next = Fork([&] {
            KOSDebugImpl* other = KOSDebugImpl::Create(names);
            const bool ok = other != nullptr && other->Log("f", 2, "g", 0, KOS_LOG_RING, 0, nullptr, u"next");
            delete other;
            return ok ? 0 : 1;
        });
        ASSERT_GT(next, 0);
        EXPECT_EQ(ExitStatus(next), 0);
        EXPECT_LT(MillisecondsSince(start), 3000); // at most one 1000 ms wait, with room for a loaded machine
        EXPECT_EQ(ring.Read().write, c.afterTaker.write + 1);
        EXPECT_STREQ(ring.Last().text, "next");
    }
}

TEST_F(DebugLogTest, ProcessesLoggingAtOnceKeepTheRingConsistent)
{
    constexpr int kProcesses = 4;
    constexpr int kRecords = 20000;
    DebugPtr log = MakeLog(); // makes the ring; the children open it
    RingView ring = OpenRing();

    int gate[2], written[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(written), 0);
    std::map<uint32_t, int> childOf; // process id -> child number
    std::vector<pid_t> children;
    for (int child = 0; child < kProcesses; ++child) {
        const pid_t pid = Fork([&] {
            close(gate[1]);
            close(written[0]);
            char c;
            if (read(gate[0], &c, 1) != 0) return 3; // starts when the gate closes
            KOSDebugImpl* own = KOSDebugImpl::Create(names);
            if (own == nullptr) return 2;
            // A writer that waits longer than the log allows (on a loaded machine) drops that
            // record: records are numbered by those written, and the parent hears the count.
            int stored = 0;
            for (int i = 0; i < kRecords; ++i)
                if (own->Log("child", static_cast<uint32_t>(stored), "ProcessesLoggingAtOnce", 1, KOS_LOG_RING, 0,
                             nullptr, u"p%d n%d", child, stored))
                    ++stored;
            delete own;
            const int report[2] = {child, stored};
            return write(written[1], report, sizeof report) == sizeof report ? 0 : 1;
        });
        ASSERT_GT(pid, 0);
        children.push_back(pid);
        childOf[static_cast<uint32_t>(pid)] = child;
    }
    close(gate[0]);
    close(gate[1]);
    close(written[1]);

    // Read the header while they write, as a viewer would.
    int polls = 0;
    uint32_t lastWrite = 0;
    size_t running = children.size();
    std::vector<int> statuses(children.size(), -1);
    while (running > 0) {
        {
            const Counters c = ring.Lock();
            const uint32_t version = ring.Header()->version;
            ring.Unlock();
            ASSERT_EQ(version >> 16, 2u);
            ASSERT_LE(c.write - c.read, KOS_LOG_MAX_UNREAD);
            ASSERT_GE(c.write, lastWrite);
            lastWrite = c.write;
            ++polls;
        }
        for (size_t i = 0; i < children.size(); ++i) {
            if (statuses[i] != -1) continue;
            int status = 0;
            if (waitpid(children[i], &status, WNOHANG) == children[i]) {
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                --running;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(polls, 0);
    for (int s : statuses) ASSERT_EQ(s, 0);
    std::vector<int> storedBy(kProcesses, 0);
    uint32_t stored = 0;
    for (int child = 0; child < kProcesses; ++child) {
        int report[2] = {};
        ASSERT_EQ(read(written[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        ASSERT_TRUE(report[0] >= 0 && report[0] < kProcesses);
        storedBy[report[0]] = report[1];
        stored += static_cast<uint32_t>(report[1]);
    }
    close(written[0]);
    // A dropped record is rare even under load: most records are written, more than the ring holds.
    ASSERT_GT(stored, uint32_t{kProcesses * kRecords * 9 / 10});

    const Counters end = ring.Read();
    ASSERT_EQ(end.write, stored);
    ASSERT_EQ(end.write - end.read, KOS_LOG_MAX_UNREAD);

    // The unread records are the newest ones: for each process a run of consecutive numbers
    // ending with its last record.
    std::vector<int> next(kProcesses, -1);
    std::vector<int> seen(kProcesses, 0);
    for (uint32_t n = end.read; n != end.write; ++n) {
        const KOS_LOG_RECORD r = ring.Record(n);
        auto it = childOf.find(r.processId);
        ASSERT_NE(it, childOf.end()) << "record " << n;
        int child = -1, number = -1;
        ASSERT_EQ(std::sscanf(r.text, "p%d n%d", &child, &number), 2) << r.text;
        ASSERT_EQ(child, it->second);
        ASSERT_EQ(r.line, static_cast<uint32_t>(number));
        if (next[child] != -1) {
            ASSERT_EQ(number, next[child]) << "record " << n;
        }
        next[child] = number + 1;
        ++seen[child];
    }
    int total = 0;
    for (int child = 0; child < kProcesses; ++child) {
        EXPECT_EQ(next[child], storedBy[child]) << child;
        total += seen[child];
    }
    EXPECT_EQ(total, int{KOS_LOG_MAX_UNREAD});
}

TEST_F(DebugLogTest, IsNotCountedAndAnswersOnlyItsOwnId)
{
    DebugPtr log = MakeLog();
    EXPECT_EQ(log->AddRef(), 1u);
    EXPECT_EQ(log->Release(), 1u);
    struct Case {
        const GUID* id;
        bool answered;
    };
    const Case cases[] = {{&IID_KOSDebug, true}, {&IID_KOSInterface, false}, {&IID_KOSObject, false}};
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(log->QueryInterface(c.id, &out), c.answered);
        EXPECT_EQ(out, c.answered ? static_cast<KOSDebug*>(log.get()) : nullptr);
    }
}

} // namespace
