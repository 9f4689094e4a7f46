#include "KOSMessageObjectBase.h"

#include <cstring>

#include "KOSCoreGlobals.h"
#include "KOSEventHostImpl.h"
#include "KOSMessagePacket.h"
#include "KOSStringImpl.h"

bool KOSReadValueRecord(const uint8_t* payload, uint32_t length, KOSMessageValue* out)
{
    if (length < 8) return false;
    const uint32_t size = KOSLoadLittleEndianU32(payload + 4);
    if (size > length - 8) return false;
    *out = {KOSLoadLittleEndianU32(payload), payload + 8, size};
    return true;
}

bool KOSReadNotificationRecord(const uint8_t* payload, uint32_t length, const uint8_t** data, uint32_t* size)
{
    if (length < 4) return false;
    *size = KOSLoadLittleEndianU32(payload);
    if (*size > length - 4) return false;
    *data = payload + 4;
    return true;
}

std::vector<uint8_t> KOSMakeValueRecord(uint32_t id, const void* data, uint32_t size)
{
    std::vector<uint8_t> record(size + 11, 0);
    KOSStoreLittleEndianU32(record.data(), id);
    KOSStoreLittleEndianU32(record.data() + 4, size);
    if (size != 0) std::memcpy(record.data() + 8, data, size);
    return record;
}

std::vector<uint8_t> KOSMakeNotificationRecord(const void* data, uint32_t size)
{
    std::vector<uint8_t> record(size + 7, 0);
    KOSStoreLittleEndianU32(record.data(), size);
    if (size != 0) std::memcpy(record.data() + 4, data, size);
    return record;
}

KOSMessageObjectBase::KOSMessageObjectBase(KOSMessageBus* bus, const char16_t* name,
                                           KOSMessageObjectCallback* callback)
    : m_bus(bus), m_name(name != nullptr ? name : u""), m_callback(callback)
{
    m_bus->AddRef();
}

KOSMessageObjectBase::~KOSMessageObjectBase()
{
    StopListening();
    m_host.reset();
    m_listener.reset();
    m_source.reset();
    m_busSource.reset();
    m_bus->Release();
}

void KOSMessageObjectBase::StopListening()
{
    // The host delivers under its lock, which RemoveListener takes too.
    if (m_host && m_busSource && m_listener) m_host->RemoveListener(m_busSource.get(), m_listener.get());
    m_listener.reset();
}

bool KOSMessageObjectBase::Construct()
{
    KOSEventFactory* events = kcore::g_eventFactory;
    return events != nullptr &&
           events->CreateEventSource(static_cast<KOSMessageObject*>(this), this, m_source.out()) &&
           events->CreateEventListener(this, false, m_listener.out()) && KOSEventHostImpl::Create(m_host.out()) &&
           m_bus->GetEventSource(m_busSource.out());
}

bool KOSMessageObjectBase::Attach()
{
    // The source's owner is this object: a queue attached to the source would keep it alive.
    // Packets meant for other objects are sorted out on the thread that casts them, so they do
    // not wake this object's thread.
    auto* host = static_cast<KOSEventHostImpl*>(m_host.get());
    if (!host->AddAdmittedListener(m_busSource.get(), m_listener.get(),
                                   [this](KOSEvent* event) { return Admits(KOSGetMessageObjectRecord(event)); }))
        return false;
    RunCreationEvent();
    return true;
}

bool KOSMessageObjectBase::Admits(const KOS_MESSAGE_OBJECT_EVENT_DATA* record) const
{
    // While an id is unknown (before registration, after a lost connection) everything passes:
    // the listener itself sorts what arrives then, with the ids it has by the time it runs.
    if (record == nullptr || record->sourceId == KOS_MESSAGE_BUS_ID_BUS) return true;
    const int32_t id = m_objectId.load();
    return id == KOS_MESSAGE_BUS_ID_NONE || record->targetId == id || AdmitsOwn(record->targetId);
}

void KOSMessageObjectBase::RunCreationEvent()
{
    KOSRef<KOSEventSource> temporary;
    if (!kcore::g_eventFactory->CreateEventSource(nullptr, nullptr, temporary.out())) return;
    m_host->AddListener(temporary.get(), m_listener.get());
    KOSCastMessageObjectEvent(temporary.get(), KOS_MESSAGE_BUS_ID_BUS, KOS_MESSAGE_BUS_ID_SELF,
                              KOS_MESSAGE_BUS_CONNECTED, nullptr, 0, KOSMessageObjectCast::Wait);
    m_host->RemoveListener(temporary.get(), m_listener.get());
}

void KOSMessageObjectBase::Lock()
{
    m_lock.lock();
    ++m_depth;
}

bool KOSMessageObjectBase::GetName(KOSString** out)
{
    if (out == nullptr) return false;
    *out = KOSStringImpl::Create(m_name.c_str());
    return *out != nullptr;
}

void KOSMessageObjectBase::SetValueChanged(uint32_t id)
{
    std::lock_guard lock(m_lock);
    m_pending.push_back(id);
}

bool KOSMessageObjectBase::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    m_source->AddRef();
    *out = m_source.get();
    return true;
}

bool KOSMessageObjectBase::Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code)
{
    return m_bus->Send(payload, length, source, target, code);
}

void KOSMessageObjectBase::SendPending(int32_t source, uint32_t begin, uint32_t value, uint32_t end)
{
    const int32_t target = m_objectId.load();
    Send(nullptr, 0, source, target, begin);
    std::vector<uint32_t> pending;
    pending.swap(m_pending);
    for (uint32_t id : pending) {
        KOSRef<KOSData> data;
        if (m_callback == nullptr || !m_callback->GetValue(id, data.out()) || !data) continue;
        std::vector<uint8_t> record = KOSMakeValueRecord(id, data->GetBuffer(), data->GetSize());
        Send(record.data(), static_cast<uint32_t>(record.size()), source, target, value);
    }
    Send(nullptr, 0, source, target, end);
}

void KOSMessageObjectBase::CastNotification(const uint8_t* payload, uint32_t length)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (m_callback == nullptr || !KOSReadNotificationRecord(payload, length, &data, &size)) return;
    KOSRef<KOSEvent> event;
    if (!m_callback->CreateNotificationEvent(data, size, event.out()) || !event) return;
    KOS_EVENT_DATA* record = event->GetData();
    record->context = m_source.get();
    record->accessor = KOSEventAccessor;
    m_source->Cast(event.get());
}
