// KBSConnectionImpl: one USB link of the device source. It owns no particular device: each Open
// claims the first free capture-bar device on the bus and each Close gives it up.
#pragma once

#include <atomic>
#include <mutex>

#include "KBSUSBIO.h"
#include "KOSRefCounted.h"
#include "kbs/KBSDeviceSource.h"

class KBSConnectionImpl final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    // Error 8 when open, 1 after the shut-down, otherwise the stream's error when no device could
    // be claimed.
    bool Open() override;
    bool GetIO(KOSIO** out) override;
    bool Close() override;
    void SetInUse(bool) override {}
    int32_t GetNetID() override { return 0; }
    // 0x20000 for 8-byte packets, 0x20001 for 64-byte packets, otherwise (or closed) 0xFFFFFFFF.
    uint32_t GetType() override;
    int32_t GetLastError() override { return m_error; }

    // After the core's shut-down no link of the process opens again.
    static void RefuseOpening();
    static void AllowOpening();

private:
    std::mutex m_mutex;
    KDKPtr<KBSUSBIO> m_io;
    std::atomic<int32_t> m_error{0};
};
