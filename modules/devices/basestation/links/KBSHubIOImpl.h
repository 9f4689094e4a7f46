// KBSHubIOImpl: the byte stream of one device behind a hub. The hub thread delivers the device's
// data into a ring of 8192 bytes (only while the stream is open); reads take from the ring, and a
// write becomes one data block (0x20000) that the hub protocol sends to the device.
//
// Locks: the IO lock serialises Open, Close, Read and Write, and a Read holds it while it waits
// (at most the time-out); the ring lock alone guards the ring, so Deliver never waits for a
// reader. Close wakes a waiting Read first, so it never waits longer than the Read's copy.
// Errors: 0 ok, 1 write failed, 2 read timed out, 7 not open, 8 already open, 9 not supported.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kbs/KBSHubProtocol.h"
#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSIO.h"

class KBSHubIOImpl final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
    static constexpr uint32_t kRingSize = 8192;

    KBSHubIOImpl(KBSHubProtocol* protocol, uint32_t deviceHandle);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
    }

    bool GetName(KOSString** out) override;
    uint32_t GetMode() override;
    bool Open(const char16_t* name, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return m_open.load(); }
    // 0xFFFFFFFF (and 0) wait without limit.
    bool SetTimeout(uint32_t milliseconds) override;
    bool GetTimeout(uint32_t* milliseconds) override;
    bool Read(void* buffer, uint32_t itemSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t itemSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t, uint32_t*) override { return Unsupported(); }
    bool SeekBackward(uint32_t, uint32_t*) override { return Unsupported(); }
    bool GetPosition(uint32_t*) override { return Unsupported(); }
    bool SetPosition(uint32_t) override { return Unsupported(); }
    bool Flush() override { return Unsupported(); }
    bool GetSize(uint32_t*) override { return Unsupported(); }
    uint32_t GetLastError() override { return m_lastError.load(); }

    // The hub thread: appends the device's bytes to the ring; a block that does not fit is
    // dropped whole (and logged). Nothing happens while the stream is closed.
    void Deliver(const uint8_t* bytes, uint32_t count);

private:
    ~KBSHubIOImpl() override = default;
    bool Unsupported()
    {
        m_lastError = KOS_IO_ERROR_NOT_ALLOWED;
        return false;
    }

    std::atomic<uint32_t> m_lastError{0};
    KDKPtr<KBSHubProtocol> m_protocol;
    const uint32_t m_handle;
    std::mutex m_ioLock;
    std::u16string m_name;
    uint32_t m_mode = 0;
    uint32_t m_timeout = 200;
    std::atomic<bool> m_open{false};
    // Guarded by the ring lock. `m_held` tells a full ring from an empty one.
    std::mutex m_ringLock;
    std::condition_variable m_dataReady;
    std::unique_ptr<std::array<uint8_t, kRingSize>> m_ring;
    uint32_t m_read = 0;
    uint32_t m_held = 0;
    bool m_closing = false;
};
