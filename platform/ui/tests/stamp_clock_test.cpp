// The server's event time stamps on the local clock: an event read late keeps the time it was
// stamped, the reckoning follows the fastest delivery seen, works across the 32-bit wrap of the
// stamps and starts again when the server's clock is set back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kpl/stamp_clock.h"

namespace {

struct Reading {
    uint32_t stamp;
    int64_t now;
    int64_t expected;
};

struct Case {
    const char* name;
    std::vector<Reading> readings;
};

} // namespace

TEST(StampClock, PlacesStampsOnTheLocalClock)
{
    constexpr int64_t base = 5'000'000'000; // local milliseconds, beyond 32 bits
    const Case cases[] = {
        {"the first stamp is now; one read 1 s late is placed 1 s back",
         {{1000, base, base}, {1100, base + 100, base + 100}, {1200, base + 1200, base + 200}}},
        {"a faster delivery than the first moves the reckoning to it",
         {{1000, base + 30, base + 30}, {1100, base + 100, base + 100}, {1200, base + 500, base + 200}}},
        {"stamps across their 32-bit wrap",
         {{0xFFFFFF00u, base, base}, {0x00000100u, base + 0x200 + 700, base + 0x200}}},
        {"a stamp read later than now is never placed after now",
         {{1000, base, base}, {1010, base + 5, base + 5}}},
        {"the server's clock set back starts the reckoning again",
         {{900'000'000, base, base}, {1000, base + 10, base + 10}, {1100, base + 110, base + 110}}},
    };
    for (const Case& c : cases) {
        kpl::StampClock clock;
        for (size_t i = 0; i < c.readings.size(); ++i) {
            const Reading& r = c.readings[i];
            EXPECT_EQ(clock.Local(r.stamp, r.now), r.expected) << c.name << ", reading " << i;
        }
    }
}
