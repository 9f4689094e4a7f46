// Ticks and time: GetTickCount, GetTickCount64, the system time in milliseconds since 1970 and
// the high-resolution counter (QueryPerformanceCounter / QueryPerformanceFrequency).
#pragma once

#include <cstdint>

#include "kpl/export.h"

namespace kpl {

// GetTickCount: milliseconds on a monotonic clock, wrapping every 49.7 days.
// Notes: counts from an arbitrary start (CLOCK_MONOTONIC), not necessarily from boot, and does
// not advance while the machine is suspended.
KPL_API uint32_t GetTickCount();
// GetTickCount64: the same clock without the wrap.
KPL_API uint64_t GetTickCount64();

// The system time (UTC) in milliseconds since 1970-01-01 00:00:00, as the log records and
// file times carry it; it follows changes of the wall clock.
KPL_API int64_t GetSystemTimeMs();

// QueryPerformanceCounter / QueryPerformanceFrequency: a monotonic counter in nanoseconds;
// the frequency is always 1,000,000,000. Both always succeed.
KPL_API bool QueryPerformanceCounter(int64_t* count);
KPL_API bool QueryPerformanceFrequency(int64_t* frequency);

} // namespace kpl
