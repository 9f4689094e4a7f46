#include "KOSEventCasting.h"

#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventTriggerImpl.h"
#include "KOSRef.h"
#include "kos/KOSService.h"
#include "kos/KOSThread.h"

namespace {

KOS_OBJECT_EVENT_DATA ObjectRecord(uint32_t type, uint32_t group, uint8_t code, void* context, void* subject)
{
    KOS_OBJECT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(type, group, code);
    record.context = context;
    record.accessor = &KOSEventAccessor;
    record.subject = subject;
    record.subjectAccessor = &KOSEventAccessor;
    return record;
}

template <class Target>
bool CastRecord(Target* target, const KOS_EVENT_DATA& record)
{
    KOSEventFactory* factory = kcore::g_eventFactory;
    if (target == nullptr || factory == nullptr) return false;
    KOSRef<KOSEvent> event;
    if (!factory->CreateEvent(&record, event.out())) return false;
    return target->Cast(event.get());
}

// Casts a trigger event whose trigger owns the caller's reference to `subject`.
bool CastWithRelease(KOSEventSource* source, KOSInterface* subject, const KOS_EVENT_DATA& record)
{
    auto* trigger = new (std::nothrow) KOSReleaseTriggerImpl(subject);
    if (trigger == nullptr) {
        subject->Release();
        return false;
    }
    KOSEventFactory* factory = kcore::g_eventFactory;
    KOSRef<KOSEvent> event;
    if (source == nullptr || factory == nullptr || !factory->CreateTriggerEvent(&record, trigger, event.out())) {
        trigger->OnTriggered();
        return false;
    }
    return source->Cast(event.get());
}

} // namespace

bool KOSCastThreadEvent(KOSEventSource* source, KOSThread* thread, uint8_t code)
{
    return CastRecord(source, ObjectRecord(kcore::g_threadEventType, 1, code, source, thread));
}

bool KOSCastThreadManagerEvent(KOSEventSource* source, KOSThread* thread, uint8_t code, bool release)
{
    KOS_OBJECT_EVENT_DATA record = ObjectRecord(kcore::g_threadEventType, 0, code, source, thread);
    return release ? CastWithRelease(source, thread, record) : CastRecord(source, record);
}

bool KOSCastServiceEvent(KOSEventSource* source, KOSService* service, uint8_t code)
{
    return CastRecord(source, ObjectRecord(kcore::g_serviceEventType, 1, code, source, service));
}

bool KOSCastServiceManagerEvent(KOSEventSource* source, KOSService* service, uint8_t code, bool release)
{
    KOS_OBJECT_EVENT_DATA record = ObjectRecord(kcore::g_serviceEventType, 0, code, source, service);
    return release ? CastWithRelease(source, service, record) : CastRecord(source, record);
}

bool KOSCastSystemEvent(KOSEventCasterControl* caster, uint8_t code)
{
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(kcore::g_systemEventType, 0, code);
    record.context = nullptr;
    record.accessor = &KOSEventAccessor;
    return CastRecord(caster, record);
}

bool KOSCastApplicationEvent(KOSEventCasterControl* caster, KOSInterface* instance, uint8_t code)
{
    return CastRecord(caster, ObjectRecord(kcore::g_applicationEventType, 0, code, nullptr, instance));
}
