#include "KHDEvents.h"

#include "khd/KHDEventCast.h"

KHDModuleState& KHDModule()
{
    static KHDModuleState state;
    return state;
}

uint32_t KHDEventCode(uint32_t group, uint32_t kind) { return KOSMakeEventCode(KHDModule().eventType, group, kind); }

bool KHDCast(KOSEventSource* source, KOS_EVENT_DATA* record, uint32_t size, uint32_t group, uint32_t kind,
             KOSEventTriggerCallback* trigger)
{
    return KHDCastEvent(source, record, size, KHDEventCode(group, kind), trigger);
}

bool KHDCastHubEvent(KOSEventSource* source, KHDHub* hub, uint32_t group, uint32_t kind,
                     KOSEventTriggerCallback* trigger)
{
    KHD_HUB_EVENT_DATA record{};
    record.hub = hub;
    record.hubAccessor = KOSEventAccessor;
    return KHDCast(source, &record, sizeof record, group, kind, trigger);
}
