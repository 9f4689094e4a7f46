// KDKList<T, H>: a typed list over a core list (KOSList). Values are found by value (T's
// equality; the core string's for strings; identity for pointers); only the first match counts.
#pragma once

#include "kdk/KDKCollectionHolder.h"
#include "kdk/KDKEnumeration.h"

template <class T, class H = KDKObjectHandler<T>>
class KDKList : public KDKCollectionHolder<KOSList> {
public:
    void AddTail(const T& value)
    {
        if (KOSList* l = Ensure()) PutValue<H>(value, [l](KOSObject* e) { l->AddTail(e); });
    }

    void AddHead(const T& value)
    {
        if (KOSList* l = Ensure()) PutValue<H>(value, [l](KOSObject* e) { l->AddHead(e); });
    }

    // Inserts `value` before the first element equal to `before`; false (nothing inserted) when
    // no element is.
    bool InsertBefore(const T& before, const T& value)
    {
        KOSList* l = Ensure();
        KOSObject* found = l != nullptr ? H::Find(l, before) : nullptr;
        if (found == nullptr) return false;
        bool inserted = false;
        PutValue<H>(value, [l, found, &inserted](KOSObject* e) { inserted = l->InsertBefore(found, e); });
        return inserted;
    }

    // Removes the first element equal to `value`; nothing happens when none is.
    void Remove(const T& value)
    {
        KOSList* l = Ensure();
        if (KOSObject* found = l != nullptr ? H::Find(l, value) : nullptr) l->Remove(found);
    }

    // Copies of the first or last value; T's default value on an empty list.
    T GetHead() const { return H::GetHead(Ensure()); }
    T GetTail() const { return H::GetTail(Ensure()); }
    // Remove the first or last element and return its value; T's default value on an empty
    // list.
    T TakeHead() { return H::TakeHead(Ensure()); }
    T TakeTail() { return H::TakeTail(Ensure()); }

    // The values in list order.
    KDKEnumeration<T, H> GetEnumeration() const
    {
        KDKPtr<KOSEnumeration> e;
        if (KOSList* l = Ensure()) l->GetEnumeration(&e);
        return KDKEnumeration<T, H>(e.Get());
    }
};
