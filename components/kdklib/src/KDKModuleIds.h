// Interface-id lists as they cross KOSModule: KOSLists of 16-byte KOSData objects.
#pragma once

#include <vector>

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

// The id held by `item` when it is a data object of 16 bytes.
bool KDKReadId(KOSInterface* item, GUID& id);

// The ids of `list` in their order; items that hold no id are left out.
std::vector<GUID> KDKReadIds(KOSList* list);
