#include "KCMMessageManager.h"

#include <cstring>
#include <new>

#include "KCMComponentManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

constexpr uint32_t kCheckRequest = 1;

} // namespace

KCMMessageManager* KCMMessageManager::Create(KCMComponentManagerImpl* manager, uint32_t eventType, bool host)
{
    if (manager == nullptr || !KDKMessageFactory.IsValid()) return nullptr;
    auto* messages = new (std::nothrow) KCMMessageManager(manager, eventType, host);
    if (messages == nullptr) return nullptr;
    KDKPtr<KOSMessageObject> object;
    if (!KDKMessageFactory->CreateMessageObject(u"KCMMessageManager",
                                                host ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT, messages,
                                                nullptr, 0, &object) ||
        !object.IsValid()) {
        messages->Release();
        return nullptr;
    }
    std::lock_guard lock(messages->m_lock);
    messages->m_object = object;
    return messages;
}

uint32_t KCMMessageManager::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) {
        Close();
        delete this;
    }
    return count;
}

bool KCMMessageManager::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOSInterface*>(this);
    return true;
}

void KCMMessageManager::Close()
{
    m_closed = true;
    KDKPtr<KOSMessageObject> object;
    {
        std::lock_guard lock(m_lock);
        object = m_object;
        m_object.Release();
    }
}

bool KCMMessageManager::SendCheckRequest()
{
    KDKPtr<KOSMessageObject> object;
    {
        std::lock_guard lock(m_lock);
        object = m_object;
    }
    KDKPtr<KOSEventSource> source;
    if (!object.IsValid() || !object->GetEventSource(&source) || !source.IsValid()) return false;
    const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_eventType, 0, 0), source.Get(),
                                KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEvent(&record, &event) || !event.IsValid()) return false;
    // The bus object's hook takes the event over (Cast then answers false): it travels as a
    // notification.
    source->Cast(event.Get());
    return true;
}

bool KCMMessageManager::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (event == nullptr || KOSEventTypeOf(event->GetType()) != (m_eventType & 0xFFF) ||
        KOSEventGroupOf(event->GetType()) != 0 || KOSEventCodeOf(event->GetType()) != 0)
        return false;
    const uint32_t request = kCheckRequest;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(&request, sizeof request, true, out);
}

bool KCMMessageManager::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    if (out != nullptr) *out = nullptr;
    if (!m_host || m_closed || data == nullptr || size < sizeof(uint32_t)) return false;
    uint32_t request = 0;
    std::memcpy(&request, data, sizeof request);
    // The update page, when there is one, comes to the front and runs its check command.
    if (request == kCheckRequest) m_manager->OnCheckRequest();
    return false; // nothing is cast locally
}
