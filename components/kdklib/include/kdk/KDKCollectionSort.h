// Sorting a core array in place with a comparison on its elements.
#pragma once

#include "kos/KOSCollections.h"

// True when `first` orders before `second`.
using KDKCollectionLess = bool (*)(KOSInterface* first, KOSInterface* second);

// Takes every element out in order, sorts them with `less` (not stable) and puts them back.
// Nothing happens for a null comparison or collection.
void KDKSortCollection(KDKCollectionLess less, KOSArray* collection);
