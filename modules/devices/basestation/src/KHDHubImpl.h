// KHDHubImpl: a hub with its devices. The lock guards the name, the connected state, the device
// list, the callback and the provider, and is re-entrant (the hub connects itself while holding
// it). Group 1 events and the device-removed event are cast after the lock is let go.
//
// The count carries meaning: a registered hub has the manager's reference and the manager list's;
// when a release leaves those two, the hub leaves the manager. That release is decided under the
// manager's lock, the lock the manager's find-or-create holds, so a hub on its way out is never
// handed out again. Product id and device id never change and are read without the lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "khd/KHDHub.h"

class KHDDeviceImpl;
class KHDHubManagerImpl;

class KHDHubImpl final : public KHDHub {
public:
    // Count 1, not connected, not yet registered; holds the manager.
    static KHDHubImpl* Create(KHDHubManagerImpl* manager, uint32_t productId, uint32_t deviceId, const char16_t* name);

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetName(KOSString** out) override;
    void SetName(const char16_t* name) override;
    uint32_t GetProductID() override { return m_productId; }
    uint32_t GetDeviceID() override { return m_deviceId; }
    void Disconnect() override;
    void Connect(KHDHubCallback* callback, KOSInterface* provider) override;
    bool IsConnected() override;
    bool GetDevices(KOSList** out, uint32_t reserved) override;
    bool ConnectDevice(uint32_t productId, uint32_t deviceId) override;
    bool QueryHubInterface(const GUID* id, void** out) override;
    bool GetEventSource(KOSEventSource** out) override;

    bool IsShared() const { return m_productId == 0xFFFFFFFF && m_deviceId == 0xFFFFFFFF; }
    // The device of that product and device id, with a reference; made and attached when there is
    // none.
    bool FindOrCreateDevice(uint32_t productId, uint32_t deviceId, KOSObject* data, const char16_t* name,
                            KGSImage* icon, KHDDevice** out);
    // KHDDeviceImpl::Release: the device's count fell; decides under the lock whether it leaves.
    uint32_t ReleaseDevice(KHDDeviceImpl* device);

private:
    friend class KHDHubManagerImpl;
    KHDHubImpl(KHDHubManagerImpl* manager, uint32_t productId, uint32_t deviceId, const char16_t* name);
    ~KHDHubImpl() override = default;

    std::atomic<int32_t> m_refCount{1};
    std::recursive_mutex m_lock;
    KDKPtr<KOSEventSource> m_source;
    std::u16string m_name;
    const uint32_t m_productId;
    const uint32_t m_deviceId;
    bool m_connected = false;
    // Each entry is one of the device's references.
    std::vector<KHDDeviceImpl*> m_devices;
    KHDHubCallback* m_callback = nullptr;
    KDKPtr<KOSInterface> m_provider;
    KDKPtr<KHDHubManagerImpl> m_manager;
    // In the manager's list (guarded by the manager's lock).
    bool m_registered = false;
};
