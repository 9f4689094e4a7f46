// KHDHubFactoryImpl: makes hubs (through the manager, which keeps them) and hub devices (through
// their hub), named and drawn from the products' device packages when asked to.
#pragma once

#include <atomic>

#include "KHDHubManagerImpl.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"

class KHDHubFactoryImpl final : public KHDHubFactory {
public:
    explicit KHDHubFactoryImpl(KHDHubManagerImpl* manager) : m_manager(manager) {}

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool CreateDevice(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data, KHDDevice** out) override;
    bool CreateDeviceWithInfo(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data,
                              const char16_t* name, KGSImage* icon, KHDDevice** out) override;
    bool CreateHubFromPackage(uint32_t productId, uint32_t deviceId, KHDHub** out) override;
    bool CreateHub(uint32_t productId, uint32_t deviceId, const char16_t* name, KHDHub** out) override;

private:
    ~KHDHubFactoryImpl() override = default;

    std::atomic<int32_t> m_refCount{1};
    KDKPtr<KHDHubManagerImpl> m_manager;
};
