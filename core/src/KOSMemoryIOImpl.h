// KOSMemoryIOImpl: a stream over a byte buffer of its own that grows as it is written. Open
// ignores the name; Close drops the content, so every Open starts empty.
#pragma once

#include <cstdint>
#include <vector>

#include "KOSRefCounted.h"
#include "kos/KOSIO.h"

class KOSMemoryIOImpl final : public KOSRefCounted<KOSIO> {
public:
    // Null when it cannot be allocated.
    static KOSMemoryIOImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    // A memory stream keeps no name.
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_mode; }
    bool Open(const char16_t* name, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return m_open; }
    bool SetTimeout(uint32_t milliseconds) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t* milliseconds) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    // A position at the length (or a null buffer) fails with KOS_IO_ERROR_END; fewer bytes left
    // than one element is true with 0 elements.
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    // A null buffer or nothing to write is true with nothing written.
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    // Positions run from 0 to the length; anything beyond fails with KOS_IO_ERROR_END.
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override;
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_lastError; }

private:
    KOSMemoryIOImpl() = default;
    bool Fail(uint32_t code)
    {
        m_lastError = code;
        return false;
    }
    bool MoveTo(uint64_t position, uint32_t* out);

    uint32_t m_mode = 0;
    // The content is the whole vector: its size is the length. Its capacity grows geometrically,
    // so a run of small writes copies the content a bounded number of times.
    std::vector<uint8_t> m_content;
    uint32_t m_position = 0;
    bool m_open = false;
    uint32_t m_lastError = KOS_IO_ERROR_NONE;
};
