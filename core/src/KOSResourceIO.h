// KOSResourceIO: the stream OpenEntry hands out over a resource's shared zip stream. Every
// operation goes to the shared stream except Close, which closes the current entry and leaves the
// package open. Releasing the last reference closes the entry and gives the shared stream back to
// its resource.
#pragma once

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSIO.h"

class KOSResourceImpl;

class KOSResourceIO final : public KOSRefCounted<KOSZipFileIO> {
public:
    // Holds a reference on both. Null when it cannot be allocated.
    static KOSResourceIO* Create(KOSZipFileIO* shared, KOSResourceImpl* owner);

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override { return m_shared->GetName(out); }
    uint32_t GetMode() override { return m_shared->GetMode(); }
    bool Open(const char16_t* name, uint32_t mode) override { return m_shared->Open(name, mode); }
    // Closes the current entry only.
    bool Close() override { return m_shared->CloseEntry(); }
    bool IsOpen() override { return m_shared->IsOpen(); }
    bool SetTimeout(uint32_t milliseconds) override { return m_shared->SetTimeout(milliseconds); }
    bool GetTimeout(uint32_t* milliseconds) override { return m_shared->GetTimeout(milliseconds); }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override
    {
        return m_shared->Read(buffer, elementSize, count, done);
    }
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override
    {
        return m_shared->Write(buffer, elementSize, count, done);
    }
    bool SeekForward(uint32_t bytes, uint32_t* position) override { return m_shared->SeekForward(bytes, position); }
    bool SeekBackward(uint32_t bytes, uint32_t* position) override { return m_shared->SeekBackward(bytes, position); }
    bool GetPosition(uint32_t* position) override { return m_shared->GetPosition(position); }
    bool SetPosition(uint32_t position) override { return m_shared->SetPosition(position); }
    bool Flush() override { return m_shared->Flush(); }
    bool GetSize(uint32_t* size) override { return m_shared->GetSize(size); }
    uint32_t GetLastError() override { return m_shared->GetLastError(); }
    bool GetEntryNames(KOSArray** out) override { return m_shared->GetEntryNames(out); }
    bool OpenFirstEntry() override { return m_shared->OpenFirstEntry(); }
    bool OpenNextEntry() override { return m_shared->OpenNextEntry(); }
    bool OpenEntry(const char16_t* name) override { return m_shared->OpenEntry(name); }
    bool CloseEntry() override { return m_shared->CloseEntry(); }

private:
    KOSResourceIO(KOSZipFileIO* shared, KOSResourceImpl* owner);
    ~KOSResourceIO() override;

    KOSRef<KOSZipFileIO> m_shared;
    KOSResourceImpl* m_owner; // counted; released in the destructor after the stream is freed
};
