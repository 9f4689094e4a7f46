// KOSMapImpl: a map ordered by KOSObject::Compare of its keys. Each key is the map's own clone
// of the caller's key; each value carries one reference held by the map (null allowed).
// The iterator hands out clones of the keys, which it keeps alive until it is destroyed.
#pragma once

#include <map>

#include "KOSCollectionUtil.h"
#include "kos/KOSCollections.h"

class KOSMapImpl final : public KOSRefCounted<KOSMap> {
public:
    using Entries = std::map<KOSObject*, KOSInterface*, KOSObjectLess>;

    static KOSMapImpl* Create();
    ~KOSMapImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSMap; }
    bool IsEmpty() override { return m_entries.empty(); }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_entries.size()); }
    void Clear() override;
    bool GetEnumeration(KOSEnumeration** out) override;
    void SetAt(KOSObject* key, KOSInterface* value) override;
    void RemoveKey(KOSObject* key) override;
    bool Lookup(KOSObject* key, KOSInterface** out) override;

    const Entries& GetEntries() const { return m_entries; }

private:
    KOSMapImpl() = default;
    Entries m_entries;
};
