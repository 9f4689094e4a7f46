// KBSConnectionImpl: one HID link of the device source. It owns no particular device: each Open
// claims the first free hub radio and each Close gives it up.
#pragma once

#include <atomic>
#include <mutex>

#include "KBSHIDIOImpl.h"
#include "KOSRefCounted.h"
#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKPtr.h"

class KBSConnectionImpl final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    // Error 8 when open, 1 after the shut-down, otherwise the stream's error (5: no free device).
    bool Open() override;
    bool GetIO(KOSIO** out) override;
    bool Close() override;
    void SetInUse(bool) override {}
    int32_t GetNetID() override { return 0; }
    uint32_t GetType() override { return KBS_CONNECTION_HID; }
    int32_t GetLastError() override { return m_error; }

    // After the core's shut-down no link of the process opens again.
    static void RefuseOpening();
    static void AllowOpening();

private:
    std::mutex m_mutex;
    KDKPtr<KBSHIDIOImpl> m_io;
    std::atomic<int32_t> m_error{0};
};
