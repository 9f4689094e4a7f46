// The id counters of the IWB model. Every IWB document has its own set, made with it; elements
// take their ids from the set of the document made last on the calling thread, so two threads
// that each build a document never share counters. Text-run ids count process-wide (atomic), so
// they stay unique across documents.
#pragma once

#include <cstdint>
#include <memory>

struct KOSIWBIdCounters {
    int32_t page = 0;
    int32_t rectangle = 0;
    int32_t circle = 0;
    int32_t ellipse = 0;
    int32_t line = 0;
    int32_t polyline = 0;
    int32_t polygon = 0;
    int32_t text = 0;
    int32_t switches = 0;
    int32_t link = 0;
    int32_t image = 0;
    int32_t audio = 0;
    int32_t video = 0;
    int32_t flash = 0;
    int32_t element = 0;
    int32_t group = 0;
};

// The calling thread's current set: that of the IWB document made last on this thread, or a set
// of the thread's own before any.
KOSIWBIdCounters& KOSIWBCurrentCounters();
// A new set, all 0, made the calling thread's current set.
std::shared_ptr<KOSIWBIdCounters> KOSIWBStartCounters();
// The next text-run number of the process.
int32_t KOSIWBNextTextRunNumber();

// The counter's value, the counter moved on (wrapping rather than overflowing).
inline int32_t KOSIWBTake(int32_t& counter)
{
    const int32_t value = counter;
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    return value;
}
