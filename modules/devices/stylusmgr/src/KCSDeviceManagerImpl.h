// KCSDeviceManagerImpl: lists every capture device of the process, numbers them, keeps the
// device classes of the live products, and re-announces every device notice on its own source
// (in the system process it also saves the device on each notice, so every change is stored as
// it happens).
//
// Two locks: the device lock, referenced by every device for its own fields, and the list lock
// for the device list and the class cache. A device that leaves the manager is detached from
// its parent with the list lock held, so the list lock may be held while the device lock is
// taken, never the reverse.
#pragma once

#include <atomic>
#include <vector>

#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSThread.h"

class KCSDeviceCoreImpl;
class KCSSimpleDeviceClassImpl;

class KCSDeviceManagerImpl final : public KCSDeviceManager, public KOSEventListenerCallback {
public:
    // Null when its lock, source or listener cannot be made.
    static KCSDeviceManagerImpl* Create();

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetDevices(uint32_t include, uint32_t exclude, KOSList** out, uint32_t flag) override;
    bool IsInitialized() override;
    bool GetEventSource(KOSEventSource** out) override;

    // The manager's listener on every registered device.
    void OnEvent(KOSEvent* event) override;

    KOSThreadSync* DeviceLock() const { return m_deviceLock.Get(); }
    // Numbers and lists the device, listens to it and announces it. Returns the references the
    // module took on it (the list's and the listening queue's), counted before any other thread
    // can reach the device through the list.
    int32_t RegisterDevice(KCSDeviceCoreImpl* device);
    // Takes the device out of the list, detaches it from its parent and announces its removal;
    // the list's reference goes with the removal event. False when it was not listed.
    bool RemoveDevice(KCSDeviceCoreImpl* device);
    // The listed device of that class (null: a virtual device) and ids, with a reference.
    KCSDeviceCoreImpl* FindDevice(KCSDeviceClass* deviceClass, uint32_t deviceId, uint32_t netId);
    // The cached class of the product, with a reference; null when none.
    KCSDeviceClass* FindClass(uint32_t productId);
    void AddClass(KCSSimpleDeviceClassImpl* deviceClass);
    // Takes the class out of the cache when the cache holds its only reference.
    void DropClassIfUnused(KCSSimpleDeviceClassImpl* deviceClass);
    // The stored "NextID" of virtual devices, which is then counted on; 0 without a store.
    uint32_t NextVirtualDeviceID();
    // Returns once the event host has delivered every event queued so far (while it runs: the
    // module's Stop, before the core stops the host).
    void Flush();
    // Lets every device and class go (the module is unloading).
    void Shutdown();

private:
    KCSDeviceManagerImpl() = default;
    ~KCSDeviceManagerImpl() override;
    void UpdateInitialized();
    void Announce(uint32_t groupAndCode, KCSDevice* device);

    std::atomic<int32_t> m_refCount{1};
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::vector<KCSSimpleDeviceClassImpl*> m_classes; // one reference each
    std::vector<KCSDeviceCoreImpl*> m_devices;        // one reference each
    KDKPtr<KOSThreadSync> m_deviceLock;
    KDKPtr<KOSThreadSync> m_listLock;
    uint32_t m_nextUniqueId = 0;
    bool m_initialized = false;
};
