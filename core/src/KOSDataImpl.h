// KOSDataImpl: a block of bytes, always the object's own copy. A read-only object never changes,
// so its Clone shares it.
#pragma once

#include <memory>

#include "KOSRefCounted.h"
#include "kos/KOSString.h"

class KOSDataImpl final : public KOSRefCounted<KOSData, KOSAtomicCount> {
public:
    // False (and nothing made) when the bytes cannot be allocated.
    static bool Create(const void* bytes, uint32_t size, bool readOnly, KOSData** out);

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSData; }
    bool IsReadOnly() override { return m_readOnly; }
    void* GetBuffer() override { return m_buffer.get(); }
    uint32_t GetSize() override { return m_size; }
    bool SetData(const void* bytes, uint32_t size) override;

private:
    explicit KOSDataImpl(bool readOnly) : m_readOnly(readOnly) {}
    bool Allocate(const void* bytes, uint32_t size);

    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size = 0;
    const bool m_readOnly;
};
