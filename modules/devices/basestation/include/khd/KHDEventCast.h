// Casting one hub device event: the record's header is filled in (size, code, the source as its
// context) and the event is cast on the source. With a trigger the event is a trigger event whose
// trigger runs once the event has been delivered; when false is returned it never will (the
// caller still owns it).
#pragma once

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"

inline bool KHDCastEvent(KOSEventSource* source, KOS_EVENT_DATA* record, uint32_t size, uint32_t code,
                         KOSEventTriggerCallback* trigger = nullptr)
{
    if (source == nullptr || !KDKEventFactory.IsValid()) return false;
    record->size = size;
    record->code = code;
    record->context = source;
    record->accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    const bool made = trigger != nullptr ? KDKEventFactory->CreateTriggerEvent(record, trigger, &event)
                                         : KDKEventFactory->CreateEvent(record, &event);
    if (!made || !event.IsValid()) return false;
    source->Cast(event.Get());
    return true;
}
