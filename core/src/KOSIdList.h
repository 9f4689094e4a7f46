// Interface-id lists cross the module interface as KOSLists of 16-byte KOSData objects.
#pragma once

#include <vector>

#include "kos/KOSCollections.h"
#include "kos/KOSModule.h"

// The ids of a list; elements that are not 16-byte data objects are skipped.
std::vector<GUID> KOSReadIdList(KOSList* list);

// A new writable 16-byte data object holding `id`; null when it cannot be made.
KOSData* KOSMakeIdData(const GUID& id);

enum class KOSModuleIds { Required, Optional, Provided };

// The ids a module reports for `which` (asked with the flag 1); empty when it hands out no list.
std::vector<GUID> KOSModuleIdList(KOSModule* module, KOSModuleIds which);
