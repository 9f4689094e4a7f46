// The clock and the random source of the vote pad protocol: its 250 ms write retries, the start
// limit of an assessment, and the random first channel of a channel scan. Tests put in their own.
#pragma once

#include <cstdint>

class KBSVoteClock {
public:
    virtual ~KBSVoteClock() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Milliseconds since a fixed moment; differences are taken unsigned.
    virtual uint32_t Now() = 0;
    // A pseudo-random sequence started again from `seed`.
    virtual void Seed(uint32_t seed) = 0;
    virtual uint32_t Random() = 0;
};

// The process's: the core's thread manager and tick count, and a linear congruential sequence.
KBSVoteClock* KBSVoteSystemClock();
