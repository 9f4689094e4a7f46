// StampClock: the display server's event time stamps on the local tick clock, so that input read
// late (the process was stopped, the machine busy) keeps the time it happened.
#pragma once

#include <cstdint>

namespace kpl {

// The server counts 32-bit milliseconds on a clock of its own. The smallest difference seen
// between the local clock at reading and an event's stamp is the two clocks' offset plus the
// shortest delivery; every stamp is placed that far before the local clock. A stamp that would
// lie more than kLongest before now (the server's clock was set back, a new server) starts the
// reckoning again from it. One reader at a time.
class StampClock {
public:
    static constexpr uint32_t kLongest = 10 * 60 * 1000;

    // The local time (the caller's clock, milliseconds, `now` when read) at which the event
    // stamped `stamp` happened; never later than now.
    int64_t Local(uint32_t stamp, int64_t now)
    {
        const uint32_t difference = static_cast<uint32_t>(now) - stamp;
        const uint32_t delay = difference - m_offset;
        if (!m_known || static_cast<int32_t>(delay) < 0 || delay > kLongest) {
            m_offset = difference;
            m_known = true;
            return now;
        }
        return now - delay;
    }

private:
    uint32_t m_offset = 0;
    bool m_known = false;
};

} // namespace kpl
