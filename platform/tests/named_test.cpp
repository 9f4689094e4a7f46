#include "kpl/named.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kpl/error.h"
#include "kpl/event.h"
#include "kpl/thread.h"
#include "sync_test_util.h"

namespace kpl {
namespace {

using test::ElapsedMs;
using test::ForkChild;
using test::JoinChild;
using test::StartThread;
using Status = SharedSection::Status;

std::string ShmPath(NamedKind kind, const std::string& name) { return "/dev/shm" + SharedMemoryName(kind, name); }

// Children block on the pipe until Release() closes it, so that they start together.
class StartGate {
public:
    StartGate() { EXPECT_EQ(pipe(m_fds), 0); }
    ~StartGate() { Release(); }
    void Wait()
    {
        close(m_fds[1]);
        char c;
        while (read(m_fds[0], &c, 1) > 0) {
        }
    }
    void Release()
    {
        if (m_fds[1] >= 0) close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

// Memory shared with forked children, for their reports.
template <class T>
T* SharedScratch(size_t count)
{
    void* p = mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    return static_cast<T*>(p);
}

TEST(NamedObject, NamesAreEncodedPerUserAndKind)
{
    const std::string user = "/kavra." + std::to_string(geteuid()) + ".";
    struct Case {
        NamedKind kind;
        std::string name;
        std::string expected;
    } cases[] = {
        {NamedKind::Section, "kavraLogSharedMemory", user + "s.kavraLogSharedMemory"},
        {NamedKind::Mutex, "kavraLogMutex", user + "m.kavraLogMutex"},
        {NamedKind::Event, "kavraLogEvent", user + "e.kavraLogEvent"},
        {NamedKind::Mutex, "{92932048-96EB-4589-B459-FC99660774ED}", user + "m.{92932048-96EB-4589-B459-FC99660774ED}"},
        {NamedKind::Section, "Global/a b", user + "s.Global%2Fa%20b"},
        {NamedKind::Section, "50%..\\x", user + "s.50%25..%5Cx"},
        {NamedKind::Section, "caf\xC3\xA9", user + "s.caf%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedMemoryName(c.kind, c.name), c.expected);

    // Long names are cut and hashed; names that differ only past the cut stay apart.
    std::string longA(300, 'x'), longB = longA;
    longB.back() = 'y';
    std::string a = SharedMemoryName(NamedKind::Section, longA), b = SharedMemoryName(NamedKind::Section, longB);
    EXPECT_LE(a.size() - 1, 255u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, 40), b.substr(0, 40));
    EXPECT_NE(a.find('~'), std::string::npos);
    EXPECT_LE(SharedMemoryName(NamedKind::Section, std::string(200, '/')).size() - 1, 255u);
}

TEST(NamedObject, ANamespaceKeepsProcessesApart)
{
    const std::string user = "/kavra." + std::to_string(geteuid()) + ".";
    setenv("KPL_OBJECT_NAMESPACE", "t 1", 1);
    EXPECT_EQ(SharedMemoryName(NamedKind::Mutex, "instance.x"), user + "t%201.m.instance.x");
    setenv("KPL_OBJECT_NAMESPACE", std::string(100, 'n').c_str(), 1);
    EXPECT_EQ(SharedMemoryName(NamedKind::Event, "e"), user + std::string(32, 'n') + ".e.e");
    EXPECT_LE(SharedMemoryName(NamedKind::Section, std::string(300, '/')).size() - 1, 255u);
    unsetenv("KPL_OBJECT_NAMESPACE");
    EXPECT_EQ(SharedMemoryName(NamedKind::Mutex, "instance.x"), user + "m.instance.x");
}

// The files of this user's namespace `space` in /dev/shm.
std::vector<std::string> NamespaceFiles(const std::string& space)
{
    const std::string prefix = "kavra." + std::to_string(geteuid()) + "." + space + ".";
    std::vector<std::string> files;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) files.emplace_back(entry->d_name);
        closedir(dir);
    }
    return files;
}

// A process of the namespace for the test below, started afresh from this program (a child forked
// from the test process would inherit the other tests' threads and end with their memory). Run by
// that test only, with KPL_TEST_NAMESPACE_ROLE set: it makes (or opens) a section, a mutex and an
// event of the namespace KPL_OBJECT_NAMESPACE, writes a byte to the descriptor KPL_TEST_READY_FD
// and then, as "hold", keeps them until KPL_TEST_GO_FD reaches its end, or, as "stall", until it
// is killed; "use" ends at once. Its exit code is 0 when all three objects were there.
TEST(NamedObject, ProcessOfANamespace)
{
    const char* role = std::getenv("KPL_TEST_NAMESPACE_ROLE");
    if (role == nullptr) GTEST_SKIP() << "run by TheLastProcessOfANamespaceRemovesItsObjects";
    auto section = SharedSection::CreateOrOpen("ring", 4096);
    HANDLE mutex = CreateMutex("lock");
    HANDLE event = CreateEvent(EventReset::Manual, false, "ready");
    ASSERT_TRUE(section.section && mutex && event);
    const std::string kind = role;
    if (kind != "use") {
        char c = 'x';
        ASSERT_EQ(write(std::atoi(std::getenv("KPL_TEST_READY_FD")), &c, 1), 1);
        if (kind == "stall")
            for (;;) pause();
        const int go = std::atoi(std::getenv("KPL_TEST_GO_FD"));
        while (read(go, &c, 1) > 0) {
        }
    }
    CloseHandle(mutex);
    CloseHandle(event);
}

// Objects of a namespace stay while one of its processes runs; the last to end by exit removes
// them all, and with them what a killed process left.
TEST(NamedObject, TheLastProcessOfANamespaceRemovesItsObjects)
{
    if (std::getenv("KPL_TEST_NAMESPACE_ROLE") != nullptr) GTEST_SKIP();
    const std::string space = "kpltest-last-" + std::to_string(getpid());
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // Starts this program as a process of the namespace in `role`.
    const auto start = [&](const char* role) {
        return ForkChild([&]() -> int {
            close(go[1]);
            setenv("KPL_OBJECT_NAMESPACE", space.c_str(), 1);
            setenv("KPL_TEST_NAMESPACE_ROLE", role, 1);
            setenv("KPL_TEST_READY_FD", std::to_string(ready[1]).c_str(), 1);
            setenv("KPL_TEST_GO_FD", std::to_string(go[0]).c_str(), 1);
            unsetenv("GTEST_TOTAL_SHARDS");
            unsetenv("GTEST_SHARD_INDEX");
            execl("/proc/self/exe", "kplatform_tests", "--gtest_filter=NamedObject.ProcessOfANamespace",
                  static_cast<char*>(nullptr));
            return 127;
        });
    };
    pid_t first = start("hold");
    close(go[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // A second process of the namespace ends while the first runs: everything stays.
    EXPECT_EQ(JoinChild(start("use")), 0);
    EXPECT_EQ(NamespaceFiles(space).size(), 4u) << "three objects and the lock file";
    close(go[1]);
    EXPECT_EQ(JoinChild(first), 0);
    EXPECT_EQ(NamespaceFiles(space), std::vector<std::string>{});

    // A killed process removes nothing; the next that ends by exit removes what it left.
    pid_t killed = start("stall");
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(killed, SIGKILL);
    JoinChild(killed);
    EXPECT_EQ(NamespaceFiles(space).size(), 4u);
    EXPECT_EQ(JoinChild(start("use")), 0);
    EXPECT_EQ(NamespaceFiles(space), std::vector<std::string>{});
    close(ready[0]);
    close(ready[1]);
}

TEST(NamedObject, SectionIsCreatedOnceThenOpenedWithItsSizeChecked)
{
    test::NameScope names;
    std::string name = names.Make(NamedKind::Section, "section");
    int inits = 0;
    auto init = [&](void* view, size_t size) {
        ++inits;
        EXPECT_EQ(size, 10000u);
        // A new section arrives zero-filled.
        auto* bytes = static_cast<unsigned char*>(view);
        EXPECT_EQ(bytes[0] | bytes[4096] | bytes[9999], 0);
        std::memcpy(view, "ring", 4);
    };
    auto first = SharedSection::CreateOrOpen(name, 10000, init);
    ASSERT_EQ(first.status, Status::Created);
    EXPECT_FALSE(first.section->AlreadyExisted());
    EXPECT_EQ(inits, 1);

    struct stat st;
    ASSERT_EQ(stat(ShmPath(NamedKind::Section, name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());

    auto second = SharedSection::CreateOrOpen(name, 10000, init);
    ASSERT_EQ(second.status, Status::Opened);
    EXPECT_TRUE(second.section->AlreadyExisted());
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(std::memcmp(second.section->View(), "ring", 4), 0);
    static_cast<char*>(second.section->View())[9999] = 7;
    EXPECT_EQ(static_cast<char*>(first.section->View())[9999], 7);

    struct Case {
        std::string name;
        size_t size;
        Status status;
    } refused[] = {
        {name, 8192, Status::SizeMismatch},
        {name, 10001, Status::SizeMismatch},
        {"", 100, Status::InvalidArgument},
        {name, 0, Status::InvalidArgument},
    };
    for (const Case& c : refused) {
        auto r = SharedSection::CreateOrOpen(c.name, c.size, init);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.section);
    }
    EXPECT_EQ(inits, 1);
}

TEST(NamedObject, SectionIsSharedWithAChildProcess)
{
    test::NameScope names;
    std::string name = names.Make(NamedKind::Section, "child");
    auto parent = SharedSection::CreateOrOpen(name, 64, [](void* v, size_t) { std::memcpy(v, "from parent", 12); });
    ASSERT_EQ(parent.status, Status::Created);
    pid_t pid = ForkChild([&] {
        auto child = SharedSection::CreateOrOpen(name, 64, [](void*, size_t) {});
        if (child.status != Status::Opened) return 1;
        if (std::strcmp(static_cast<char*>(child.section->View()), "from parent") != 0) return 2;
        std::memcpy(static_cast<char*>(child.section->View()) + 32, "from child", 11);
        return 0;
    });
    ASSERT_EQ(JoinChild(pid), 0);
    EXPECT_STREQ(static_cast<char*>(parent.section->View()) + 32, "from child");
}

TEST(NamedObject, ConcurrentCreatorsPublishOneInitialisedSection)
{
    test::NameScope names;
    std::string name = names.Make(NamedKind::Section, "race");
    struct Report {
        int status;
        pid_t creator;
        uint32_t magic;
    };
    constexpr int kChildren = 8;
    Report* reports = SharedScratch<Report>(kChildren);
    StartGate gate;
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        pids.push_back(ForkChild([&, i] {
            gate.Wait();
            auto r = SharedSection::CreateOrOpen(name, 1 << 20, [](void* view, size_t) {
                Sleep(20); // widen the window in which others look for the section
                auto* words = static_cast<uint32_t*>(view);
                words[1] = static_cast<uint32_t>(getpid());
                words[0] = 0x4B415652;
            });
            reports[i].status = static_cast<int>(r.status);
            if (r.section) {
                auto* words = static_cast<uint32_t*>(r.section->View());
                reports[i].magic = words[0];
                reports[i].creator = static_cast<pid_t>(words[1]);
            }
            return 0;
        }));
    }
    gate.Release();
    int created = 0;
    pid_t creator = 0;
    for (int i = 0; i < kChildren; ++i) {
        ASSERT_EQ(JoinChild(pids[i]), 0);
        const Report& r = reports[i];
        ASSERT_TRUE(r.status == static_cast<int>(Status::Created) || r.status == static_cast<int>(Status::Opened));
        EXPECT_EQ(r.magic, 0x4B415652u) << "child " << i << " saw an uninitialised section";
        if (r.status == static_cast<int>(Status::Created)) {
            ++created;
            creator = pids[i];
        }
    }
    EXPECT_EQ(created, 1);
    for (int i = 0; i < kChildren; ++i) EXPECT_EQ(reports[i].creator, creator);
    munmap(reports, sizeof(Report) * kChildren);

    // No private copies are left behind.
    std::vector<std::string> leftovers;
    if (DIR* dir = opendir("/dev/shm")) {
        std::string tempPrefix = "kavra." + std::to_string(geteuid()) + ".tmp.";
        while (dirent* entry = readdir(dir)) {
            for (pid_t pid : pids)
                if (std::string(entry->d_name).starts_with(tempPrefix + std::to_string(pid) + "."))
                    leftovers.push_back(entry->d_name);
        }
        closedir(dir);
    }
    EXPECT_TRUE(leftovers.empty());
}

TEST(NamedObject, ObjectsOfOtherUsersAndPlantedLinksAreRefused)
{
    test::NameScope names;
    std::string linked = names.Make(NamedKind::Section, "link");
    std::string target = ShmPath(NamedKind::Section, names.Make(NamedKind::Section, "target"));
    ASSERT_EQ(symlink(target.c_str(), ShmPath(NamedKind::Section, linked).c_str()), 0);
    EXPECT_EQ(SharedSection::CreateOrOpen(linked, 64).status, Status::AccessDenied);
    unlink(ShmPath(NamedKind::Section, linked).c_str());
    EXPECT_NE(access(target.c_str(), F_OK), 0); // nothing was created through the link

    if (geteuid() != 0) GTEST_SKIP() << "needs root to make an object owned by another user";
    for (NamedKind kind : {NamedKind::Section, NamedKind::Mutex, NamedKind::Event}) {
        std::string name = names.Make(kind, "foreign");
        std::string path = ShmPath(kind, name);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 64), 0);
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        close(fd);
        SetLastError(ERROR_SUCCESS);
        switch (kind) {
        case NamedKind::Section: EXPECT_EQ(SharedSection::CreateOrOpen(name, 64).status, Status::AccessDenied); break;
        case NamedKind::Mutex:
            EXPECT_EQ(CreateMutex(name), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            break;
        case NamedKind::Event:
            EXPECT_EQ(CreateEvent(EventReset::Manual, false, name), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            break;
        }
        EXPECT_FALSE(UnlinkNamedObject(kind, name)); // not ours to remove
        unlink(path.c_str());
    }
}

TEST(NamedObject, UnlinkedNameGetsAFreshObjectWhileOldViewsLive)
{
    test::NameScope names;
    std::string name = names.Make(NamedKind::Section, "unlink");
    auto old = SharedSection::CreateOrOpen(name, 16, [](void* v, size_t) { std::memcpy(v, "old", 4); });
    ASSERT_EQ(old.status, Status::Created);
    EXPECT_TRUE(UnlinkNamedObject(NamedKind::Section, name));
    EXPECT_FALSE(UnlinkNamedObject(NamedKind::Section, name));
    auto fresh = SharedSection::CreateOrOpen(name, 16, [](void* v, size_t) { std::memcpy(v, "new", 4); });
    ASSERT_EQ(fresh.status, Status::Created);
    EXPECT_STREQ(static_cast<char*>(old.section->View()), "old");
    EXPECT_STREQ(static_cast<char*>(fresh.section->View()), "new");
}

TEST(NamedMutex, CreateReportsExistingAndOwnershipIsRecursivePerThread)
{
    test::NameScope names;
    std::string name = names.Make(NamedKind::Mutex, "mutex");
    UniqueHandle m(CreateMutex(name));
    ASSERT_TRUE(m);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    UniqueHandle again(CreateMutex(name));
    ASSERT_TRUE(again);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(again.get(), 1000), WAIT_OBJECT_0); // same mutex, same owner

    uint32_t otherPoll = 0, otherTimed = 0;
    int64_t otherElapsed = 0;
    std::function<void()> other = [&] {
        otherPoll = WaitForSingleObject(m.get(), 0);
        auto start = std::chrono::steady_clock::now();
        otherTimed = WaitForSingleObject(again.get(), 100);
        otherElapsed = ElapsedMs(start);
        SetLastError(ERROR_SUCCESS);
        if (!ReleaseMutex(m.get()) && GetLastError() == ERROR_NOT_OWNER) otherPoll |= 0x1000;
    };
    UniqueHandle t = StartThread(&other);
    ASSERT_EQ(WaitForSingleObject(t.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(otherPoll, WAIT_TIMEOUT | 0x1000);
    EXPECT_EQ(otherTimed, WAIT_TIMEOUT);
    EXPECT_GE(otherElapsed, 100);

    EXPECT_TRUE(ReleaseMutex(m.get()));
    EXPECT_TRUE(ReleaseMutex(again.get()));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(m.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    std::function<void()> takeFree = [&] { otherPoll = WaitForSingleObject(m.get(), 0); ReleaseMutex(m.get()); };
    UniqueHandle t2 = StartThread(&takeFree);
    ASSERT_EQ(WaitForSingleObject(t2.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(otherPoll, WAIT_OBJECT_0);
}

TEST(NamedMutex, OwnerKilledWhileHoldingItHandsItOverAbandoned)
{
    test::NameScope names;
    std::string name = names.Make(NamedKind::Mutex, "robust");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = ForkChild([&] {
        HANDLE m = CreateMutex(name);
        if (!m || WaitForSingleObject(m, 0) != WAIT_OBJECT_0) return 1;
        char c = 'x';
        if (write(ready[1], &c, 1) != 1) return 2;
        for (;;) pause();
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);

    UniqueHandle m(CreateMutex(name));
    ASSERT_TRUE(m);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_TIMEOUT);

    // A waiter already blocked when the owner dies gets the mutex.
    std::atomic<uint32_t> result{0};
    std::function<void()> waiter = [&] {
        result = WaitForSingleObject(m.get(), 10000);
        ReleaseMutex(m.get());
    };
    UniqueHandle t = StartThread(&waiter);
    Sleep(50);
    auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_EQ(WaitForSingleObject(t.get(), 10000), WAIT_OBJECT_0);
    EXPECT_LT(ElapsedMs(killed), 1000);
    EXPECT_EQ(result.load(), WAIT_ABANDONED_0);
    JoinChild(pid);

    // Consistent again: the next owner sees a plain acquisition.
    EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m.get()));
}

TEST(NamedMutex, ThreadEndingWhileOwningItAbandonsIt)
{
    test::NameScope names;
    UniqueHandle m(CreateMutex(names.Make(NamedKind::Mutex, "thread")));
    std::function<void()> owner = [&] { WaitForSingleObject(m.get(), 0); };
    UniqueHandle t = StartThread(&owner);
    ASSERT_EQ(WaitForSingleObject(t.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m.get(), 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m.get()));
}

TEST(NamedMutex, ProcessesCreatingItTogetherExcludeEachOther)
{
    test::NameScope names;
    std::string mutexName = names.Make(NamedKind::Mutex, "counter");
    std::string sectionName = names.Make(NamedKind::Section, "counter");
    auto counter = SharedSection::CreateOrOpen(sectionName, sizeof(uint32_t));
    ASSERT_EQ(counter.status, Status::Created);
    constexpr int kChildren = 4, kRounds = 200;
    StartGate gate;
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        pids.push_back(ForkChild([&] {
            gate.Wait();
            HANDLE m = CreateMutex(mutexName);
            auto section = SharedSection::CreateOrOpen(sectionName, sizeof(uint32_t));
            if (!m || !section.section) return 1;
            auto* value = static_cast<volatile uint32_t*>(section.section->View());
            for (int r = 0; r < kRounds; ++r) {
                if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 2;
                uint32_t v = *value;
                Sleep(0);
                *value = v + 1;
                if (!ReleaseMutex(m)) return 3;
            }
            return 0;
        }));
    }
    gate.Release();
    for (pid_t pid : pids) EXPECT_EQ(JoinChild(pid), 0);
    EXPECT_EQ(*static_cast<uint32_t*>(counter.section->View()), uint32_t{kChildren * kRounds});
}

TEST(NamedEvent, SignalsAcrossProcessesAndKeepsTheFirstCreatorsMode)
{
    test::NameScope names;
    std::string autoName = names.Make(NamedKind::Event, "auto");
    std::string manualName = names.Make(NamedKind::Event, "manual");
    UniqueHandle autoEvent(CreateEvent(EventReset::Auto, false, autoName));
    ASSERT_TRUE(autoEvent);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The child waits for the parent's set, then sets a manual event the parent waits for.
    pid_t pid = ForkChild([&] {
        HANDLE e = CreateEvent(EventReset::Manual, true, autoName);
        if (!e || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
        if (WaitForSingleObject(e, 10000) != WAIT_OBJECT_0) return 2;
        HANDLE done = CreateEvent(EventReset::Manual, false, manualName);
        if (!done || !SetEvent(done)) return 3;
        return 0;
    });
    Sleep(50);
    EXPECT_TRUE(SetEvent(autoEvent.get()));
    EXPECT_EQ(JoinChild(pid), 0);
    // The child's wait consumed the auto-reset signal.
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_TIMEOUT);

    UniqueHandle done(CreateEvent(EventReset::Auto, false, manualName));
    ASSERT_TRUE(done);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_OBJECT_0); // manual, as the child made it
}

TEST(NamedObjectDeathTest, UnsupportedModesFailLoudly)
{
    test::NameScope names;
    UniqueHandle named(CreateEvent(EventReset::Auto, false, names.Make(NamedKind::Event, "loud")));
    UniqueHandle local(CreateEvent(EventReset::Auto, false));
    ASSERT_TRUE(named && local);
    HANDLE both[] = {local.get(), named.get()};
    // Debug builds assert; others return the error.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(CreateMutex(""), nullptr), "unnamed mutex");
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(PulseEvent(named.get())), "PulseEvent on a named event");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(WaitForMultipleObjects(2, both, false, 0), WAIT_FAILED), "WaitForMultipleObjects");
}

} // namespace
} // namespace kpl
