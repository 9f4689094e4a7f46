#include "kic/KICRandom.h"

#include <ctime>

KICRandom& KICRandom::Shared()
{
    static KICRandom generator;
    return generator;
}

void KICRandom::Reseed() { Seed(m_clock != nullptr ? m_clock() : static_cast<uint32_t>(std::time(nullptr))); }

KICRandom::Clock KICRandom::SetClock(Clock clock)
{
    const Clock old = m_clock;
    m_clock = clock;
    return old;
}
