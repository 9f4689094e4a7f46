// KBSClaimingLink: a link of the device source over a stream `IO` that owns no particular
// device: each Open claims the first free device the stream finds and each Close gives it up.
// Every link over one stream type shares the switch that keeps links shut after the core's
// shut-down.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

#include "KOSRefCounted.h"
#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKPtr.h"

template <class IO>
class KBSClaimingLink : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSConnection, IID_KOSInterface);
    }
    // Error 8 when open, 1 after the shut-down, otherwise the stream's error when no device could
    // be claimed.
    bool Open() override
    {
        std::lock_guard lock(m_mutex);
        if (m_io.IsValid()) {
            m_error = KOS_IO_ERROR_ALREADY_OPEN;
            return false;
        }
        if (!Opening()) {
            m_error = KOS_IO_ERROR_SYSTEM;
            return false;
        }
        KDKPtr<IO> io;
        io.Attach(new (std::nothrow) IO);
        if (!io.IsValid()) {
            m_error = KOS_IO_ERROR_SYSTEM;
            return false;
        }
        if (!io->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE)) {
            m_error = static_cast<int32_t>(io->GetLastError());
            return false;
        }
        m_io = io;
        return true;
    }
    bool GetIO(KOSIO** out) override
    {
        std::lock_guard lock(m_mutex);
        *out = m_io.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }
    bool Close() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_io.IsValid()) return false;
        const bool closed = m_io->Close();
        if (!closed) m_error = static_cast<int32_t>(m_io->GetLastError());
        m_io.Release();
        return closed;
    }
    void SetInUse(bool) override {}
    int32_t GetNetID() override { return 0; }
    int32_t GetLastError() override { return m_error; }

    // After the core's shut-down no link over this stream type opens again.
    static void RefuseOpening() { Opening() = false; }
    static void AllowOpening() { Opening() = true; }

protected:
    std::mutex m_mutex;
    KDKPtr<IO> m_io;

private:
    static std::atomic<bool>& Opening()
    {
        static std::atomic<bool> opening{true};
        return opening;
    }

    std::atomic<int32_t> m_error{0};
};
