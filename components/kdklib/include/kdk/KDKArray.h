// KDKArray<T, H>: a typed array over a core array (KOSArray). Each value goes in as the element
// the handler H makes for it (a box of a copy, by default) and comes out as a copy.
#pragma once

#include "kdk/KDKCollectionHolder.h"
#include "kdk/KDKEnumeration.h"

template <class T, class H = KDKObjectHandler<T>>
class KDKArray : public KDKCollectionHolder<KOSArray> {
public:
    void Add(const T& value)
    {
        if (KOSArray* a = Ensure()) PutValue<H>(value, [a](KOSObject* e) { a->Add(e); });
    }

    // `index` at most the count.
    void InsertAt(uint32_t index, const T& value)
    {
        if (KOSArray* a = Ensure()) PutValue<H>(value, [a, index](KOSObject* e) { a->InsertAt(index, e); });
    }

    // Replaces the element at `index` (below the count); the core releases the old one.
    void SetAt(uint32_t index, const T& value)
    {
        if (KOSArray* a = Ensure()) PutValue<H>(value, [a, index](KOSObject* e) { a->SetAt(index, e); });
    }

    // A copy of the value at `index`; T's default value when `index` is not below the count.
    T GetAt(uint32_t index) const { return H::GetAt(Ensure(), index); }

    // The values in position order.
    KDKEnumeration<T, H> GetEnumeration() const
    {
        KDKPtr<KOSEnumeration> e;
        if (KOSArray* a = Ensure()) a->GetEnumeration(&e);
        return KDKEnumeration<T, H>(e.Get());
    }
};
