// The crash handler: reports of faults in forked children, read back from each child's own log
// ring, and the stack lines the report is made of. A child is forked from this process, so the
// code addresses it reports are addresses of this process too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KOSCrashHandler.h"
#include "KOSDebugImpl.h"
#include "KOSLogRing.h"
#include "TemporaryInstall.h"
#include "kos/KOSCore.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- code that crashes ------------------------------------------------------------------------
// The sanitizers would stop these faults before they happen.
#define KOS_TEST_UNCHECKED __attribute__((noinline, no_sanitize("address", "undefined")))

volatile int g_sink = 0;
volatile bool g_keepRecursing = true;
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;

KOS_TEST_UNCHECKED void WriteThroughNull() { *g_null = 1; }

KOS_TEST_UNCHECKED void DivideByZero() { g_sink = g_seven / g_zero; }

KOS_TEST_UNCHECKED int Recurse(int depth)
{
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (!g_keepRecursing) return pad[0];
    return Recurse(depth + 1) + pad[0];
}

void Overflow() { g_sink = Recurse(0); }

[[noreturn]] __attribute__((noinline)) void Throw() { throw std::runtime_error("nobody catches this"); }
void ThrowThroughNoexcept() noexcept { Throw(); }

void Breakpoint() { asm volatile("int3"); }

// The frame above the faulting one in the reports.
__attribute__((noinline)) void CallThrough(void (*crash)())
{
    crash();
    g_sink = 2; // keeps the call from becoming a jump
}
// Called only through this pointer, so that the optimizer makes no specialized copies of it.
void (*volatile g_callThrough)(void (*)()) = &CallThrough;

void RunOnThread(void (*body)())
{
    kpl::UniqueHandle thread(kpl::CreateThread(
        [](void* argument) -> uint32_t {
            reinterpret_cast<void (*)()>(argument)();
            return 0;
        },
        reinterpret_cast<void*>(body)));
    if (thread) kpl::WaitForSingleObject(thread.get(), kpl::INFINITE);
}

void NullWriteOnMain() { g_callThrough(&WriteThroughNull); }
void DivideOnMain() { g_callThrough(&DivideByZero); }
void NullWriteOnThread() { RunOnThread([] { g_callThrough(&WriteThroughNull); }); }
void OverflowOnPreparedThread()
{
    RunOnThread([] {
        if (kcore::PrepareThreadForCrashReports()) Overflow();
    });
}

uintptr_t Address(void (*function)()) { return reinterpret_cast<uintptr_t>(function); }

// ---- rings and children -----------------------------------------------------------------------

class TestRing {
public:
    TestRing()
    {
        static std::atomic<int> counter{0};
        const std::string base = "kavraCrashTest." + std::to_string(getpid()) + "." + std::to_string(counter++);
        m_section = base + ".ring";
        m_mutex = base + ".mutex";
        m_event = base + ".event";
        names.section = m_section.c_str();
        names.mutex = m_mutex.c_str();
        names.event = m_event.c_str();
    }
    ~TestRing()
    {
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, m_section);
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, m_mutex);
        kpl::UnlinkNamedObject(kpl::NamedKind::Event, m_event);
    }
    TestRing(const TestRing&) = delete;
    TestRing& operator=(const TestRing&) = delete;

    // Every unread record; read when no writer is left.
    std::vector<KOS_LOG_RECORD> Records() const
    {
        std::vector<KOS_LOG_RECORD> records;
        auto opened = kpl::SharedSection::CreateOrOpen(m_section, KOS_LOG_SECTION_SIZE);
        EXPECT_EQ(opened.status, kpl::SharedSection::Status::Opened);
        if (!opened.section) return records;
        const auto* header = static_cast<const KOS_LOG_HEADER*>(opened.section->View());
        for (uint32_t n = header->readCounter; n != header->writeCounter; ++n) {
            records.emplace_back();
            KOSLogLoadRecord(opened.section->View(), n, &records.back());
        }
        return records;
    }

    const std::string& MutexName() const { return m_mutex; }

    KOSLogRingNames names;

private:
    std::string m_section, m_mutex, m_event;
};

constexpr const char* kReady = "child ready";

// In a forked child: no core files, a bounded stack, a log (and so the crash handler) on `ring`
// with one record to show that the ring works.
void PrepareChild(const KOSLogRingNames& names)
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    struct rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > (8u << 20))) {
        stack.rlim_cur = 8u << 20;
        setrlimit(RLIMIT_STACK, &stack);
    }
    KOSDebugImpl* log = KOSDebugImpl::Create(names); // never deleted: the child ends in the crash
    if (log == nullptr || !log->LogText("test", 1, "RunChild", 1, KOS_LOG_RING, 0, nullptr, kReady)) _exit(100);
}

// PrepareChild, then `crash`.
[[noreturn]] void RunChild(const KOSLogRingNames& names, void (*crash)())
{
    PrepareChild(names);
    crash();
    _exit(101);
}

struct Ending {
    bool signalled;
    int code; // the signal, or the exit status
    long long milliseconds;
};

Ending RunInChild(const std::function<void()>& child)
{
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        child();
        _exit(102);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status), ms};
    return {false, WEXITSTATUS(status), ms};
}

std::string Hex(uint64_t value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string ProgramName() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

// Where a stack line's six words end: "  <16 digits>: " and six times "<16 digits> ".
constexpr size_t kWordsEnd = 2 + 16 + 2 + 6 * 17;

// The logical address that a stack line gives for `code`, as the handler formats it.
std::string LogicalAddress(uintptr_t code)
{
    uint64_t words[6] = {};
    char line[512];
    const size_t length = kcore::FormatCrashStackLine(line, sizeof line, reinterpret_cast<uintptr_t>(words), code);
    return length > kWordsEnd + 2 ? line + kWordsEnd + 2 : "";
}

struct Logical {
    unsigned segment = 0;
    unsigned long long offset = 0;
    std::string module;
};

Logical ParseLogical(const std::string& text)
{
    Logical l;
    char module[256] = {};
    if (std::sscanf(text.c_str(), "%4X:%llX %255s", &l.segment, &l.offset, module) == 3) l.module = module;
    return l;
}

// ---- what a report looks like -----------------------------------------------------------------

struct ReportShape {
    std::string headline;   // the line after the first asterisks, or its start when `prefix`
    bool headlineIsPrefix;
    bool overflow;          // a stack overflow: no OS line
};

struct ParsedReport {
    uint64_t rip = 0, rsp = 0;
    std::vector<std::string> frames; // the frame lines after the stack-top line
    uint32_t threadId = 0;
};

const char* const kRegisterNames[] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RBP", "RSP", "R8",  "R9",
                                      "R10", "R11", "R12", "R13", "R14", "R15", "RIP"};

// Checks the framing and order of the report that follows the child's first record and returns
// what the later checks need.
ParsedReport CheckReport(const std::vector<KOS_LOG_RECORD>& records, const ReportShape& shape)
{
    ParsedReport parsed;
    const std::string stars(56, '*');
    EXPECT_GE(records.size(), 30u);
    if (records.size() < 30) return parsed;
    EXPECT_STREQ(records[0].text, kReady);

    size_t i = 1;
    auto next = [&](const char* function, const std::string& text) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_STREQ(records[i].function, function);
        EXPECT_EQ(records[i].text, text);
        ++i;
    };
    parsed.threadId = records[1].threadId;
    for (size_t r = 1; r < records.size(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        EXPECT_STREQ(records[r].sourceFile, "KOSDebugImpl");
        EXPECT_EQ(records[r].level, 2u);
        EXPECT_EQ(records[r].colour, 0u);
        EXPECT_EQ(records[r].object, 0u);
        EXPECT_EQ(records[r].processId, records[0].processId);
        EXPECT_EQ(records[r].threadId, parsed.threadId);
    }

    next("ExceptionHandler", stars);
    const std::string headline = records[i].text;
    EXPECT_STREQ(records[i].function, "ExceptionHandler");
    if (shape.headlineIsPrefix)
        EXPECT_TRUE(StartsWith(headline, shape.headline)) << headline;
    else
        EXPECT_EQ(headline, shape.headline);
    ++i;
    if (!shape.overflow) {
        next("ExceptionHandler", "");
        EXPECT_TRUE(StartsWith(records[i].text, "OS: Linux ")) << records[i].text;
        ++i;
    }
    next("ExceptionHandler", "");

    next("LogRegisters", "Registers:");
    for (const char* name : kRegisterNames) {
        const std::string label = std::string("  ") + name + "=";
        const std::string text = records[i].text;
        EXPECT_STREQ(records[i].function, "LogRegisters");
        EXPECT_TRUE(StartsWith(text, label) && text.size() == label.size() + 16) << text;
        const uint64_t value = std::strtoull(text.c_str() + label.size(), nullptr, 16);
        if (std::strcmp(name, "RIP") == 0) parsed.rip = value;
        if (std::strcmp(name, "RSP") == 0) parsed.rsp = value;
        ++i;
    }
    for (const char* label : {"  Flags=", "  CS=", "  FS=", "  GS="}) {
        EXPECT_STREQ(records[i].function, "LogRegisters");
        EXPECT_TRUE(StartsWith(records[i].text, label)) << records[i].text;
        ++i;
    }
    EXPECT_EQ(records[i - 3].text, std::string("  CS=0033")); // user code segment of x86-64 Linux

    next("IntelStackWalk64", "");
    next("IntelStackWalk64", "Call stack:");
    EXPECT_STREQ(records[i].function, "DumpStackFrame");
    EXPECT_TRUE(StartsWith(records[i].text, "  " + Hex(parsed.rsp, 16) + ": ")) << records[i].text;
    EXPECT_EQ(std::strlen(records[i].text), kWordsEnd) << "the stack top has no code address";
    ++i;
    for (; i + 1 < records.size(); ++i) {
        EXPECT_STREQ(records[i].function, "DumpStackFrame");
        parsed.frames.push_back(records[i].text);
    }
    EXPECT_LE(parsed.frames.size(), static_cast<size_t>(kcore::kCrashMaxFrames));
    EXPECT_STREQ(records.back().function, "ExceptionHandler");
    EXPECT_EQ(records.back().text, stars);
    return parsed;
}

// The stack address and logical address of a frame line.
struct Frame {
    uint64_t stack;
    std::string logical;
};

Frame ParseFrame(const std::string& line)
{
    Frame f{std::strtoull(line.c_str() + 2, nullptr, 16), ""};
    EXPECT_EQ(line.compare(kWordsEnd, 2, "- "), 0) << line;
    if (line.size() > kWordsEnd + 2) f.logical = line.substr(kWordsEnd + 2);
    return f;
}

// A frame's code lies in `function`, within `reach` bytes of its start.
void ExpectFrameIn(const std::string& logical, uintptr_t function, unsigned long long reach)
{
    const Logical frame = ParseLogical(logical);
    const Logical start = ParseLogical(LogicalAddress(function));
    EXPECT_EQ(frame.module, ProgramName()) << logical;
    EXPECT_EQ(frame.segment, start.segment) << logical;
    EXPECT_GE(frame.offset, start.offset) << logical;
    EXPECT_LT(frame.offset - start.offset, reach) << logical;
}

// ---- the reports ------------------------------------------------------------------------------

struct CrashCase {
    const char* name;
    void (*crash)();
    int signal;
    ReportShape shape;
    bool onOtherThread;
    void (*faulting)(); // the function the fault happens in (null: not checked)
};

TEST(CrashHandlerTest, FaultsLeaveAFramedReportAndEndTheProcessWithTheirSignal)
{
    const std::string program = ProgramName();
    const std::string caused = program + " caused an ";
    const CrashCase cases[] = {
        {"null pointer write", &NullWriteOnMain, SIGSEGV,
         {caused + "SIGSEGV (0000000B) in module " + program + " at 0033:", true, false}, false, &WriteThroughNull},
        {"null pointer write on a platform thread", &NullWriteOnThread, SIGSEGV,
         {caused + "SIGSEGV (0000000B) in module " + program + " at 0033:", true, false}, true, &WriteThroughNull},
        {"integer division by zero", &DivideOnMain, SIGFPE,
         {caused + "SIGFPE (00000008) in module " + program + " at 0033:", true, false}, false, &DivideByZero},
        {"uncaught exception", &ThrowThroughNoexcept, SIGABRT, {caused + "SIGABRT (00000006) in module ", true, false},
         false, nullptr},
        {"stack overflow", &Overflow, SIGSEGV, {"SIGSEGV (stack overflow) at ", true, true}, false, nullptr},
        {"stack overflow on a prepared platform thread", &OverflowOnPreparedThread, SIGSEGV,
         {"SIGSEGV (stack overflow) at ", true, true}, true, nullptr},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRing ring;
        const Ending ending = RunInChild([&] { RunChild(ring.names, c.crash); });
        EXPECT_TRUE(ending.signalled) << "exit status " << ending.code;
        EXPECT_EQ(ending.code, c.signal);

        const std::vector<KOS_LOG_RECORD> records = ring.Records();
        const ParsedReport report = CheckReport(records, c.shape);
        if (records.size() < 2) continue;
        const uint32_t childMain = records[0].threadId;
        EXPECT_EQ(report.threadId != childMain, c.onOtherThread);
        ASSERT_GE(report.frames.size(), 2u);

        if (c.shape.overflow) {
            // The recursion is far deeper than the listing.
            EXPECT_EQ(report.frames.size(), static_cast<size_t>(kcore::kCrashMaxFrames));
            ExpectFrameIn(ParseFrame(report.frames[0]).logical, reinterpret_cast<uintptr_t>(&Recurse), 512);
            ExpectFrameIn(ParseFrame(report.frames[1]).logical, reinterpret_cast<uintptr_t>(&Recurse), 512);
            const std::string headline = records[2].text;
            EXPECT_EQ(headline, "SIGSEGV (stack overflow) at " + LogicalAddress(report.rip));
            continue;
        }
        // The description names the faulting address, which is where the walk begins.
        const std::string headline = records[2].text;
        EXPECT_TRUE(headline.size() >= 16 && headline.substr(headline.size() - 16) == Hex(report.rip, 16)) << headline;
        const Frame first = ParseFrame(report.frames[0]);
        EXPECT_EQ(first.stack, report.rsp);
        EXPECT_EQ(first.logical, LogicalAddress(report.rip));
        if (c.faulting != nullptr) {
            EXPECT_GE(report.rip, Address(c.faulting));
            EXPECT_LT(report.rip - Address(c.faulting), 256u);
            ExpectFrameIn(ParseFrame(report.frames[1]).logical, reinterpret_cast<uintptr_t>(&CallThrough), 512);
            EXPECT_GT(ParseFrame(report.frames[1]).stack, first.stack);
        }
    }
}

TEST(CrashHandlerTest, BreakpointLeavesNoReport)
{
    TestRing ring;
    const Ending ending = RunInChild([&] { RunChild(ring.names, &Breakpoint); });
    EXPECT_TRUE(ending.signalled);
    EXPECT_EQ(ending.code, SIGTRAP);
    const std::vector<KOS_LOG_RECORD> records = ring.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].text, kReady);
}

// The report goes to the first log that is still alive: never to a destroyed one.
TEST(CrashHandlerTest, ReportGoesToTheFirstLiveLog)
{
    struct Case {
        const char* name;
        bool destroyFirst;
        bool reportInFirst;
    };
    const Case cases[] = {{"first log alive", false, true}, {"first log destroyed", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRing first, second;
        const Ending ending = RunInChild([&] {
            KOSDebugImpl* log = KOSDebugImpl::Create(first.names);
            if (log == nullptr) _exit(100);
            log->LogText("test", 1, "RunChild", 1, KOS_LOG_RING, 0, nullptr, kReady);
            if (c.destroyFirst) delete log;
            RunChild(second.names, &NullWriteOnMain);
        });
        EXPECT_TRUE(ending.signalled && ending.code == SIGSEGV) << ending.code;
        const size_t firstCount = first.Records().size();
        const size_t secondCount = second.Records().size();
        EXPECT_EQ(firstCount > 1, c.reportInFirst) << firstCount;
        EXPECT_EQ(secondCount > 1, !c.reportInFirst) << secondCount;
        if (c.reportInFirst) CheckReport(first.Records(), {ProgramName(), true, false});
    }
}

// A log that goes takes its handlers with it: neither the program's own nor those of the core
// library, which has a crash handler of its own, keep a later log of the program from its
// report.
TEST(CrashHandlerTest, HandlersOfLogsThatAreGoneLeaveTheNextLogItsReport)
{
    TemporaryInstall install("crashcore", KAVRA_STAGE_DIR);
    const std::string library = install.Install() + "/libkavracore.so";
    TestRing ring;
    const Ending ending = RunInChild([&] {
        delete KOSDebugImpl::Create(ring.names); // this program's handlers in and out again
        void* core = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (core == nullptr) _exit(103);
        auto createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(core, "CreateCore"));
        KOSCore* made = createCore != nullptr ? createCore(2) : nullptr;
        if (made == nullptr || made->Release() != 0) _exit(104);
        RunChild(ring.names, &NullWriteOnMain);
    });
    EXPECT_TRUE(ending.signalled && ending.code == SIGSEGV) << ending.code;
    CheckReport(ring.Records(), {ProgramName(), true, false});
}

TEST(CrashHandlerTest, StuckRingCostsOneWaitNotOnePerLine)
{
    TestRing ring;
    // Made here so that the ring exists before the holder takes its mutex.
    std::unique_ptr<KOSDebugImpl> log(KOSDebugImpl::Create(ring.names));
    ASSERT_TRUE(log);
    log.reset();

    std::atomic<int> stage{0};
    std::thread holder([&] {
        kpl::UniqueHandle mutex(kpl::CreateMutex(ring.MutexName()));
        if (kpl::WaitForSingleObject(mutex.get(), kpl::INFINITE) != kpl::WAIT_OBJECT_0) return;
        stage = 1;
        while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kpl::ReleaseMutex(mutex.get());
    });
    while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const Ending ending = RunInChild([&] {
        KOSDebugImpl::Create(ring.names);
        NullWriteOnMain();
    });
    stage = 2;
    holder.join();

    EXPECT_TRUE(ending.signalled && ending.code == SIGSEGV) << ending.code;
    // About 35 lines would wait a second each.
    EXPECT_LT(ending.milliseconds, 15000);
    EXPECT_TRUE(ring.Records().empty());
}

// A fault while another thread is inside dlopen (the loader's lock held, here for good by a
// constructor that never returns) still gets its report and ends the process with its signal:
// the handler waits for no lock of the loader.
TEST(CrashHandlerTest, FaultWhileAnotherThreadHoldsTheLoaderLock)
{
    TestRing ring;
    const pid_t pid = fork();
    if (pid == 0) {
        // The process is set up first: only the fault meets the held lock.
        PrepareChild(ring.names);
        int inside[2];
        if (pipe(inside) != 0) _exit(104);
        setenv("KAVRA_TEST_CONSTRUCTOR_FD", std::to_string(inside[1]).c_str(), 1);
        std::thread([] { dlopen(KAVRA_SLOW_CONSTRUCTOR_LIBRARY, RTLD_NOW); }).detach();
        char byte;
        if (read(inside[0], &byte, 1) != 1) _exit(105);
        NullWriteOnMain();
        _exit(101);
    }
    // A handler that waits for the loader never ends: the child is given far more than a report
    // takes, then stopped, which shows as SIGKILL.
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string program = ProgramName();
    const ParsedReport report = CheckReport(
        ring.Records(), {program + " caused an SIGSEGV (0000000B) in module " + program + " at 0033:", true, false});
    EXPECT_GE(report.frames.size(), 2u);
}

// ---- stack lines ------------------------------------------------------------------------------

// Makes process_vm_readv fail with EPERM in this process, as some sandboxes do.
bool RefuseProcessVmReadv()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    char probe = 0, copy = 0;
    iovec local{&copy, 1}, remote{&probe, 1};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) < 0 && errno == EPERM;
}

// The segment number and offset of `address` in the executable, found through the loader's list
// of loaded objects.
std::string ExpectedLogical(uintptr_t address)
{
    struct Search {
        uintptr_t address;
        std::string result;
    } search{address, ""};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* argument) -> int {
            auto* s = static_cast<Search*>(argument);
            unsigned number = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                ++number;
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (s->address >= start && s->address < start + ph.p_memsz) {
                    s->result = Hex(number, 4) + ":" + Hex(s->address - start, 8);
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.result;
}

TEST(CrashHandlerTest, StackLines)
{
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* words = static_cast<uint64_t*>(mapping);
    const size_t perPage = page / sizeof(uint64_t);
    for (size_t i = 0; i < perPage; ++i) words[i] = 0x1111111100000000ull + i;
    ASSERT_EQ(mprotect(static_cast<char*>(mapping) + page, page, PROT_NONE), 0);

    const auto top = reinterpret_cast<uintptr_t>(words);
    const auto twoBeforeEnd = reinterpret_cast<uintptr_t>(words + perPage - 2);
    const auto unreadable = reinterpret_cast<uintptr_t>(words + perPage);
    const std::string dashes = "---------------- ";
    auto wordsFrom = [&](size_t first, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += Hex(words[first + i], 16) + " ";
        return text;
    };
    const std::string program = ProgramName();
    const uintptr_t code = Address(&WriteThroughNull) + 1;

    struct Case {
        const char* name;
        uintptr_t stack;
        uintptr_t code;
        std::string expected;
    };
    const Case cases[] = {
        {"six readable words", top, 0, "  " + Hex(top, 16) + ": " + wordsFrom(0, 6)},
        {"two words before unreadable memory", twoBeforeEnd, 0,
         "  " + Hex(twoBeforeEnd, 16) + ": " + wordsFrom(perPage - 2, 2) + dashes + dashes + dashes + dashes},
        {"unreadable", unreadable, 0, "  " + Hex(unreadable, 16) + ": " + dashes + dashes + dashes + dashes + dashes + dashes},
        {"code in the program", top, code,
         "  " + Hex(top, 16) + ": " + wordsFrom(0, 6) + "- " + ExpectedLogical(code) + " " + program},
        {"code address outside every module", top, unreadable, "  " + Hex(top, 16) + ": " + wordsFrom(0, 6) + "- "},
    };
    auto mismatches = [&] {
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            char line[512];
            const size_t length = kcore::FormatCrashStackLine(line, sizeof line, c.stack, c.code);
            EXPECT_EQ(std::string(line), c.expected);
            EXPECT_EQ(length, c.expected.size());
            n += std::string(line) != c.expected || length != c.expected.size();
        }
        return n;
    };
    mismatches();

    // The same where the sandbox refuses reading the process's own memory by system call.
    const Ending refused = RunInChild([&] {
        if (!RefuseProcessVmReadv()) _exit(2);
        _exit(mismatches() == 0 ? 0 : 1);
    });
    EXPECT_FALSE(refused.signalled);
    EXPECT_EQ(refused.code, 0) << (refused.code == 2 ? "no seccomp filter" : "lines differ");

    // Code in a shared library: its own segment, offset and file name; no symbol is looked up.
    char line[512];
    const uintptr_t inLibrary = reinterpret_cast<uintptr_t>(&getpid) + 3;
    kcore::FormatCrashStackLine(line, sizeof line, top, inLibrary);
    const std::string named = line;
    EXPECT_EQ(named.substr(kWordsEnd), "- " + ExpectedLogical(inLibrary) + " libc.so.6") << named;

    // Cut to the buffer.
    char small[40];
    EXPECT_EQ(kcore::FormatCrashStackLine(small, sizeof small, top, 0), 39u);
    EXPECT_EQ(std::string(small), cases[0].expected.substr(0, 39));

    munmap(mapping, 2 * page);
}

} // namespace
