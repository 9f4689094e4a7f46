// KDKMap<K, V, HK, HV>: a typed map over a core map (KOSMap). Keys go in through HK, values
// through HV. The core map orders its keys by KOSObject::Compare, so boxed keys follow the box
// order: strings by text, every other type by its bytes in memory order (so 256 comes before 1).
#pragma once

#include "kdk/KDKCollectionHolder.h"
#include "kdk/KDKEnumeration.h"

template <class K, class V, class HK = KDKObjectHandler<K>, class HV = KDKObjectHandler<V>>
class KDKMap : public KDKCollectionHolder<KOSMap> {
public:
    // Inserts or replaces; the map keeps its own clone of the key element.
    void SetAt(const K& key, const V& value)
    {
        KOSMap* m = Ensure();
        if (m == nullptr) return;
        PutValue<HK>(key, [m, &value](KOSObject* k) { PutValue<HV>(value, [m, k](KOSObject* v) { m->SetAt(k, v); }); });
    }

    void RemoveKey(const K& key)
    {
        if (KOSMap* m = Ensure()) PutValue<HK>(key, [m](KOSObject* k) { m->RemoveKey(k); });
    }

    // True and a copy of the value stored under `key`; false and `value` untouched when the key
    // is absent.
    bool Lookup(const K& key, V& value) const
    {
        KOSMap* m = Ensure();
        bool found = false;
        if (m != nullptr) PutValue<HK>(key, [m, &value, &found](KOSObject* k) { found = HV::Lookup(m, k, value); });
        return found;
    }

    // The keys in the map's order.
    KDKEnumeration<K, HK> GetEnumeration() const
    {
        KDKPtr<KOSEnumeration> e;
        if (KOSMap* m = Ensure()) m->GetEnumeration(&e);
        return KDKEnumeration<K, HK>(e.Get());
    }
};
