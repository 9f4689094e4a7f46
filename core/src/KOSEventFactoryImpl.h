// KOSEventFactoryImpl: makes every piece of the event machinery and numbers the event types of
// the process.
#pragma once

#include <map>

#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kpl/critsec.h"

class KOSEventFactoryImpl final : public KOSRefCounted<KOSEventFactory, KOSAtomicCount> {
public:
    static KOSEventFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateEventQueue(KOSEventQueue** out) override;
    bool CreateEventSource(KOSInterface* owner, KOSEventSourceCallback* filter, KOSEventSource** out) override;
    bool CreateTimerEventSource(KOSInterface* owner, uint32_t intervalMs, bool repeating, KOSEvent* tickEvent,
                                KOSTimerEventSource** out) override;
    bool CreateEvent(const KOS_EVENT_DATA* record, KOSEvent** out) override;
    bool CreateWaitEvent(const KOS_EVENT_DATA* record, KOSWaitEvent** out) override;
    bool CreateTriggerEvent(const KOS_EVENT_DATA* record, KOSEventTriggerCallback* callback, KOSEvent** out) override;
    uint32_t GetEventType(const GUID* type) override;
    bool CreateEventListener(KOSEventListenerCallback* callback, bool locked, KOSEventListener** out) override;
    bool CreateEventCaster(KOSEventCasterControl** out) override;
    bool CreateEventHost(KOSEventHost** out) override;
    bool GetEventHost(KOSEventHost** out) override;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const { return kpl::CompareGuid(a, b) < 0; }
    };

    KOSEventFactoryImpl() = default;

    kpl::CriticalSection m_lock; // guards the two fields below
    std::map<GUID, uint32_t, GuidLess> m_types;
    uint32_t m_nextType = 0;
};
