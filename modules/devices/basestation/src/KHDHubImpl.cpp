#include "KHDHubImpl.h"

#include <algorithm>
#include <new>

#include "KHDDeviceImpl.h"
#include "KHDEvents.h"
#include "KHDHubManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventCommandTrigger.h"

KHDHubImpl::KHDHubImpl(KHDHubManagerImpl* manager, uint32_t productId, uint32_t deviceId, const char16_t* name)
    : m_productId(productId), m_deviceId(deviceId), m_manager(manager)
{
    if (name != nullptr) m_name = name;
}

KHDHubImpl* KHDHubImpl::Create(KHDHubManagerImpl* manager, uint32_t productId, uint32_t deviceId,
                               const char16_t* name)
{
    auto* hub = new (std::nothrow) KHDHubImpl(manager, productId, deviceId, name);
    if (hub == nullptr) return nullptr;
    // The source has no owner: listeners must not count as holders of the hub.
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEventSource(nullptr, nullptr, &hub->m_source)) {
        delete hub;
        return nullptr;
    }
    return hub;
}

uint32_t KHDHubImpl::Release()
{
    if (m_manager.IsValid()) return m_manager->ReleaseHub(this);
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KHDHubImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KHDHubObject)) return false;
    AddRef();
    *out = static_cast<KHDHub*>(this);
    return true;
}

bool KHDHubImpl::GetName(KOSString** out)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out) && *out != nullptr;
}

void KHDHubImpl::SetName(const char16_t* name)
{
    {
        std::lock_guard lock(m_lock);
        m_name = name != nullptr ? name : u"";
    }
    KHDCastHubEvent(m_source.Get(), this, KHD_GROUP_HUB, KHD_HUB_NAME_CHANGED);
}

void KHDHubImpl::Disconnect()
{
    KDKPtr<KOSInterface> provider;
    {
        std::lock_guard lock(m_lock);
        m_connected = false;
        m_callback = nullptr;
        provider = m_provider; // given back outside the lock
        m_provider.Release();
    }
    KHDCastHubEvent(m_source.Get(), this, KHD_GROUP_HUB, KHD_HUB_CONNECTION_CHANGED);
}

void KHDHubImpl::Connect(KHDHubCallback* callback, KOSInterface* provider)
{
    {
        std::lock_guard lock(m_lock);
        m_callback = callback;
        m_provider = provider;
        m_connected = true;
    }
    KHDCastHubEvent(m_source.Get(), this, KHD_GROUP_HUB, KHD_HUB_CONNECTION_CHANGED);
}

bool KHDHubImpl::IsConnected()
{
    std::lock_guard lock(m_lock);
    return m_connected;
}

bool KHDHubImpl::GetDevices(KOSList** out, uint32_t)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out) || *out == nullptr) return false;
    for (KHDDeviceImpl* device : m_devices) (*out)->AddTail(static_cast<KHDDevice*>(device));
    return true;
}

bool KHDHubImpl::ConnectDevice(uint32_t productId, uint32_t deviceId)
{
    std::lock_guard lock(m_lock);
    return m_callback != nullptr && m_callback->ConnectDevice(productId, deviceId);
}

bool KHDHubImpl::QueryHubInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    return m_provider.IsValid() && m_provider->QueryInterface(id, out) && *out != nullptr;
}

bool KHDHubImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    (*out)->AddRef();
    return true;
}

bool KHDHubImpl::FindOrCreateDevice(uint32_t productId, uint32_t deviceId, KOSObject* data, const char16_t* name,
                                    KGSImage* icon, KHDDevice** out)
{
    KHDDeviceImpl* device = nullptr;
    {
        // Finding and attaching under one hold of the lock: two callers asking for the same
        // device get the same object.
        std::lock_guard lock(m_lock);
        for (KHDDeviceImpl* existing : m_devices)
            if (existing->GetProductID() == productId && existing->GetDeviceID() == deviceId) {
                existing->AddRef();
                *out = existing;
                return true;
            }
        device = new (std::nothrow) KHDDeviceImpl(this, productId, deviceId, name, icon, data);
        if (device == nullptr) return false;
        if (IsShared() && !m_connected) Connect(nullptr, nullptr);
        device->AddRef(); // the hub's own reference
        device->AddRef(); // the list's
        device->m_attached = true;
        m_devices.push_back(device);
    }
    KHD_HUB_DEVICE_EVENT_DATA record{};
    record.hub = this;
    record.hubAccessor = KOSEventAccessor;
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    KHDCast(m_source.Get(), &record, sizeof record, KHD_GROUP_DEVICE, KHD_DEVICE_ADDED);
    *out = device;
    return true;
}

uint32_t KHDHubImpl::ReleaseDevice(KHDDeviceImpl* device)
{
    int32_t left;
    bool detached = false;
    {
        std::lock_guard lock(m_lock);
        left = --device->m_refCount;
        if (left == 2 && device->m_attached) {
            device->m_attached = false;
            std::erase(m_devices, device);
            left = --device->m_refCount; // the list's reference; the hub's own stays with the event
            detached = true;
        }
    }
    if (!detached) {
        // Destroying the device gives back its hub: never under the hub's own lock.
        if (left == 0) delete device;
        return static_cast<uint32_t>(left);
    }
    // The device left: the removal event holds the hub's own reference until it is delivered.
    KDKPtr<KHDHubImpl> self(this);
    KHD_HUB_DEVICE_EVENT_DATA record{};
    record.hub = this;
    record.hubAccessor = KOSEventAccessor;
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    auto* trigger = new (std::nothrow) KOSEventCommandTriggerImpl<KHDDevice>(device);
    if (trigger == nullptr)
        device->Release();
    else if (!KHDCast(m_source.Get(), &record, sizeof record, KHD_GROUP_DEVICE, KHD_DEVICE_REMOVED, trigger))
        delete trigger;
    std::lock_guard lock(m_lock);
    if (IsShared() && m_devices.empty()) Disconnect();
    return static_cast<uint32_t>(left);
}
