#include "KOSCrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <sys/resource.h>

#include "KOSDebugImpl.h"
#include "kpl/thread.h"

namespace kcore {
namespace {

constexpr const char* kSource = "KOSDebugImpl";
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr char kStars[] = "********************************************************";
static_assert(sizeof kStars - 1 == 56);

// Enough for the report under the sanitizers too; the page below it stays inaccessible.
constexpr size_t kAltStackSize = 128 * 1024;
// A SIGSEGV this close to the stack pointer is a stack overflow: the stack's guard region is
// the only unmapped memory a push, a call or a stack probe reaches there.
constexpr uintptr_t kOverflowReach = 64 * 1024;
// How long a fault on another thread waits for a report under way, in 10 ms steps.
constexpr int kWaitSteps = 1000;

const uintptr_t g_pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));

std::atomic<KOSDebugImpl*> g_log{nullptr};
// The thread writing a report (0: none). Set on entry and cleared at the end of a report; the
// buffers below belong to that thread.
std::atomic<pid_t> g_reporter{0};
char g_programName[256]; // file name of the program, read at installation
char g_line[2048];
char g_stackLine[512]; // a ring record holds 511 bytes of text

// Memory reads that fail instead of faulting. process_vm_readv on the own process is refused
// in some sandboxes; then a pipe serves: a write from unreadable memory fails with EFAULT.
std::atomic<bool> g_readThroughPipe{false};
int g_probe[2] = {-1, -1};

bool ReadMemory(uintptr_t address, void* out, size_t size)
{
    if (!g_readThroughPipe.load(std::memory_order_relaxed)) {
        iovec local{out, size};
        iovec remote{reinterpret_cast<void*>(address), size};
        // Every argument as a full register: syscall reads them as longs.
        const long n = syscall(SYS_process_vm_readv, static_cast<long>(getpid()), &local, 1UL, &remote, 1UL, 0UL);
        if (n == static_cast<long>(size)) return true;
        if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return false;
        g_readThroughPipe.store(true, std::memory_order_relaxed);
    }
    // Raw system calls: a sanitizer's wrapper would check the source range itself.
    if (g_probe[0] < 0 && syscall(SYS_pipe2, g_probe, static_cast<long>(O_CLOEXEC | O_NONBLOCK)) != 0) return false;
    const long written = syscall(SYS_write, static_cast<long>(g_probe[1]), address, size);
    if (written <= 0) return false;
    const long read = syscall(SYS_read, static_cast<long>(g_probe[0]), out, static_cast<size_t>(written));
    return written == static_cast<long>(size) && read == written;
}

// Text built in a fixed buffer: cut at its end (never inside a UTF-8 character), always
// NUL-terminated.
class Line {
public:
    Line(char* data, size_t capacity) : m_data(data), m_capacity(capacity) { m_data[0] = 0; }

    Line& Text(const char* text)
    {
        while (*text != 0 && m_length + 1 < m_capacity) m_data[m_length++] = *text++;
        if (*text != 0 && (static_cast<unsigned char>(*text) & 0xC0) == 0x80) {
            while (m_length > 0 && (static_cast<unsigned char>(m_data[m_length - 1]) & 0xC0) == 0x80) --m_length;
            if (m_length > 0) --m_length; // the character's lead byte
        }
        if (*text != 0) m_capacity = m_length + 1; // full: nothing more is appended
        m_data[m_length] = 0;
        return *this;
    }

    // Upper-case hexadecimal, at least `digits` digits.
    Line& Hex(uint64_t value, int digits)
    {
        char reversed[16];
        int n = 0;
        do {
            reversed[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n < digits && n < 16) reversed[n++] = '0';
        char text[17];
        for (int i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
        text[n] = 0;
        return Text(text);
    }

    const char* Get() const { return m_data; }
    size_t Length() const { return m_length; }

private:
    char* m_data;
    size_t m_capacity;
    size_t m_length = 0;
};

// Writes the report's lines. A line that the log refuses (its ring mutex was not obtained in
// time) ends the logging, so that a stuck ring costs the dying process one wait, not one per line.
class Reporter {
public:
    explicit Reporter(KOSDebugImpl* log) : m_log(log) {}
    void Write(const char* function, uint32_t line, const char* text)
    {
        if (m_log != nullptr &&
            !m_log->LogTextFromSignal(kSource, line, function, kpl::THREAD_PRIORITY_TIME_CRITICAL, text))
            m_log = nullptr;
    }
    bool Logging() const { return m_log != nullptr; }

private:
    KOSDebugImpl* m_log;
};

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// ---- modules, from the kernel's list of this process's mappings ----
// The loader's own look-ups (dladdr, dl_iterate_phdr) take its lock, which a thread inside
// dlopen holds for as long as a library's constructors run: a report must not wait for it. The
// kernel's list is read with plain system calls into static buffers instead.

struct Module {
    uintptr_t base;     // where the module's first mapping (file offset 0) starts
    const char* name;   // its file name without folder, in g_moduleName
};

char g_mapsChunk[4096];
char g_mapsLine[4352];
char g_basePath[4352];   // path of the latest mapping at file offset 0
char g_moduleName[256];
// The mapping found last, so that the frames of one module cost one reading of the list.
uintptr_t g_cachedStart = 0, g_cachedEnd = 0, g_cachedBase = 0;

bool ParseHex(const char*& p, uintptr_t& value)
{
    value = 0;
    const char* start = p;
    for (;; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value << 4 | static_cast<uintptr_t>(digit);
    }
    return p != start;
}

void SkipField(const char*& p)
{
    while (*p == ' ') ++p;
    while (*p != ' ' && *p != 0) ++p;
    while (*p == ' ') ++p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path". True when `address`
// lies in it and it maps a file; `*done` when the search can stop.
bool ConsiderMapping(const char* line, uintptr_t address, Module* module, bool* done)
{
    const char* p = line;
    uintptr_t start, end, offset;
    if (!ParseHex(p, start) || *p++ != '-' || !ParseHex(p, end)) return false;
    SkipField(p); // the permissions, to the offset
    if (!ParseHex(p, offset)) return false;
    SkipField(p); // the device
    SkipField(p); // the inode, to the path
    const char* path = p;
    const bool file = *path == '/';
    if (file && offset == 0) {
        size_t n = 0;
        while (path[n] != 0 && n + 1 < sizeof g_basePath) {
            g_basePath[n] = path[n];
            ++n;
        }
        g_basePath[n] = 0;
        g_cachedBase = start;
    }
    if (address < start || address >= end) return false;
    *done = true;
    if (!file || std::strcmp(path, g_basePath) != 0) return false;
    const char* slash = std::strrchr(path, '/');
    Line(g_moduleName, sizeof g_moduleName).Text(slash + 1);
    g_cachedStart = start;
    g_cachedEnd = end;
    module->base = g_cachedBase;
    module->name = g_moduleName;
    return true;
}

// The mapped file that holds `address`; false when none does (anonymous memory, the stack).
bool FindModule(uintptr_t address, Module* module)
{
    if (address == 0) return false;
    if (address >= g_cachedStart && address < g_cachedEnd) {
        module->base = g_cachedBase;
        module->name = g_moduleName;
        return true;
    }
    g_cachedStart = g_cachedEnd = 0;
    g_basePath[0] = 0;
    const long fd = syscall(SYS_openat, static_cast<long>(AT_FDCWD), "/proc/self/maps", static_cast<long>(O_RDONLY | O_CLOEXEC));
    if (fd < 0) return false;
    bool found = false, done = false;
    size_t used = 0;
    for (;;) {
        const long n = syscall(SYS_read, fd, g_mapsChunk, sizeof g_mapsChunk);
        if (n <= 0) break;
        for (long i = 0; i < n && !done; ++i) {
            const char c = g_mapsChunk[i];
            if (c != '\n') {
                if (used + 1 < sizeof g_mapsLine) g_mapsLine[used++] = c; // a longer path is cut
                continue;
            }
            g_mapsLine[used] = 0;
            used = 0;
            found = ConsiderMapping(g_mapsLine, address, module, &done);
        }
        if (done) break;
    }
    syscall(SYS_close, fd);
    if (!found) g_cachedStart = g_cachedEnd = 0;
    return found;
}

// Appends "<segment>:<offset> <module>[ <symbol>+0x<offset>]" for a code address; false (with
// nothing appended) when it cannot be resolved. The module's ELF headers are read from its
// mapping, whose start is the first loadable segment's page.
bool AppendLogicalAddress(Line& out, uintptr_t address, Reporter* report)
{
    Module module;
    if (!FindModule(address, &module)) return false;
    const uintptr_t base = module.base;
    Elf64_Ehdr header;
    if (!ReadMemory(base, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        if (report != nullptr) report->Write("GetLogicalAddress", __LINE__, "Can't read ELF header");
        return false;
    }
    bool first = true;
    uintptr_t bias = 0;
    uint32_t number = 0;
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (header.e_phentsize != sizeof segment ||
            !ReadMemory(base + header.e_phoff + i * sizeof segment, &segment, sizeof segment)) {
            if (report != nullptr) report->Write("GetLogicalAddress", __LINE__, "Can't read ELF program headers");
            return false;
        }
        if (segment.p_type != PT_LOAD) continue;
        ++number;
        if (first) {
            bias = base - (segment.p_vaddr & ~(g_pageSize - 1));
            first = false;
        }
        const uintptr_t start = bias + segment.p_vaddr;
        const uintptr_t size = segment.p_memsz > segment.p_filesz ? segment.p_memsz : segment.p_filesz;
        if (address < start || address - start >= size) continue;
        out.Hex(number, 4).Text(":").Hex(address - start, 8).Text(" ").Text(module.name);
        return true;
    }
    return false;
}

void BuildStackLine(Line& line, uintptr_t stack, uintptr_t code, Reporter* report)
{
    line.Text("  ").Hex(stack, 16).Text(": ");
    bool readable = true;
    for (uintptr_t i = 0; i < 6; ++i) {
        uint64_t word = 0;
        readable = readable && ReadMemory(stack + i * sizeof word, &word, sizeof word);
        if (readable)
            line.Hex(word, 16).Text(" ");
        else
            line.Text("---------------- ");
    }
    if (code != 0) {
        line.Text("- ");
        AppendLogicalAddress(line, code, report);
    }
}

void LogStackLine(Reporter& report, uintptr_t stack, uintptr_t code)
{
    Line line(g_stackLine, sizeof g_stackLine);
    BuildStackLine(line, stack, code, &report);
    report.Write("DumpStackFrame", __LINE__, line.Get());
}

struct Walk {
    Reporter* report;
    uintptr_t faultAddress;
    bool found;
    int frames;
};

// One frame of the unwinder's walk, which starts inside the handler: frames are listed from the
// one the signal interrupted, which the unwinder marks as a signal frame's successor.
_Unwind_Reason_Code WalkFrame(_Unwind_Context* context, void* argument)
{
    auto* walk = static_cast<Walk*>(argument);
    int beforeInstruction = 0;
    const uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!walk->found) {
        if (pc != walk->faultAddress || beforeInstruction == 0) return _URC_NO_REASON;
        walk->found = true;
    }
    if (pc == 0 || walk->frames >= kCrashMaxFrames || !walk->report->Logging()) return _URC_END_OF_STACK;
    // The canonical frame address of the frame below is this frame's stack pointer.
    LogStackLine(*walk->report, _Unwind_GetCFA(context), pc);
    ++walk->frames;
    return _URC_NO_REASON;
}

// For code the unwinder has no tables for: follow the chain of saved frame pointers.
void WalkFramePointers(Reporter& report, uintptr_t pc, uintptr_t fp, uintptr_t sp)
{
    for (int frames = 0; pc != 0 && frames < kCrashMaxFrames && report.Logging(); ++frames) {
        LogStackLine(report, sp, pc);
        uintptr_t saved[2]; // the caller's frame pointer and the return address
        if (fp == 0 || !ReadMemory(fp, saved, sizeof saved)) break;
        pc = saved[1];
        sp = fp + sizeof saved;
        // Frames lie at rising addresses; a chain that does not rise ends after this frame.
        fp = saved[0] > fp ? saved[0] : 0;
    }
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "<Unrecognized Exception>";
    }
}

bool IsStackOverflow(int sig, const siginfo_t* info, uintptr_t sp)
{
    if (sig != SIGSEGV || (info->si_code != SEGV_MAPERR && info->si_code != SEGV_ACCERR)) return false;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t distance = address > sp ? address - sp : sp - address;
    return distance < kOverflowReach;
}

struct Register {
    const char* label;
    int index;
};

constexpr Register kRegisters[] = {
    {"  RAX=", REG_RAX}, {"  RBX=", REG_RBX}, {"  RCX=", REG_RCX}, {"  RDX=", REG_RDX}, {"  RSI=", REG_RSI},
    {"  RDI=", REG_RDI}, {"  RBP=", REG_RBP}, {"  RSP=", REG_RSP}, {"  R8=", REG_R8},   {"  R9=", REG_R9},
    {"  R10=", REG_R10}, {"  R11=", REG_R11}, {"  R12=", REG_R12}, {"  R13=", REG_R13}, {"  R14=", REG_R14},
    {"  R15=", REG_R15}, {"  RIP=", REG_RIP},
};

void LogRegisters(Reporter& report, const greg_t* regs)
{
    report.Write("LogRegisters", __LINE__, "Registers:");
    for (const Register& r : kRegisters) {
        Line line(g_line, sizeof g_line);
        line.Text(r.label).Hex(static_cast<uint64_t>(regs[r.index]), 16);
        report.Write("LogRegisters", __LINE__, line.Get());
    }
    // cs, gs and fs are packed into one word, 16 bits each from the bottom.
    const auto segments = static_cast<uint64_t>(regs[REG_CSGSFS]);
    const struct {
        const char* label;
        uint64_t value;
        int digits;
    } others[] = {{"  Flags=", static_cast<uint64_t>(regs[REG_EFL]), 8},
                  {"  CS=", segments & 0xFFFF, 4},
                  {"  FS=", (segments >> 32) & 0xFFFF, 4},
                  {"  GS=", (segments >> 16) & 0xFFFF, 4}};
    for (const auto& r : others) {
        Line line(g_line, sizeof g_line);
        line.Text(r.label).Hex(r.value, r.digits);
        report.Write("LogRegisters", __LINE__, line.Get());
    }
}

void WriteReport(KOSDebugImpl* log, int sig, const siginfo_t* info, const ucontext_t* context)
{
    // Lets the report finish ahead of the other threads where the process may raise priorities
    // (plain system calls: the platform's own priority calls take its thread lock).
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    const bool raised = errno == 0 && setpriority(PRIO_PROCESS, tid, -20) == 0;

    Reporter report(log);
    const greg_t* regs = context->uc_mcontext.gregs;
    const auto pc = static_cast<uintptr_t>(regs[REG_RIP]);
    const auto sp = static_cast<uintptr_t>(regs[REG_RSP]);
    const auto cs = static_cast<uint64_t>(regs[REG_CSGSFS]) & 0xFFFF;

    report.Write("ExceptionHandler", __LINE__, kStars);
    if (IsStackOverflow(sig, info, sp)) {
        Line line(g_line, sizeof g_line);
        line.Text("SIGSEGV (stack overflow) at ");
        if (!AppendLogicalAddress(line, pc, &report)) line.Hex(cs, 4).Text(":").Hex(pc, 16).Text(" ");
        report.Write("ExceptionHandler", __LINE__, line.Get());
    } else {
        Module module;
        Line line(g_line, sizeof g_line);
        line.Text(g_programName).Text(" caused an ").Text(SignalName(sig)).Text(" (").Hex(static_cast<uint64_t>(sig), 8);
        line.Text(") in module ").Text(FindModule(pc, &module) ? module.name : "");
        line.Text(" at ").Hex(cs, 4).Text(":").Hex(pc, 16);
        report.Write("ExceptionHandler", __LINE__, line.Get());
        report.Write("ExceptionHandler", __LINE__, "");

        Line os(g_line, sizeof g_line);
        struct utsname system;
        if (uname(&system) == 0) {
            os.Text("OS: ").Text(system.sysname).Text(" ").Text(system.release).Text(" ").Text(system.version);
            os.Text(" ").Text(system.machine);
        } else {
            os.Text("OS: <Error determining the OS version>");
        }
        report.Write("ExceptionHandler", __LINE__, os.Get());
    }
    report.Write("ExceptionHandler", __LINE__, "");

    LogRegisters(report, regs);

    report.Write("IntelStackWalk64", __LINE__, "");
    report.Write("IntelStackWalk64", __LINE__, "Call stack:");
    LogStackLine(report, sp, 0);
    Walk walk{&report, pc, false, 0};
    if (report.Logging()) _Unwind_Backtrace(&WalkFrame, &walk);
    if (!walk.found) WalkFramePointers(report, pc, static_cast<uintptr_t>(regs[REG_RBP]), sp);

    report.Write("ExceptionHandler", __LINE__, kStars);
    if (raised) setpriority(PRIO_PROCESS, tid, nice);
}

// Hands the signal to its default action, which ends the process: the signal stays blocked
// while the handler runs, so the one raised here arrives as soon as the handler returns.
void PassOn(int sig)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const pid_t self = gettid();
    pid_t reporter = 0;
    if (g_reporter.compare_exchange_strong(reporter, self)) {
        if (KOSDebugImpl* log = g_log.load()) WriteReport(log, sig, info, static_cast<const ucontext_t*>(context));
        g_reporter.store(0);
    } else if (reporter != self) {
        // Another thread is reporting and ends the process when done; a fault of the reporting
        // thread itself goes on at once.
        for (int i = 0; i < kWaitSteps && g_reporter.load() != 0; ++i) {
            timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    PassOn(sig);
    errno = savedErrno;
}

// A thread's alternate signal stack, freed when the thread ends.
struct AltStack {
    void* mapping = nullptr;

    ~AltStack()
    {
        if (mapping == nullptr) return;
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(mapping) + g_pageSize) {
            stack_t off;
            std::memset(&off, 0, sizeof off);
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(mapping, g_pageSize + kAltStackSize);
    }
};

thread_local AltStack t_altStack;

_Unwind_Reason_Code StopAtOnce(_Unwind_Context*, void*) { return _URC_END_OF_STACK; }

// Runs once before the handlers go in: everything that could allocate or initialise on its
// first use is used here.
void PrepareProcess()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        Line(g_programName, sizeof g_programName).Text(BaseName(path));
    }
    _Unwind_Backtrace(&StopAtOnce, nullptr);
}

// The handlers go in while a log is recorded and come out when it goes: a handler of a copy of
// this code in a library that is unloaded, or whose log is gone, must not stay in the way of the
// next log's reports. g_handlerLock orders installations and removals.
std::mutex g_handlerLock;
struct sigaction g_replaced[std::size(kCrashSignals)];

void InstallSignalHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &action, &g_replaced[i]);
}

// Puts back what the handlers replaced, where a handler is still this code's own.
void RemoveSignalHandlers()
{
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
        struct sigaction current;
        if (sigaction(kCrashSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &CrashSignalHandler)
            sigaction(kCrashSignals[i], &g_replaced[i], nullptr);
    }
}

} // namespace

void InstallCrashHandler(KOSDebugImpl* log)
{
    if (log == nullptr) return;
    {
        std::lock_guard lock(g_handlerLock);
        KOSDebugImpl* none = nullptr;
        if (!g_log.compare_exchange_strong(none, log)) return;
        static std::once_flag once;
        std::call_once(once, &PrepareProcess);
        InstallSignalHandlers();
    }
    PrepareThreadForCrashReports();
}

void DetachCrashHandler(KOSDebugImpl* log)
{
    if (log == nullptr) return;
    {
        std::lock_guard lock(g_handlerLock);
        KOSDebugImpl* recorded = log;
        if (!g_log.compare_exchange_strong(recorded, nullptr)) return;
        RemoveSignalHandlers();
    }
    const pid_t self = gettid();
    for (pid_t reporter = g_reporter.load(); reporter != 0 && reporter != self; reporter = g_reporter.load()) {
        timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool PrepareThreadForCrashReports()
{
    if (t_altStack.mapping != nullptr) return true;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= kAltStackSize)
        return true;

    const size_t size = g_pageSize + kAltStackSize;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = static_cast<char*>(mapping) + g_pageSize;
    stack.ss_size = kAltStackSize;
    if (mprotect(mapping, g_pageSize, PROT_NONE) != 0 || sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return false;
    }
    t_altStack.mapping = mapping;
    return true;
}

size_t FormatCrashStackLine(char* out, size_t capacity, uintptr_t stack, uintptr_t code)
{
    if (out == nullptr || capacity == 0) return 0;
    Line line(out, capacity);
    BuildStackLine(line, stack, code, nullptr);
    return line.Length();
}

} // namespace kcore
