// KHDDeviceImpl: one device attached to a hub. It holds its hub for its whole life. Its count
// carries meaning: a new attached device has three references (its creator's, the hub's own and
// the hub list's); when a release leaves two, the device detaches itself. That release is decided
// under the hub's lock, the lock the hub's find-or-create holds, so a device on its way out is
// never handed out again.
#pragma once

#include <atomic>
#include <string>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "khd/KHDHub.h"

class KHDHubImpl;

class KHDDeviceImpl final : public KHDDevice {
public:
    // Count 1; takes a reference on the hub, clones the icon and the data.
    KHDDeviceImpl(KHDHubImpl* hub, uint32_t productId, uint32_t deviceId, const char16_t* name, KGSImage* icon,
                  KOSObject* data);

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetHub(KHDHub** out) override;
    uint32_t GetProductID() override { return m_productId; }
    uint32_t GetDeviceID() override { return m_deviceId; }
    bool GetData(KOSObject** out) override;
    bool GetName(KOSString** out) override;
    void GetIcon(KGSImage** out) override;

private:
    friend class KHDHubImpl;
    ~KHDDeviceImpl() override = default;

    std::atomic<int32_t> m_refCount{1};
    KDKPtr<KHDHubImpl> m_hub;
    const uint32_t m_productId;
    const uint32_t m_deviceId;
    std::u16string m_name;
    KDKPtr<KGSImage> m_icon;
    KDKPtr<KOSObject> m_data;
    // In the hub's list (guarded by the hub's lock).
    bool m_attached = false;
};
