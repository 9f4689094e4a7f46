// The clock of the hub protocol: the device table's ages and the send side's sleeps. Tests put
// in their own so that the 5 s and 4.5 s rules cost nothing.
#pragma once

#include <cstdint>

class KBSHubClock {
public:
    virtual ~KBSHubClock() = default;
    // Milliseconds since a fixed moment, wrapping at 2^32; differences are taken unsigned.
    virtual uint32_t Now() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

KBSHubClock* KBSHubSystemClock();
