// The pseudo-random generator of the activity wizard's choices (the buckets' picks and the
// shuffle of the choice pool): a linear congruential generator, state = state * 214013 + 2531011,
// whose numbers are bits 16 to 30 of the state (0 to 32767). Each sequence of draws starts with
// Reseed, which seeds it with the clock's time in seconds. The process has one generator; tests
// replace its clock to make the draws repeatable.
#pragma once

#include <cstdint>

class KICRandom {
public:
    using Clock = uint32_t (*)();

    // The process's generator.
    static KICRandom& Shared();

    void Seed(uint32_t seed) { m_state = seed; }
    // Seeds with the clock's time in seconds.
    void Reseed();
    // The next number, 0 to 32767.
    uint32_t Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return (m_state >> 16) & 0x7FFF;
    }
    // Replaces the clock (null: the system's time in seconds); the previous one.
    Clock SetClock(Clock clock);

private:
    uint32_t m_state = 1;
    Clock m_clock = nullptr;
};
