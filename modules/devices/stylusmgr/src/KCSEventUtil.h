// Making and casting the device module's event records.
#pragma once

#include "KCSModuleState.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKCore.h"

// Makes the event of `record` and casts it on `source`; true when the source took it.
inline bool KCSCast(KOSEventSource* source, const KOS_EVENT_DATA& record)
{
    KDKPtr<KOSEvent> event;
    return source != nullptr && KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&record, &event) &&
           source->Cast(event.Get());
}

// A device event about `device` cast on `source`.
inline KCS_DEVICE_NOTICE_DATA KCSDeviceNotice(KOSEventSource* source, uint32_t groupAndCode, KCSDevice* device)
{
    KCS_DEVICE_NOTICE_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(KCSModule().deviceEventType, groupAndCode);
    record.context = source;
    record.accessor = KOSEventAccessor;
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    return record;
}

// A pen event (`code`: the whole event code) about `pen` cast on `source`.
inline KCS_PEN_NOTICE_DATA KCSPenNotice(KOSEventSource* source, uint32_t code, KCSPen* pen)
{
    KCS_PEN_NOTICE_DATA record{};
    record.size = sizeof record;
    record.code = code;
    record.context = source;
    record.accessor = KOSEventAccessor;
    record.pen = pen;
    record.penAccessor = KOSEventAccessor;
    return record;
}

// Waits until the event host has delivered every event queued before this call: a wait event
// cast on `source` (which the host must hold and whose listener ignores its own source's
// events) comes back behind them. Not on the host's own thread.
inline void KCSFlushHost(KOSEventSource* source, uint32_t typeNumber)
{
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(typeNumber, 3, 0xFF), source, KOSEventAccessor};
    KDKPtr<KOSWaitEvent> event;
    if (source == nullptr || !KDKEventFactory.IsValid() || !KDKEventFactory->CreateWaitEvent(&record, &event)) return;
    if (source->Cast(event.Get())) event->Wait();
}
