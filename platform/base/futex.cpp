#include "futex.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kpl::detail {

int FutexWait(uint32_t* word, uint32_t expected, const timespec* deadline, FutexScope scope)
{
    // FUTEX_WAIT_BITSET takes an absolute time-out on CLOCK_MONOTONIC.
    int op = FUTEX_WAIT_BITSET | (scope == FutexScope::Process ? FUTEX_PRIVATE_FLAG : 0);
    long rc = syscall(SYS_futex, word, op, expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return rc == 0 ? 0 : errno;
}

void FutexWake(uint32_t* word, int count, FutexScope scope)
{
    int op = FUTEX_WAKE | (scope == FutexScope::Process ? FUTEX_PRIVATE_FLAG : 0);
    syscall(SYS_futex, word, op, count, nullptr, nullptr, 0);
}

timespec MonotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec MonotonicDeadline(uint32_t milliseconds)
{
    timespec t = MonotonicNow();
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool DeadlinePassed(const timespec& deadline)
{
    timespec now = MonotonicNow();
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

} // namespace kpl::detail
