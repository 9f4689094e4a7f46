// KHDHubFactoryImpl: makes hubs (through the manager, which keeps them) and hub devices (through
// their hub), named and drawn from the products' device packages when asked to.
#pragma once

#include <atomic>

#include "KHDHubManagerImpl.h"
#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"

class KHDHubFactoryImpl final : public KOSRefCounted<KHDHubFactory, KOSAtomicCount> {
public:
    explicit KHDHubFactoryImpl(KHDHubManagerImpl* manager) : m_manager(manager) {}

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KHDHubFactory, IID_KOSInterface);
    }

    bool CreateDevice(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data, KHDDevice** out) override;
    bool CreateDeviceWithInfo(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data,
                              const char16_t* name, KGSImage* icon, KHDDevice** out) override;
    bool CreateHubFromPackage(uint32_t productId, uint32_t deviceId, KHDHub** out) override;
    bool CreateHub(uint32_t productId, uint32_t deviceId, const char16_t* name, KHDHub** out) override;

private:
    ~KHDHubFactoryImpl() override = default;

    KDKPtr<KHDHubManagerImpl> m_manager;
};
