#include "KDCModuleGlobals.h"

KDCEventTypes& KDCTypes()
{
    static KDCEventTypes types;
    return types;
}

bool KDCLoadEventTypes()
{
    if (!KDKEventFactory.IsValid()) return false;
    KDCEventTypes& types = KDCTypes();
    types.camera = KDKEventFactory->GetEventType(&KDC_CAMERA_EVENTS);
    types.poll = KDKEventFactory->GetEventType(&KDC_POLL_EVENTS);
    types.failure = KDKEventFactory->GetEventType(&KDC_CONTROL_FAILURE_EVENTS);
    return true;
}

bool KDCCast(KOSEventSource* source, const KOS_EVENT_DATA* record)
{
    if (source == nullptr || !KDKEventFactory.IsValid()) return false;
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateEvent(record, &event) || !event.IsValid()) return false;
    KOS_EVENT_DATA* own = event->GetData();
    own->context = source;
    own->accessor = KOSEventAccessor;
    return source->Cast(event.Get());
}
