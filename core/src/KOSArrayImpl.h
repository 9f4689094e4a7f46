// KOSArrayImpl: a growable indexed array of interface pointers (null allowed), holding one
// reference per non-null element; and its iterator, which hands the elements out borrowed.
#pragma once

#include <vector>

#include "KOSRefCounted.h"
#include "kos/KOSCollections.h"

class KOSArrayImpl final : public KOSRefCounted<KOSArray> {
public:
    static KOSArrayImpl* Create();
    ~KOSArrayImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSArray; }
    bool IsEmpty() override { return m_items.empty(); }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_items.size()); }
    void Clear() override { SetSize(0); }
    bool GetEnumeration(KOSEnumeration** out) override;
    void FreeExtra() override { m_items.shrink_to_fit(); }
    void SetSize(uint32_t size) override;
    void Add(KOSInterface* obj) override;
    void InsertAt(uint32_t index, KOSInterface* obj) override;
    void SetAt(uint32_t index, KOSInterface* obj) override;
    void RemoveAt(uint32_t index) override;
    bool GetAt(uint32_t index, KOSInterface** out) override;

private:
    KOSArrayImpl() = default;
    std::vector<KOSInterface*> m_items;
};
