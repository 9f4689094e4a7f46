// KOSFileIOImpl: a stream over a file, on the C library's buffered files.
//
// Open modes: read and write together always empty the file; read alone needs an existing file;
// write alone with create makes or empties the file; write alone without create appends to an
// existing file. Without create, a missing file fails with KOS_IO_ERROR_NOT_FOUND.
#pragma once

#include <cstdio>
#include <string>

#include "KOSRefCounted.h"
#include "kos/KOSIO.h"

class KOSFileIOImpl final : public KOSRefCounted<KOSIO> {
public:
    // Null when it cannot be allocated.
    static KOSFileIOImpl* Create();
    ~KOSFileIOImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_mode; }
    bool Open(const char16_t* name, uint32_t mode) override;
    // Write and create, with read or without; the file is used from its start.
    bool OpenDescriptor(int fd, const char16_t* name, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return m_file != nullptr; }
    bool SetTimeout(uint32_t milliseconds) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t* milliseconds) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override;
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_lastError; }

private:
    // The last transfer: the C library needs a positioning call between a write and a read on a
    // file open for both.
    enum class Transfer : uint8_t { None, Read, Write };

    KOSFileIOImpl() = default;
    bool Fail(uint32_t code)
    {
        m_lastError = code;
        return false;
    }
    bool SwitchTo(Transfer next);
    bool Seek(int64_t offset, int whence, uint32_t* position);

    uint32_t m_mode = 0;
    FILE* m_file = nullptr;
    std::u16string m_name;
    uint32_t m_lastError = KOS_IO_ERROR_NONE;
    Transfer m_lastTransfer = Transfer::None;
};
