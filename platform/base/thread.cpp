#include "kpl/thread.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "futex.h"
#include "kobject.h"

namespace kpl {
namespace detail {
namespace {

int SuspendSignal() { return SIGRTMIN + 2; }

uint32_t Load(uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(); }
void Store(uint32_t& word, uint32_t value) { std::atomic_ref<uint32_t>(word).store(value); }

// Futex words shared between a thread's suspend handler and the threads that suspend and
// resume it.
struct SuspendBlock {
    uint32_t count = 0;  // the suspend count; the thread stays parked while it is not 0
    uint32_t parked = 0; // bumped whenever the thread parks, and once when it ends
};

class ThreadObject final : public DispatcherObject {
public:
    ThreadObject(ThreadProc proc, void* argument)
        : DispatcherObject(ObjectType::Thread), proc(proc), argument(argument)
    {
    }

    bool IsSignalledLocked() const override { return finished; }

    // No more signals may be sent to the thread once this returns: its pthread_t and tid are
    // about to go away.
    void MarkEnding()
    {
        std::lock_guard lk(control);
        if (ending) return;
        ending = true;
        std::atomic_ref<uint32_t>(suspend.parked).fetch_add(1);
        FutexWake(&suspend.parked, INT_MAX, FutexScope::Process);
    }

    void Finish()
    {
        std::lock_guard lk(DispatcherObject::Lock());
        finished = true;
        WakeWaitersLocked();
    }

    const ThreadProc proc;
    void* const argument;

    std::mutex control;
    std::condition_variable startedChanged;
    // Guarded by control:
    bool started = false;
    bool ending = false;
    pid_t tid = 0;
    pthread_t pthread{};
    int priority = THREAD_PRIORITY_NORMAL;
    SuspendBlock suspend; // count changes under control; the handler only reads it

    bool finished = false; // guarded by the dispatcher lock
};

thread_local ThreadObject* t_current = nullptr;
// Level last applied through GetCurrentThread() by a thread the platform did not create.
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

// ---- priorities -----------------------------------------------------------------------------

int ReadNice(pid_t tid)
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno ? 0 : nice;
}

// The process's nice value when the library was loaded stands for the priority class.
int BaseNice()
{
    static const int base = ReadNice(getpid());
    return base;
}
[[maybe_unused]] const int g_baseNiceAtLoad = BaseNice();

bool NiceOffset(int level, int& offset)
{
    switch (level) {
    case THREAD_PRIORITY_IDLE: offset = 19; return true;
    case THREAD_PRIORITY_LOWEST: offset = 10; return true;
    case THREAD_PRIORITY_BELOW_NORMAL: offset = 5; return true;
    case THREAD_PRIORITY_NORMAL: offset = 0; return true;
    case THREAD_PRIORITY_ABOVE_NORMAL: offset = -5; return true;
    case THREAD_PRIORITY_HIGHEST: offset = -10; return true;
    case THREAD_PRIORITY_TIME_CRITICAL: offset = -20; return true;
    default: return false;
    }
}

int NiceFor(int offset)
{
    int nice = BaseNice() + offset;
    return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

// The level whose nice value is nearest to a thread's actual one.
int LevelForNice(int nice)
{
    static const int levels[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                                 THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL,
                                 THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_TIME_CRITICAL};
    int best = THREAD_PRIORITY_NORMAL, bestDistance = INT_MAX;
    for (int level : levels) {
        int offset = 0;
        NiceOffset(level, offset);
        int distance = NiceFor(offset) > nice ? NiceFor(offset) - nice : nice - NiceFor(offset);
        if (distance < bestDistance) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

bool ApplyLevel(pid_t tid, int level)
{
    int offset = 0;
    NiceOffset(level, offset);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(offset)) == 0) return true;
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return false;
}

// ---- suspension -----------------------------------------------------------------------------

void SuspendHandler(int, siginfo_t* info, void*)
{
    if (info->si_code != SI_QUEUE || info->si_pid != getpid() || !info->si_value.sival_ptr) return;
    int savedErrno = errno;
    auto* block = static_cast<SuspendBlock*>(info->si_value.sival_ptr);
    std::atomic_ref<uint32_t>(block->parked).fetch_add(1);
    FutexWake(&block->parked, INT_MAX, FutexScope::Process);
    for (;;) {
        uint32_t count = Load(block->count);
        if (count == 0) break;
        FutexWait(&block->count, count, nullptr, FutexScope::Process);
    }
    errno = savedErrno;
}

void InstallSuspendHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = SuspendHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SuspendSignal(), &action, nullptr);
    });
}

// ---- thread start and end -------------------------------------------------------------------

// The first thread_local with a destructor in each platform thread, so destroyed after every
// other one: the thread's handle is signalled only when module code has finished running on it.
struct EndNotifier {
    ThreadObject* thread = nullptr;
    ~EndNotifier()
    {
        if (!thread) return;
        thread->MarkEnding();
        t_current = nullptr;
        thread->Finish();
        thread->Release(); // the running thread's reference
    }
};

void* ThreadStart(void* argument)
{
    auto* self = static_cast<ThreadObject*>(argument);
    static thread_local EndNotifier notifier;
    notifier.thread = self;
    t_current = self;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SuspendSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

    // A Windows thread starts at normal priority whatever its creator runs at; Linux threads
    // inherit policy and nice value.
    pid_t tid = gettid();
    if (sched_getscheduler(0) != SCHED_OTHER) {
        sched_param param = {};
        sched_setscheduler(0, SCHED_OTHER, &param);
    }
    int level = THREAD_PRIORITY_NORMAL;
    int nice = ReadNice(tid);
    if (nice != BaseNice() && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), BaseNice()) != 0)
        level = LevelForNice(nice);

    {
        std::lock_guard lk(self->control);
        self->tid = tid;
        self->pthread = pthread_self();
        self->priority = level;
        self->started = true;
    }
    self->startedChanged.notify_all();

    self->proc(self->argument);
    self->MarkEnding();
    return nullptr;
}

Ref<ThreadObject> LookupThread(HANDLE handle)
{
    Ref<KernelObject> object = LookupHandle(handle);
    if (!object) return {};
    if (object->Type() != ObjectType::Thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    return Ref<ThreadObject>::Adopt(static_cast<ThreadObject*>(object.Leak()));
}

// GetCurrentThread() in a thread the platform did not create.
bool IsForeignSelf(HANDLE handle) { return handle == kCurrentThreadPseudoHandle && !t_current; }

std::string OsThreadName(std::string_view name)
{
    name = name.substr(0, name.find('\0'));
    constexpr size_t kLimit = 15;
    if (name.size() <= kLimit) return std::string(name);
    size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

} // namespace

KernelObject* CurrentThreadObject() { return t_current; }

} // namespace detail

using namespace detail;

HANDLE CreateThread(ThreadProc proc, void* argument, uint32_t* threadId)
{
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    InstallSuspendHandler();
    auto* thread = new ThreadObject(proc, argument); // the handle's reference
    thread->AddRef();                                // the running thread's reference

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t pthread;
    int rc = pthread_create(&pthread, &attr, ThreadStart, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        thread->Release();
        thread->Release();
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
        return nullptr;
    }

    uint32_t tid;
    {
        std::unique_lock lk(thread->control);
        thread->startedChanged.wait(lk, [&] { return thread->started; });
        tid = static_cast<uint32_t>(thread->tid);
    }
    if (threadId) *threadId = tid;
    return InsertHandle(thread);
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(gettid()); }

bool SetThreadDescription(HANDLE thread, std::string_view name)
{
    std::string osName = OsThreadName(name);
    if (IsForeignSelf(thread)) return pthread_setname_np(pthread_self(), osName.c_str()) == 0;
    Ref<ThreadObject> t = LookupThread(thread);
    if (!t) return false;
    std::lock_guard lk(t->control);
    if (t->ending) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (pthread_setname_np(t->pthread, osName.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool SetThreadPriority(HANDLE thread, int priority)
{
    int offset;
    if (!NiceOffset(priority, offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (IsForeignSelf(thread)) {
        if (!ApplyLevel(gettid(), priority)) return false;
        t_foreignPriority = priority;
        return true;
    }
    Ref<ThreadObject> t = LookupThread(thread);
    if (!t) return false;
    std::lock_guard lk(t->control);
    if (t->ending) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!ApplyLevel(t->tid, priority)) return false;
    t->priority = priority;
    return true;
}

int GetThreadPriority(HANDLE thread)
{
    if (IsForeignSelf(thread)) return t_foreignPriority;
    Ref<ThreadObject> t = LookupThread(thread);
    if (!t) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lk(t->control);
    return t->priority;
}

uint32_t SuspendThread(HANDLE thread)
{
    constexpr uint32_t kFailed = 0xFFFFFFFF;
    Ref<ThreadObject> t = LookupThread(thread);
    if (!t) return kFailed;
    std::unique_lock lk(t->control);
    if (t->ending) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kFailed;
    }
    uint32_t previous = Load(t->suspend.count);
    if (previous >= MAXIMUM_SUSPEND_COUNT) {
        SetLastError(ERROR_SIGNAL_REFUSED);
        return kFailed;
    }
    Store(t->suspend.count, previous + 1);
    if (previous != 0) return previous;

    sigval value;
    value.sival_ptr = &t->suspend;
    if (t->tid == gettid()) {
        // The handler parks this thread before pthread_sigqueue returns; the lock must be free
        // for whoever resumes it.
        lk.unlock();
        if (pthread_sigqueue(pthread_self(), SuspendSignal(), value) != 0) {
            ResumeThread(thread);
            SetLastError(ERROR_SIGNAL_REFUSED);
            return kFailed;
        }
        return previous;
    }
    uint32_t parked = Load(t->suspend.parked);
    if (pthread_sigqueue(t->pthread, SuspendSignal(), value) != 0) {
        Store(t->suspend.count, previous);
        SetLastError(ERROR_SIGNAL_REFUSED);
        return kFailed;
    }
    lk.unlock();
    // Return only once the thread has stopped running its own code (or is ending).
    while (Load(t->suspend.parked) == parked) FutexWait(&t->suspend.parked, parked, nullptr, FutexScope::Process);
    return previous;
}

uint32_t ResumeThread(HANDLE thread)
{
    Ref<ThreadObject> t = LookupThread(thread);
    if (!t) return 0xFFFFFFFF;
    std::lock_guard lk(t->control);
    uint32_t previous = Load(t->suspend.count);
    if (previous > 0) {
        Store(t->suspend.count, previous - 1);
        if (previous == 1) FutexWake(&t->suspend.count, INT_MAX, FutexScope::Process);
    }
    return previous;
}

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec deadline = MonotonicDeadline(milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace kpl
