// KDKSet<T, H>: a typed set over a core set (KOSSet), unique under the elements' Compare
// (for boxes: the box order of KDKObject).
#pragma once

#include "kdk/KDKCollectionHolder.h"
#include "kdk/KDKEnumeration.h"

template <class T, class H = KDKObjectHandler<T>>
class KDKSet : public KDKCollectionHolder<KOSSet> {
public:
    // Inserts `value` when no equal element is present.
    void Add(const T& value)
    {
        if (KOSSet* s = Ensure()) PutValue<H>(value, [s](KOSObject* e) { s->Add(e); });
    }
};
