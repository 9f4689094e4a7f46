// KBSHubConnectionImpl: the link of one device behind a hub, registered with the device source
// like a USB or HID link. Its stream (KBSHubIOImpl) exists while it is open; the hub thread fills
// it. Detach ends the link for good: it can no longer be opened, and Detach waits until the
// device thread that owned it has given it back. Every field is guarded by the link's lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "KBSHubIOImpl.h"
#include "KBSHubOwner.h"
#include "kbs/KBSHubProtocol.h"
#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"

class KBSHubConnectionImpl final : public KOSRefCounted<KBSHubConnection, KOSAtomicCount> {
public:
    KBSHubConnectionImpl(uint32_t type, int32_t productId, int32_t deviceId, const char16_t* name,
                         KBSHubProtocol* protocol, uint32_t deviceHandle, KHDHub* hub, KBSHubOwner* owner);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSHubConnection, IID_KBSConnection, IID_KOSInterface);
    }

    bool Open() override;
    bool GetIO(KOSIO** out) override;
    bool Close() override;
    void SetInUse(bool inUse) override { m_inUse = inUse; }
    int32_t GetNetID() override { return -1; }
    uint32_t GetType() override { return m_type; }
    int32_t GetLastError() override { return m_lastError.load(); }
    bool GetHubDevice(KHDHub** out) override;

    // The hub thread: hands the device's bytes to the open stream (dropped while closed).
    void Deliver(const uint8_t* bytes, uint32_t count);
    // The device left: the link closes for good; returns once no device thread holds it.
    void Detach();
    const std::u16string& Name() const { return m_name; }
    uint32_t Handle() const { return m_handle; }

private:
    ~KBSHubConnectionImpl() override = default;

    std::atomic<int32_t> m_lastError{0};
    const uint32_t m_type;
    const int32_t m_productId;
    const int32_t m_deviceId;
    const uint32_t m_handle;
    bool m_present = true;
    std::atomic<bool> m_inUse{false};
    std::recursive_mutex m_lock;
    const std::u16string m_name;
    KDKPtr<KBSHubIOImpl> m_io;
    KDKPtr<KBSHubProtocol> m_protocol;
    KDKPtr<KHDHub> m_hub;
    KBSHubOwner* m_owner;
};
