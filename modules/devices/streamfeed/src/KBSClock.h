// The clock through which the device source and its device threads sleep. The default sleeps
// through the core's thread manager; tests put in their own to count or shorten the waits.
#pragma once

#include <cstdint>

class KBSClock {
public:
    virtual ~KBSClock() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The process's clock (the core's thread manager).
KBSClock* KBSSystemClock();
