// The clock of the second pen protocol: the 250 ms retries and the 1.5 s hold of a button.
// Tests put in their own.
#pragma once

#include <cstdint>

class KBSPenClock {
public:
    virtual ~KBSPenClock() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Milliseconds since a fixed moment; differences are taken unsigned.
    virtual uint32_t Now() = 0;
};

KBSPenClock* KBSPenSystemClock();
