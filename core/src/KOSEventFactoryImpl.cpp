#include "KOSEventFactoryImpl.h"

#include <mutex>
#include <new>

#include "KOSEventCasterControlImpl.h"
#include "KOSEventHostImpl.h"
#include "KOSEventImpl.h"
#include "KOSEventListenerCoreImpl.h"
#include "KOSEventQueueImpl.h"
#include "KOSEventSourceCoreImpl.h"
#include "KOSTimerEventSourceImpl.h"

namespace {

template <class Out, class Made>
bool Hand(Made* made, Out** out)
{
    *out = made;
    return made != nullptr;
}

} // namespace

KOSEventFactoryImpl* KOSEventFactoryImpl::Create() { return new (std::nothrow) KOSEventFactoryImpl(); }

bool KOSEventFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEventFactory, IID_KOSInterface);
}

bool KOSEventFactoryImpl::CreateEventQueue(KOSEventQueue** out) { return Hand(KOSEventQueueImpl::Create(), out); }

bool KOSEventFactoryImpl::CreateEventSource(KOSInterface* owner, KOSEventSourceCallback* filter, KOSEventSource** out)
{
    return Hand(static_cast<KOSEventSource*>(KOSEventSourceCoreImpl::Create(owner, filter)), out);
}

bool KOSEventFactoryImpl::CreateTimerEventSource(KOSInterface* owner, uint32_t intervalMs, bool repeating,
                                                 KOSEvent* tickEvent, KOSTimerEventSource** out)
{
    return Hand(KOSTimerEventSourceImpl::Create(owner, intervalMs, repeating, tickEvent), out);
}

bool KOSEventFactoryImpl::CreateEvent(const KOS_EVENT_DATA* record, KOSEvent** out)
{
    return Hand(KOSEventImpl::Create(record), out);
}

bool KOSEventFactoryImpl::CreateWaitEvent(const KOS_EVENT_DATA* record, KOSWaitEvent** out)
{
    return Hand(KOSWaitEventImpl::Create(record), out);
}

bool KOSEventFactoryImpl::CreateTriggerEvent(const KOS_EVENT_DATA* record, KOSEventTriggerCallback* callback,
                                             KOSEvent** out)
{
    return Hand(KOSTriggerEventImpl::Create(record, callback), out);
}

uint32_t KOSEventFactoryImpl::GetEventType(const GUID* type)
{
    std::lock_guard lock(m_lock);
    auto [entry, added] = m_types.try_emplace(*type, m_nextType);
    if (added) ++m_nextType;
    return entry->second;
}

bool KOSEventFactoryImpl::CreateEventListener(KOSEventListenerCallback* callback, bool locked, KOSEventListener** out)
{
    return Hand(KOSEventListenerCoreImpl::Create(callback, locked), out);
}

bool KOSEventFactoryImpl::CreateEventCaster(KOSEventCasterControl** out)
{
    return Hand(KOSEventCasterControlImpl::Create(), out);
}

bool KOSEventFactoryImpl::CreateEventHost(KOSEventHost** out) { return KOSEventHostImpl::Create(out); }

bool KOSEventFactoryImpl::GetEventHost(KOSEventHost** out) { return KOSEventHostImpl::GetDefaultHost(out); }
