// KOSReverseByteOrderIOImpl: reads and writes the elements of an inner stream with their bytes in
// reverse order, for data in the other byte order than the machine's. Every operation but Read
// and Write is the inner stream's own; GetLastError reports the inner stream's code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KOSRefCounted.h"
#include "kos/KOSIO.h"

class KOSReverseByteOrderIOImpl final : public KOSRefCounted<KOSIO> {
public:
    // Holds a reference on `inner` (not null) for the wrapper's life. Null when it cannot be
    // allocated.
    static KOSReverseByteOrderIOImpl* Create(KOSIO* inner);
    // Closes the inner stream, then releases it.
    ~KOSReverseByteOrderIOImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override { return m_inner->GetName(out); }
    uint32_t GetMode() override { return m_inner->GetMode(); }
    bool Open(const char16_t* name, uint32_t mode) override { return m_inner->Open(name, mode); }
    bool Close() override { return m_inner->Close(); }
    bool IsOpen() override { return m_inner->IsOpen(); }
    bool SetTimeout(uint32_t milliseconds) override { return m_inner->SetTimeout(milliseconds); }
    bool GetTimeout(uint32_t* milliseconds) override { return m_inner->GetTimeout(milliseconds); }
    // Elements of 1 byte pass unchanged; larger elements arrive reversed in the caller's buffer.
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    // Writes reversed copies of the elements; the caller's buffer is never changed.
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t bytes, uint32_t* position) override { return m_inner->SeekForward(bytes, position); }
    bool SeekBackward(uint32_t bytes, uint32_t* position) override { return m_inner->SeekBackward(bytes, position); }
    bool GetPosition(uint32_t* position) override { return m_inner->GetPosition(position); }
    bool SetPosition(uint32_t position) override { return m_inner->SetPosition(position); }
    bool Flush() override { return m_inner->Flush(); }
    bool GetSize(uint32_t* size) override { return m_inner->GetSize(size); }
    uint32_t GetLastError() override { return m_inner->GetLastError(); }

    // Reverses the bytes of each of `count` elements of `elementSize` bytes in place.
    static void ReverseElements(uint8_t* bytes, uint32_t elementSize, size_t count);

private:
    explicit KOSReverseByteOrderIOImpl(KOSIO* inner);

    KOSIO* m_inner;
};
