#include "kpl/time.h"

#include <ctime>

namespace kpl {

namespace {
int64_t ClockNs(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

uint64_t GetTickCount64() { return static_cast<uint64_t>(ClockNs(CLOCK_MONOTONIC) / 1000000); }

int64_t GetSystemTimeMs()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool QueryPerformanceCounter(int64_t* count)
{
    *count = ClockNs(CLOCK_MONOTONIC);
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency)
{
    *frequency = 1000000000;
    return true;
}

} // namespace kpl
