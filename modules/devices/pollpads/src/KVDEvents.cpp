#include "KVDEvents.h"

#include "kdk/KDKCore.h"
#include "khd/KHDEventCast.h"

KVDModuleState& KVDModule()
{
    static KVDModuleState state;
    return state;
}

uint32_t KVDEventCode(uint32_t group, uint32_t code) { return KOSMakeEventCode(KVDModule().eventType, group, code); }

bool KVDEventOf(KOSEvent* event, uint32_t& group, uint32_t& code)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr || data->size < sizeof(KVD_DEVICE_EVENT_DATA) ||
        KOSEventTypeOf(data->code) != (KVDModule().eventType & 0xFFF))
        return false;
    group = KOSEventGroupOf(data->code);
    code = KOSEventCodeOf(data->code);
    return !(group == KVD_GROUP_ASSESSMENT && code == KVD_RESPONSE && data->size < sizeof(KVD_RESPONSE_EVENT_DATA));
}

bool KVDCastDeviceEvent(KOSEventSource* source, KVDDevice* device, uint32_t group, uint32_t code,
                        KOSEventTriggerCallback* trigger)
{
    KVD_DEVICE_EVENT_DATA record{};
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    return KHDCastEvent(source, &record, sizeof record, KVDEventCode(group, code), trigger);
}

bool KVDCastResponse(KOSEventSource* source, KVDDevice* device, KVDResponse* response)
{
    KVD_RESPONSE_EVENT_DATA record{};
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    record.response = response;
    record.responseAccessor = KOSEventAccessor;
    auto* trigger = new KOSObjectEventTriggerImpl(response);
    if (KHDCastEvent(source, &record, sizeof record, KVDEventCode(KVD_GROUP_ASSESSMENT, KVD_RESPONSE), trigger))
        return true;
    delete trigger;
    return false;
}

bool KVDDeviceEventHook::OnEvent(KOSEvent* event)
{
    uint32_t group = 0, code = 0;
    if (!KVDEventOf(event, group, code) || group != KVD_GROUP_ASSESSMENT) return true;
    if (code == KVD_ASSESSMENT_STARTED) return m_running.exchange(1) == 0;
    if (code == KVD_ASSESSMENT_STOPPED) return m_running.exchange(0) == 1;
    return true;
}
