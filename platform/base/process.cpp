#include "kpl/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kobject.h"
#include "kpl/text.h"

extern char** environ;

namespace kpl {
namespace detail {
namespace {

// The handle table's type tag for processes; kobject.h has no enumerator for it yet, so it uses
// a value clear of the existing ones.
constexpr ObjectType kProcessType = ObjectType::Process;

// How often processes that have no pidfd are looked at.
constexpr int kPollIntervalMs = 20;

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool PidfdReadable(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// State letter and start time (clock ticks since boot) of a process, from /proc/<pid>/stat;
// false when there is no such process.
bool ReadProcStat(pid_t pid, char& state, uint64_t& startTime)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The command name in parentheses may itself hold spaces and parentheses.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char* p = line.c_str() + close + 2;
    state = *p;
    // Field 3 is the state; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return false;
        ++p;
    }
    startTime = std::strtoull(p, nullptr, 10);
    return true;
}

uint32_t ExitCodeOf(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED) return static_cast<uint32_t>(info.si_status) & 0xFF;
    return 128u + static_cast<uint32_t>(info.si_status); // killed or dumped: the signal number
}

class ProcessObject final : public DispatcherObject {
public:
    ProcessObject(pid_t pid, int pidfd, bool child, uint64_t startTime)
        : DispatcherObject(kProcessType), pid(pid), pidfd(pidfd), child(child), startTime(startTime)
    {
    }
    ~ProcessObject() override;

    bool IsSignalledLocked() const override { return ended; }

    void Finish(bool known, uint32_t code)
    {
        std::lock_guard lk(Lock());
        ended = true;
        exitKnown = known;
        exitCode = code;
        WakeWaitersLocked();
    }

    // waitid on this child, through its pidfd when it has one.
    int WaitChild(siginfo_t& info, int options) const
    {
        info = {};
        if (pidfd >= 0) {
            int rc = waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, options);
            if (rc == 0 || errno != EINVAL) return rc; // EINVAL: a kernel without P_PIDFD
        }
        return waitid(P_PID, static_cast<id_t>(pid), &info, options);
    }

    // For a process that is not our child: whether it has ended. Call with control held.
    bool OtherEndedLocked() const
    {
        if (gone) return true;
        if (pidfd >= 0) return PidfdReadable(pidfd);
        char state = 0;
        uint64_t start = 0;
        return !ReadProcStat(pid, state, start) || start != startTime || state == 'Z' || state == 'X';
    }

    const pid_t pid;
    const int pidfd;  // -1 when the kernel gave none
    const bool child; // started by SpawnProcess: reaped by the watcher
    const uint64_t startTime; // processes without a pidfd: tells a reused id apart
    uint64_t key = 0;         // the watcher's key; set once while registering

    std::mutex control;
    // Guarded by control:
    bool gone = false; // reaped, or seen ended: the id may name another process by now
    bool terminated = false;
    uint32_t terminateCode = 0;

    // Guarded by the dispatcher lock:
    bool ended = false;
    bool exitKnown = false;
    uint32_t exitCode = 0;
};

// The process watcher: one thread that reaps every child as soon as it ends and signals the
// handles of children and of opened processes. Processes with a pidfd are watched through epoll;
// the others are looked at every kPollIntervalMs. A child is held (one reference) until it is
// reaped; an opened process is watched only while its object lives.
class Watcher {
public:
    static Watcher& Get()
    {
        static Watcher* watcher = new Watcher; // never destroyed: the thread outlives main()
        return *watcher;
    }

    bool Watch(ProcessObject* process)
    {
        std::lock_guard lk(m_lock);
        if (!StartLocked()) return false;
        uint64_t key = m_nextKey++;
        process->key = key;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = key;
        if (process->pidfd < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, process->pidfd, &event) != 0) {
            m_polled.insert(key);
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one); // recompute the time-out
        }
        m_entries.emplace(key, process);
        if (process->child) process->AddRef();
        return true;
    }

    void Forget(ProcessObject* process)
    {
        std::lock_guard lk(m_lock);
        EraseLocked(process);
    }

    // A child started here that has not been reaped yet, with an added reference.
    Ref<ProcessObject> FindChild(pid_t pid)
    {
        std::lock_guard lk(m_lock);
        for (auto& [key, process] : m_entries)
            if (process->child && process->pid == pid) return Ref<ProcessObject>::Share(process);
        return {};
    }

private:
    bool StartLocked()
    {
        if (m_epoll >= 0) return true;
        int epoll = epoll_create1(EPOLL_CLOEXEC);
        int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = 0;
        if (epoll < 0 || wake < 0 || epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event) != 0) {
            if (epoll >= 0) close(epoll);
            if (wake >= 0) close(wake);
            return false;
        }
        // Process-directed signals go to the program's own threads, never to this one.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool started = true;
        try {
            std::thread(&Watcher::Run, this).detach();
        } catch (...) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!started) {
            close(epoll);
            close(wake);
            return false;
        }
        m_epoll = epoll;
        m_wake = wake;
        return true;
    }

    void EraseLocked(ProcessObject* process)
    {
        if (m_entries.erase(process->key) == 0) return;
        if (m_polled.erase(process->key) == 0) epoll_ctl(m_epoll, EPOLL_CTL_DEL, process->pidfd, nullptr);
    }

    void Run()
    {
        pthread_setname_np(pthread_self(), "kpl-processes");
        epoll_event events[16];
        std::vector<uint64_t> due;
        std::vector<Ref<ProcessObject>> reaped;
        for (;;) {
            int timeout;
            {
                std::lock_guard lk(m_lock);
                timeout = m_polled.empty() ? -1 : kPollIntervalMs;
            }
            int n = epoll_wait(m_epoll, events, 16, timeout);
            due.clear();
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == 0) {
                    uint64_t count;
                    [[maybe_unused]] ssize_t r = read(m_wake, &count, sizeof count);
                } else {
                    // epoll_event is packed: copy the key out rather than bind a reference to it.
                    uint64_t key = events[i].data.u64;
                    due.push_back(key);
                }
            }
            {
                std::lock_guard lk(m_lock);
                due.insert(due.end(), m_polled.begin(), m_polled.end());
                for (uint64_t key : due) CheckLocked(key, reaped);
            }
            reaped.clear(); // outside the lock: a child's last reference may go here
        }
    }

    void CheckLocked(uint64_t key, std::vector<Ref<ProcessObject>>& reaped)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end()) return;
        ProcessObject* process = it->second;
        bool known = false;
        uint32_t code = 0;
        if (process->child) {
            // Read the status first and reap under control, so that TerminateProcess never
            // signals an id that has been freed.
            siginfo_t info;
            int rc = process->WaitChild(info, WEXITED | WNOHANG | WNOWAIT);
            if (rc == 0 && info.si_pid == 0) return; // still running
            if (rc != 0 && errno == EINTR) return;
            // Any other failure (ECHILD: reaped behind our back, e.g. with SIGCHLD ignored)
            // leaves the exit code unknown.
            std::lock_guard lk(process->control);
            if (rc == 0) {
                known = true;
                code = ExitCodeOf(info);
                if (process->terminated && info.si_code == CLD_KILLED && info.si_status == SIGKILL)
                    code = process->terminateCode;
                siginfo_t reap;
                process->WaitChild(reap, WEXITED | WNOHANG);
            }
            process->gone = true;
        } else {
            std::lock_guard lk(process->control);
            if (!process->OtherEndedLocked()) return;
            process->gone = true;
            known = process->terminated;
            code = process->terminateCode;
        }
        EraseLocked(process);
        process->Finish(known, code);
        if (process->child) reaped.push_back(Ref<ProcessObject>::Adopt(process)); // the watcher's
    }

    std::mutex m_lock;
    // Guarded by m_lock:
    int m_epoll = -1;
    int m_wake = -1;
    uint64_t m_nextKey = 1; // 0 marks the wake-up event
    std::unordered_map<uint64_t, ProcessObject*> m_entries;
    std::unordered_set<uint64_t> m_polled;
};

ProcessObject::~ProcessObject()
{
    // A child is destroyed only after the watcher let go of it; an opened process may still be
    // watched.
    if (!child && key != 0) Watcher::Get().Forget(this);
    if (pidfd >= 0) close(pidfd);
}

Ref<ProcessObject> LookupProcess(HANDLE handle)
{
    Ref<KernelObject> object = LookupHandle(handle);
    if (!object) return {};
    if (object->Type() != kProcessType) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    return Ref<ProcessObject>::Adopt(static_cast<ProcessObject*>(object.Leak()));
}

uint32_t SpawnError(int error)
{
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// SpawnProcess's worker; on failure returns null and leaves the errno-style error in `error`
// (0 when the last error is already set).
HANDLE Spawn(std::string_view program, const std::vector<std::string>& arguments, std::string_view workingFolder,
             uint32_t* processId, int& error)
{
    error = 0;
    std::string path(program);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(path.data());
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    std::string folder(workingFolder);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Descriptors this process opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = rc;
        return nullptr;
    }

    // The child is ours and not yet reaped, so its id cannot have been reused here.
    auto* process = new ProcessObject(pid, PidfdOpen(pid), true, 0); // the handle's reference
    if (!Watcher::Get().Watch(process)) {
        // Nobody could reap it later: end it now.
        kill(pid, SIGKILL);
        siginfo_t info;
        process->WaitChild(info, WEXITED);
        process->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (processId) *processId = static_cast<uint32_t>(pid);
    return InsertHandle(process);
}

// The executable file `name` in an absolute folder of PATH, or empty.
std::string FindOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue; // never the current folder
        std::string candidate = std::string(folder) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0)
            return candidate;
    }
    return {};
}

// scheme ":" with a scheme of two or more characters, so that no one-letter drive-like prefix
// counts.
bool LooksLikeUrl(std::string_view text)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool OpenWithDesktop(const std::string& target, HANDLE* process)
{
    std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    int error = 0;
    HANDLE handle = Spawn(opener, {target}, {}, nullptr, error);
    if (!handle) {
        if (error) SetLastError(SpawnError(error));
        return false;
    }
    if (process)
        *process = handle;
    else
        CloseHandle(handle);
    return true;
}

} // namespace
} // namespace detail

using namespace detail;

namespace {

// getpid is a system call each time; window handles and message routing ask for it on every
// message. The cached value is dropped in a forked child, which asks again.
std::atomic<uint32_t> g_processId{0};

void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }

} // namespace

uint32_t GetCurrentProcessId()
{
    uint32_t id = g_processId.load(std::memory_order_relaxed);
    if (id != 0) return id;
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    id = static_cast<uint32_t>(getpid());
    if (registered) g_processId.store(id, std::memory_order_relaxed);
    return id;
}

HANDLE SpawnProcess(std::string_view program, const std::vector<std::string>& arguments, std::string_view workingFolder,
                    uint32_t* processId)
{
    bool nul = HasNul(program) || HasNul(workingFolder);
    for (const std::string& argument : arguments) nul = nul || HasNul(argument);
    if (program.empty() || nul) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!workingFolder.empty()) {
        struct stat st;
        if (stat(std::string(workingFolder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return nullptr;
        }
    }
    int error = 0;
    HANDLE handle = Spawn(program, arguments, workingFolder, processId, error);
    if (!handle && error) SetLastError(SpawnError(error));
    return handle;
}

uint32_t GetProcessId(HANDLE process)
{
    Ref<ProcessObject> p = LookupProcess(process);
    return p ? static_cast<uint32_t>(p->pid) : 0;
}

bool GetExitCodeProcess(HANDLE process, uint32_t* exitCode)
{
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Ref<ProcessObject> p = LookupProcess(process);
    if (!p) return false;
    std::lock_guard lk(DispatcherObject::Lock());
    if (!p->ended) {
        *exitCode = STILL_ACTIVE;
        return true;
    }
    if (!p->exitKnown) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    *exitCode = p->exitCode;
    return true;
}

HANDLE OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId)
{
    constexpr uint32_t kKnownAccess =
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;
    if (desiredAccess & ~kKnownAccess) {
        KPL_UNSUPPORTED("OpenProcess access rights");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto pid = static_cast<pid_t>(processId);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (Ref<ProcessObject> child = Watcher::Get().FindChild(pid)) return InsertHandle(child.Leak());

    int pidfd = PidfdOpen(pid);
    if (pidfd < 0 && (errno == ESRCH || errno == EINVAL)) { // EINVAL: a thread id, not a process
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a pidfd (an old kernel, a filter that refuses the call, no descriptor left) the
    // process is recognised by its start time.
    uint64_t startTime = 0;
    char state = 0;
    int rc = pidfd >= 0 ? PidfdSendSignal(pidfd, 0) : kill(pid, 0);
    bool exists = rc == 0 || errno == EPERM;
    if (exists) {
        exists = pidfd >= 0 ? !PidfdReadable(pidfd)
                            : ReadProcStat(pid, state, startTime) && state != 'Z' && state != 'X';
    }
    if (!exists || rc != 0) {
        if (pidfd >= 0) close(pidfd);
        SetLastError(exists ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* process = new ProcessObject(pid, pidfd, false, startTime);
    if (!Watcher::Get().Watch(process)) {
        process->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return InsertHandle(process);
}

bool TerminateProcess(HANDLE process, uint32_t exitCode)
{
    Ref<ProcessObject> p = LookupProcess(process);
    if (!p) return false;
    std::lock_guard lk(p->control);
    bool ended;
    if (p->child) {
        siginfo_t info;
        ended = p->gone || p->WaitChild(info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    } else {
        ended = p->OtherEndedLocked();
    }
    // A child's id stays ours until the watcher reaps it under control, so kill() is safe here.
    if (ended || (p->pidfd >= 0 ? PidfdSendSignal(p->pidfd, SIGKILL) : kill(p->pid, SIGKILL)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    p->terminated = true;
    p->terminateCode = exitCode;
    return true;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    size_t i = 0, n = line.size();
    auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    for (;;) {
        while (i < n && isBlank(line[i])) ++i;
        if (i == n) break;
        std::u16string argument;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            char16_t c = line[i];
            if (c == u'\\') {
                size_t run = 0;
                while (i + run < n && line[i + run] == u'\\') ++run;
                i += run;
                if (i < n && line[i] == u'"') {
                    argument.append(run / 2, u'\\');
                    if (run % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument.append(run, u'\\');
                }
            } else if (c == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool ShellOpen(std::u16string_view file, std::u16string_view parameters, HANDLE* process)
{
    if (process) *process = nullptr;
    std::string path;
    if (!Utf16ToUtf8(file, path) || HasNul(path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && LooksLikeUrl(path)) return OpenWithDesktop(path, process);
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0) {
        std::vector<std::string> arguments;
        for (const std::u16string& argument : SplitCommandLine(parameters)) {
            std::string utf8;
            if (!Utf16ToUtf8(argument, utf8) || HasNul(utf8)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            arguments.push_back(std::move(utf8));
        }
        int error = 0;
        if (HANDLE handle = Spawn(path, arguments, {}, nullptr, error)) {
            if (process)
                *process = handle;
            else
                CloseHandle(handle);
            return true;
        }
        if (error != ENOEXEC) {
            if (error) SetLastError(SpawnError(error));
            return false;
        }
        // Not a program after all (a text file with the execute bit): open it as a document.
    }
    if (path.front() != '/') {
        // xdg-open gets an absolute path, which also never reads as an option.
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        path = std::string(cwd) + "/" + path;
        std::free(cwd);
    }
    return OpenWithDesktop(path, process);
}

} // namespace kpl
