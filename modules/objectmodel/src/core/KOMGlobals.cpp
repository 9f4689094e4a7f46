#include "KOMGlobals.h"

#include <atomic>

#include "kdk/KDKCore.h"

uint32_t KOMObjectModelEventType = 0;
uint32_t KOMAnnounceEventType = 0;
KOMObjectFactory* KOMModuleFactory = nullptr;

namespace {
std::atomic<uint32_t> objectCounter{0};
}

bool KOMResolveEventTypes()
{
    if (!KDKEventFactory.IsValid()) return false;
    KOMObjectModelEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL);
    KOMAnnounceEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_ANNOUNCE);
    return true;
}

uint32_t KOMNextObjectId()
{
    return objectCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
