#include "KOSIWBIdCounters.h"

#include <atomic>

namespace {

thread_local std::shared_ptr<KOSIWBIdCounters> t_counters;
std::atomic<int32_t> g_textRuns{0};

} // namespace

KOSIWBIdCounters& KOSIWBCurrentCounters()
{
    if (!t_counters) t_counters = std::make_shared<KOSIWBIdCounters>();
    return *t_counters;
}

std::shared_ptr<KOSIWBIdCounters> KOSIWBStartCounters()
{
    t_counters = std::make_shared<KOSIWBIdCounters>();
    return t_counters;
}

int32_t KOSIWBNextTextRunNumber()
{
    return g_textRuns.fetch_add(1);
}
