// The clock through which the capture-bar protocol sleeps and reads the time. The default uses
// the core's thread manager and tick count; tests put in their own so that the protocol's long
// waits (3 s before a restart, 1.5 s for a held button) cost nothing.
#pragma once

#include <cstdint>

class KBSBarClock {
public:
    virtual ~KBSBarClock() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Milliseconds since some fixed moment.
    virtual uint32_t Now() = 0;
};

KBSBarClock* KBSBarSystemClock();
