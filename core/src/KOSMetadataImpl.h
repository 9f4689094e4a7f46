// KOSMetadataImpl: the in-memory store of named values over a map of name strings. Values are
// copied in and out, so a caller never shares a value object with the store.
#pragma once

#include "KOSMapImpl.h"
#include "kos/KOSMetadata.h"

class KOSMetadataImpl final : public KOSRefCounted<KOSMetadata> {
public:
    // Null when allocation fails.
    static KOSMetadataImpl* Create(KOSMapImpl* map = nullptr);
    ~KOSMetadataImpl() override { m_map->Release(); }

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSMetadata; }
    bool IsEmpty() override { return m_map->IsEmpty(); }
    uint32_t GetCount() override { return m_map->GetCount(); }
    void Clear() override { m_map->Clear(); }
    bool GetEnumeration(KOSEnumeration** out) override { return m_map->GetEnumeration(out); }
    void SetValue(const char16_t* name, KOSObject* value) override;
    void RemoveValue(const char16_t* name) override;
    bool GetValue(const char16_t* name, KOSObject** out) override;

    KOSMap* GetMap() { return m_map; }

private:
    explicit KOSMetadataImpl(KOSMapImpl* map) : m_map(map) {}
    KOSMapImpl* m_map; // owned
};
