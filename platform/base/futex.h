// Futex waits with absolute monotonic deadlines, for the platform's synchronisation objects.
#pragma once

#include <climits>
#include <cstdint>
#include <ctime>

#include "kpl/handle.h"

namespace kpl::detail {

enum class FutexScope { Process, Shared };

// Sleeps while *word == expected, until woken or the deadline (null: none) passes.
// Returns 0 when woken, else ETIMEDOUT, EAGAIN (the word differed) or EINTR.
int FutexWait(uint32_t* word, uint32_t expected, const timespec* deadline, FutexScope scope);
void FutexWake(uint32_t* word, int count, FutexScope scope);

timespec MonotonicNow();
// Now + milliseconds on the monotonic clock.
timespec MonotonicDeadline(uint32_t milliseconds);
bool DeadlinePassed(const timespec& deadline);

} // namespace kpl::detail
