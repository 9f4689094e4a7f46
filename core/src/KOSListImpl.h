// KOSListImpl: a doubly linked list of interface pointers (null allowed), one reference per
// non-null element; its iterator hands the elements out borrowed.
#pragma once

#include <list>

#include "KOSRefCounted.h"
#include "kos/KOSCollections.h"

class KOSListImpl final : public KOSRefCounted<KOSList> {
public:
    static KOSListImpl* Create();
    ~KOSListImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSList; }
    bool IsEmpty() override { return m_items.empty(); }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_items.size()); }
    void Clear() override;
    bool GetEnumeration(KOSEnumeration** out) override;
    void AddTail(KOSInterface* obj) override;
    void AddHead(KOSInterface* obj) override;
    bool InsertBefore(KOSInterface* ref, KOSInterface* obj) override;
    bool InsertAfter(KOSInterface* ref, KOSInterface* obj) override;
    void Remove(KOSInterface* obj) override;
    void RemoveHead() override;
    void RemoveTail() override;
    bool GetHead(KOSInterface** out) override;
    bool GetTail(KOSInterface** out) override;
    bool TakeHead(KOSInterface** out) override;
    bool TakeTail(KOSInterface** out) override;

    const std::list<KOSInterface*>& Items() const { return m_items; }

private:
    KOSListImpl() = default;
    std::list<KOSInterface*>::iterator FindItem(KOSInterface* obj);

    std::list<KOSInterface*> m_items;
};
