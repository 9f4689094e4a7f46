#include "KHDHubManagerImpl.h"

#include <algorithm>
#include <new>

#include "KHDEvents.h"
#include "KHDHubImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventCommandTrigger.h"

KHDHubManagerImpl* KHDHubManagerImpl::Create()
{
    auto* manager = new (std::nothrow) KHDHubManagerImpl;
    if (manager == nullptr) return nullptr;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source) ||
        !KDKEventFactory->CreateEventListener(manager, false, &manager->m_listener)) {
        delete manager;
        return nullptr;
    }
    KDKEventFactory->GetEventHost(&manager->m_host); // without a host, hub changes are not repeated
    return manager;
}

bool KHDHubManagerImpl::GetHubs(KOSList** out, uint32_t)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out) || *out == nullptr) return false;
    for (KHDHubImpl* hub : m_hubs) (*out)->AddTail(static_cast<KHDHub*>(hub));
    return true;
}

bool KHDHubManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    (*out)->AddRef();
    return true;
}

void KHDHubManagerImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    const uint32_t code = event->GetType();
    if (data == nullptr || data->size < sizeof(KHD_HUB_EVENT_DATA) ||
        KOSEventTypeOf(code) != (KHDModule().eventType & 0xFFF) || KOSEventGroupOf(code) != KHD_GROUP_HUB ||
        KOSEventCodeOf(code) > KHD_HUB_CONNECTION_CHANGED)
        return;
    const auto* record = static_cast<const KHD_HUB_EVENT_DATA*>(data);
    auto* hub = record->hubAccessor != nullptr ? static_cast<KHDHub*>(record->hubAccessor(record->hub, 1)) : nullptr;
    KHDCastHubEvent(m_source.Get(), hub, KHD_GROUP_HUB, KOSEventCodeOf(code));
}

bool KHDHubManagerImpl::FindOrCreateHub(uint32_t productId, uint32_t deviceId, const char16_t* name, KHDHub** out)
{
    KHDHubImpl* hub = nullptr;
    {
        std::lock_guard lock(m_lock);
        for (KHDHubImpl* existing : m_hubs)
            if (existing->GetProductID() == productId && existing->GetDeviceID() == deviceId) {
                existing->AddRef();
                *out = existing;
                return true;
            }
        hub = KHDHubImpl::Create(this, productId, deviceId, name);
        if (hub == nullptr) return false;
        hub->AddRef(); // the manager's own reference
        hub->AddRef(); // the list's
        hub->m_registered = true;
        m_hubs.push_back(hub);
        if (m_host.IsValid()) m_host->AddListener(hub->m_source.Get(), m_listener.Get());
        KHDCastHubEvent(m_source.Get(), hub, KHD_GROUP_MANAGER, KHD_HUB_ADDED);
    }
    if (hub->IsShared()) hub->Connect(nullptr, nullptr);
    *out = hub;
    return true;
}

uint32_t KHDHubManagerImpl::ReleaseHub(KHDHubImpl* hub)
{
    int32_t left;
    bool leaving = false;
    {
        std::lock_guard lock(m_lock);
        left = --hub->m_refCount;
        if (left == 2 && hub->m_registered) {
            hub->m_registered = false;
            std::erase(m_hubs, hub);
            left = --hub->m_refCount; // the list's reference; the manager's own stays with the event
            leaving = true;
            if (m_host.IsValid()) m_host->RemoveListener(hub->m_source.Get(), m_listener.Get());
        }
    }
    if (!leaving) {
        // Destroying the hub gives back the manager: never under the manager's lock.
        if (left == 0) delete hub;
        return static_cast<uint32_t>(left);
    }
    KDKPtr<KHDHubManagerImpl> self(this); // the hub's destruction may give back the last reference
    if (hub->IsShared()) hub->Disconnect();
    std::lock_guard lock(m_lock);
    auto* trigger = new (std::nothrow) KOSEventCommandTriggerImpl<KHDHub>(hub);
    if (trigger == nullptr)
        static_cast<KHDHub*>(hub)->Release();
    else if (!KHDCastHubEvent(m_source.Get(), hub, KHD_GROUP_MANAGER, KHD_HUB_REMOVED, trigger))
        delete trigger;
    return static_cast<uint32_t>(left);
}
