// The elements of an object collection, for tests that look through the lists the services hand
// out.
#pragma once

#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"

// The elements of `list` in its order, borrowed from it (no reference of their own); empty when
// `list` is null or gives no enumeration.
inline std::vector<KOSInterface*> Items(KOSCollection* list)
{
    std::vector<KOSInterface*> items;
    KDKPtr<KOSEnumeration> e;
    if (list == nullptr || !list->GetEnumeration(&e)) return items;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        items.push_back(item);
    }
    return items;
}
