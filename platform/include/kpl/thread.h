// Threads: CreateThread, thread ids, names, priorities, SuspendThread / ResumeThread and Sleep.
// A thread handle is signalled when the thread has ended (WaitForSingleObject joins it).
#pragma once

#include <cstdint>
#include <string_view>

#include "kpl/export.h"
#include "kpl/handle.h"

namespace kpl {

using ThreadProc = uint32_t (*)(void* argument);

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr uint32_t MAXIMUM_SUSPEND_COUNT = 127;

// CreateThread: runs proc(argument) on a new OS thread, started at once at normal priority,
// with the default stack size. Returns the thread's handle (the caller closes it) and, when
// threadId is given, the thread's id; null with the last error set on failure.
// Notes: no security attributes, stack size or creation flags (never created suspended). The
// handle is signalled once proc has returned and the thread's C++ thread_local objects are
// destroyed. The thread starts at the process's own nice value and SCHED_OTHER, whatever the
// creating thread had. An exception leaving proc ends the process (std::terminate).
KPL_API HANDLE CreateThread(ThreadProc proc, void* argument, uint32_t* threadId = nullptr);

// GetCurrentThread: a pseudo handle meaning "the calling thread"; need not be closed.
KPL_API HANDLE GetCurrentThread();
// GetCurrentThreadId: the calling thread's id.
// Notes: the Linux thread id (tid), unique among live threads of the system.
KPL_API uint32_t GetCurrentThreadId();

// SetThreadDescription: names the thread for debuggers and process listings.
// Notes: takes UTF-8. Linux keeps 15 bytes of a thread name: longer names are cut there, at a
// character boundary. Fails with ERROR_ACCESS_DENIED once the thread has ended.
KPL_API bool SetThreadDescription(HANDLE thread, std::string_view name);

// SetThreadPriority: one of the seven THREAD_PRIORITY_ levels (others fail with
// ERROR_INVALID_PARAMETER). GetThreadPriority returns the level last applied (normal until
// then), or THREAD_PRIORITY_ERROR_RETURN for an invalid handle.
// Notes: levels become per-thread nice values relative to the process's nice value at start
// (the Windows priority class): idle +19, lowest +10, below normal +5, normal 0,
// above normal -5, highest -10, time critical -20, clamped to [-20, 19]. Time critical stays
// in SCHED_OTHER: a real-time policy could starve the desktop, which Windows' time-critical
// level within the normal class never does. Linux lets an unprivileged thread lower its
// priority but not raise it again (without CAP_SYS_NICE or RLIMIT_NICE): such a change fails
// with ERROR_ACCESS_DENIED and the level stays as it was.
KPL_API bool SetThreadPriority(HANDLE thread, int priority);
KPL_API int GetThreadPriority(HANDLE thread);

// SuspendThread / ResumeThread: a suspend count per thread; the thread runs only while it is
// 0. Both return the previous count, or 0xFFFFFFFF with the last error set.
// Notes: works only on threads made by CreateThread (including the calling thread through
// its handle or GetCurrentThread()). A suspended thread is parked in a handler of the
// real-time signal SIGRTMIN+2, which the platform reserves; SuspendThread of another thread
// returns once it is parked (a thread that blocks that signal cannot be suspended, and
// SuspendThread waits until it unblocks it or ends). System calls it was blocked in may return EINTR when it resumes
// (those with SA_RESTART semantics restart). As on Windows, suspending a thread that holds a
// lock others need (including the allocator's) can deadlock them: use it sparingly.
// SuspendThread fails with ERROR_ACCESS_DENIED once the thread is ending, and with
// ERROR_SIGNAL_REFUSED above MAXIMUM_SUSPEND_COUNT.
KPL_API uint32_t SuspendThread(HANDLE thread);
KPL_API uint32_t ResumeThread(HANDLE thread);

// Sleep: suspends the calling thread for at least the given milliseconds; 0 yields the
// processor, INFINITE never returns.
KPL_API void Sleep(uint32_t milliseconds);

// The number of cores the calling thread may run on (its affinity mask, which taskset, cpusets
// and containers narrow), at least 1: more threads than these only take turns on them. The
// machine's count when the mask cannot be read.
KPL_API unsigned UsableCores();

} // namespace kpl
