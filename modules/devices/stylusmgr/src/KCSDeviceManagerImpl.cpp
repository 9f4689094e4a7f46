#include "KCSDeviceManagerImpl.h"

#include <algorithm>

#include "KCSDeviceClassImpl.h"
#include "KCSDeviceCoreImpl.h"
#include "KCSEventUtil.h"
#include "KCSMessageDevice.h"
#include "KCSModuleState.h"
#include "KCSRegistryUtil.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKSettings.h"

namespace {

// Holds the manager's reference to a removed device until its removal event has been delivered.
class DeviceRelease final : public KOSEventTriggerCallback {
public:
    explicit DeviceRelease(KCSDevice* device) : m_device(device) {}
    void OnTriggered() override
    {
        m_device->Release();
        delete this;
    }

private:
    KCSDevice* m_device;
};

} // namespace

KCSDeviceManagerImpl* KCSDeviceManagerImpl::Create()
{
    auto* manager = new KCSDeviceManagerImpl;
    if (!KDKThreadFactory.IsValid() || !KDKEventFactory.IsValid() ||
        !KDKThreadFactory->CreateThreadSync(&manager->m_deviceLock) ||
        !KDKThreadFactory->CreateThreadSync(&manager->m_listLock) ||
        !KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source) ||
        !KDKEventFactory->CreateEventListener(manager, false, &manager->m_listener)) {
        manager->Release();
        return nullptr;
    }
    // The host also holds the manager's own source, so that a removal event is queued behind
    // every event of the device still waiting in the host: its trigger lets the device go only
    // after them.
    if (KDKEventFactory->GetEventHost(&manager->m_host))
        manager->m_host->AddListener(manager->m_source.Get(), manager->m_listener.Get());
    manager->UpdateInitialized();
    return manager;
}

KCSDeviceManagerImpl::~KCSDeviceManagerImpl() { Shutdown(); }

uint32_t KCSDeviceManagerImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KCSDeviceManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KCSDeviceManager)) return false;
    *out = static_cast<KCSDeviceManager*>(this);
    AddRef();
    return true;
}

bool KCSDeviceManagerImpl::GetDevices(uint32_t include, uint32_t exclude, KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    std::vector<KDKPtr<KCSDevice>> devices;
    {
        KDKThreadSyncLock lock(m_listLock.Get());
        for (KCSDeviceCoreImpl* device : m_devices) devices.emplace_back(device);
    }
    for (const auto& device : devices) {
        const uint32_t style = device->GetStyle();
        if ((style & include) == include && (style & exclude) == 0) (*out)->AddTail(device.Get());
    }
    return true;
}

bool KCSDeviceManagerImpl::IsInitialized()
{
    KDKThreadSyncLock lock(m_listLock.Get());
    return m_initialized;
}

void KCSDeviceManagerImpl::UpdateInitialized()
{
    if (m_initialized) return;
    m_initialized = !m_devices.empty() || KCSOpenKey(u"KCS\\Device\\Simple", false).IsValid();
}

bool KCSDeviceManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KCSDeviceManagerImpl::Announce(uint32_t groupAndCode, KCSDevice* device)
{
    KCSCast(m_source.Get(), KCSDeviceNotice(m_source.Get(), groupAndCode, device));
}

int32_t KCSDeviceManagerImpl::RegisterDevice(KCSDeviceCoreImpl* device)
{
    int32_t taken = 0;
    {
        KDKThreadSyncLock lock(m_listLock.Get());
        // Once the lock is let go, a lister may hold the device too: what the module took is
        // counted here, not from the count after the call.
        const int32_t before = device->RefCount();
        device->SetUniqueID(m_nextUniqueId++);
        device->AddRef();
        m_devices.push_back(device);
        if (m_host.IsValid()) m_host->AddListener(device->Source(), m_listener.Get());
        taken = device->RefCount() - before;
        UpdateInitialized();
    }
    if (KCSMessageDevice* mirror = KCSModule().messageDevice) mirror->DeviceRegistered(device);
    Announce(KCS_DEVICE_ADDED, device);
    return taken;
}

bool KCSDeviceManagerImpl::RemoveDevice(KCSDeviceCoreImpl* device)
{
    KDKThreadSyncLock lock(m_listLock.Get());
    auto found = std::find(m_devices.begin(), m_devices.end(), device);
    if (found == m_devices.end()) return false;
    m_devices.erase(found);
    if (KCSMessageDevice* mirror = KCSModule().messageDevice) mirror->DeviceDropped(device);
    if (m_host.IsValid()) m_host->RemoveListener(device->Source(), m_listener.Get());
    device->Detach();
    const KCS_DEVICE_NOTICE_DATA record = KCSDeviceNotice(m_source.Get(), KCS_DEVICE_REMOVED, device);
    auto* trigger = new DeviceRelease(device); // takes over the list's reference
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateTriggerEvent(&record, trigger, &event)) {
        trigger->OnTriggered();
        return true;
    }
    m_source->Cast(event.Get());
    return true;
}

KCSDeviceCoreImpl* KCSDeviceManagerImpl::FindDevice(KCSDeviceClass* deviceClass, uint32_t deviceId, uint32_t netId)
{
    KDKThreadSyncLock lock(m_listLock.Get());
    for (KCSDeviceCoreImpl* device : m_devices)
        if (device->Class() == deviceClass && device->GetDeviceID() == deviceId && device->GetNetID() == netId) {
            device->AddRef();
            return device;
        }
    return nullptr;
}

KCSDeviceClass* KCSDeviceManagerImpl::FindClass(uint32_t productId)
{
    KDKThreadSyncLock lock(m_listLock.Get());
    for (KCSSimpleDeviceClassImpl* deviceClass : m_classes)
        if (deviceClass->GetProductID() == productId) {
            deviceClass->AddRef();
            return deviceClass;
        }
    return nullptr;
}

void KCSDeviceManagerImpl::AddClass(KCSSimpleDeviceClassImpl* deviceClass)
{
    KDKThreadSyncLock lock(m_listLock.Get());
    deviceClass->AddRef();
    m_classes.push_back(deviceClass);
}

void KCSDeviceManagerImpl::DropClassIfUnused(KCSSimpleDeviceClassImpl* deviceClass)
{
    KCSSimpleDeviceClassImpl* dropped = nullptr;
    {
        KDKThreadSyncLock lock(m_listLock.Get());
        auto found = std::find(m_classes.begin(), m_classes.end(), deviceClass);
        if (found == m_classes.end() || deviceClass->Count() != 1) return;
        m_classes.erase(found);
        dropped = deviceClass;
    }
    dropped->Release();
}

uint32_t KCSDeviceManagerImpl::NextVirtualDeviceID()
{
    KDKThreadSyncLock lock(m_listLock.Get());
    KDKPtr<KOSRegistry> key = KCSOpenKey(u"KCS\\Device", true);
    if (!key.IsValid()) {
        // Without the store every new device would get id 0 and be handed the existing device
        // 0: count on from the largest id listed instead.
        uint32_t next = 0;
        for (KCSDeviceCoreImpl* device : m_devices)
            if (device->Class() == nullptr && device->GetDeviceID() != 0xFFFFFFFF)
                next = std::max(next, device->GetDeviceID() + 1);
        return next;
    }
    uint32_t next = 0;
    KCSReadU32(key.Get(), u"NextID", next);
    KCSWriteU32(key.Get(), u"NextID", next + 1);
    return next;
}

void KCSDeviceManagerImpl::OnEvent(KOSEvent* event)
{
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != (KCSModule().deviceEventType & 0xFFF)) return;
    KOS_EVENT_DATA* data = event->GetData();
    // Every device event goes to the other processes' mirrors (a client sends only shapes).
    if (KCSMessageDevice* mirror = KCSModule().messageDevice; mirror != nullptr && data != nullptr &&
                                                              data->context != m_source.Get() && KOSEventGroupOf(code) != 0)
        mirror->ForwardDeviceEvent(event);
    if (KOSEventGroupOf(code) == 2) return;
    if (data == nullptr || data->context == m_source.Get() || data->size < sizeof(KCS_DEVICE_NOTICE_DATA)) return;
    KCSDevice* device = static_cast<KCS_DEVICE_NOTICE_DATA*>(data)->device;
    Announce(code & 0xFFFF, device);
    void* core = nullptr;
    if (KCSModule().systemProcess && device != nullptr && device->QueryInterface(&IID_KCSDeviceCore, &core))
        static_cast<KCSDeviceCoreImpl*>(core)->Save();
}

void KCSDeviceManagerImpl::Flush()
{
    if (m_host.IsValid()) KCSFlushHost(m_source.Get(), KCSModule().deviceEventType);
}

void KCSDeviceManagerImpl::Shutdown()
{
    std::vector<KCSDeviceCoreImpl*> devices;
    std::vector<KCSSimpleDeviceClassImpl*> classes;
    {
        KDKThreadSyncLock lock(m_listLock.Get());
        devices.swap(m_devices);
        classes.swap(m_classes);
    }
    for (KCSDeviceCoreImpl* device : devices) {
        if (m_host.IsValid()) m_host->RemoveListener(device->Source(), m_listener.Get());
        device->Detach();
    }
    for (KCSDeviceCoreImpl* device : devices) device->Release();
    for (KCSSimpleDeviceClassImpl* deviceClass : classes) deviceClass->Release();
    if (m_host.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
    m_host.Release();
}
