// KOSSetImpl: an ordered set of KOSObjects, unique under KOSObject::Compare; the elements are
// the callers' objects, each with one reference held by the set. The iterator hands out clones.
#pragma once

#include <set>

#include "KOSCollectionUtil.h"
#include "kos/KOSCollections.h"

class KOSSetImpl final : public KOSRefCounted<KOSSet> {
public:
    using Elements = std::set<KOSObject*, KOSObjectLess>;

    static KOSSetImpl* Create();
    ~KOSSetImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSSet; }
    bool IsEmpty() override { return m_elements.empty(); }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_elements.size()); }
    void Clear() override;
    bool GetEnumeration(KOSEnumeration** out) override;
    void Add(KOSObject* obj) override;
    void AddCollection(KOSCollection* c) override;
    void Remove(KOSObject* obj) override;
    void RemoveCollection(KOSCollection* c) override;
    bool Contains(KOSObject* obj) override;
    bool ContainsCollection(KOSCollection* c) override;

    const Elements& GetElements() const { return m_elements; }

private:
    KOSSetImpl() = default;
    Elements m_elements;
};
