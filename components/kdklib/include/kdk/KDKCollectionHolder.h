// KDKCollectionHolder<C>: what the SDK containers share. It owns one reference to a core
// collection C (KOSArray, KOSList, KOSMap or KOSSet), made through the SDK's object factory the
// first time any member needs it, reading members and copying included. Copies never share a
// core collection: each holds its own clone (which, like every core collection clone, shares
// the elements). Without an object factory the collection is never made and every member works
// on nothing: counts are 0, reads give default values, writes are dropped.
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

namespace kdk_detail {

inline bool CreateCollection(KOSArray** out) { return KDKObjectFactory->CreateArray(out); }
inline bool CreateCollection(KOSList** out) { return KDKObjectFactory->CreateList(out); }
inline bool CreateCollection(KOSMap** out) { return KDKObjectFactory->CreateMap(out); }
inline bool CreateCollection(KOSSet** out) { return KDKObjectFactory->CreateSet(out); }

} // namespace kdk_detail

template <class C>
class KDKCollectionHolder {
public:
    // Makes the core collection when there is none yet.
    void Create() const { Ensure(); }

    uint32_t GetCount() const
    {
        C* c = Ensure();
        return c != nullptr ? c->GetCount() : 0;
    }

    bool IsEmpty() const
    {
        C* c = Ensure();
        return c == nullptr || c->IsEmpty();
    }

    // Drops every element, giving back the collection's references.
    void Clear()
    {
        if (C* c = Ensure()) c->Clear();
    }

protected:
    KDKCollectionHolder() = default;
    // Makes the source's collection if it has none, then holds a clone of it.
    KDKCollectionHolder(const KDKCollectionHolder& other) { m_collection.Attach(other.CloneCollection()); }
    KDKCollectionHolder& operator=(const KDKCollectionHolder& other)
    {
        if (&other != this) m_collection.Attach(other.CloneCollection());
        return *this;
    }
    ~KDKCollectionHolder() = default;

    // The core collection, made when missing; null when it cannot be made.
    C* Ensure() const
    {
        if (!m_collection.IsValid() && KDKObjectFactory.IsValid() && !kdk_detail::CreateCollection(&m_collection))
            m_collection.Release();
        return m_collection.Get();
    }

    // Puts `value` in through the handler H: the element is handed to `put`, which gives it to
    // the core collection; a box made for it is released afterwards, so that the collection
    // holds its only reference.
    template <class H, class V, class Put>
    static void PutValue(const V& value, Put put)
    {
        bool release = false;
        KOSObject* element = H::CreateObject(value, release);
        KDKPtr<KOSObject> temporary;
        if (release) temporary.Attach(element);
        put(element);
    }

private:
    // A new clone of this holder's collection (one reference), or null.
    C* CloneCollection() const
    {
        C* c = Ensure();
        KOSObject* clone = nullptr;
        if (c == nullptr || !c->Clone(&clone) || clone == nullptr) return nullptr;
        return static_cast<C*>(clone);
    }

    mutable KDKPtr<C> m_collection;
};
