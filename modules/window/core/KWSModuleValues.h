// Module-wide values that the window module's object sets while it is initialised: the key-name
// map of hot-key entries, the event type numbers the window system listens to, and the stopping
// flag of the service stop.
#pragma once

#include <atomic>
#include <cstdint>

#include "kdk/KDKMap.h"
#include "kdk/KDKString.h"

using KWSKeyNameMap = KDKMap<KDKString, uint8_t>;

// The 88 key names that hot-key entries may use, mapped to own key numbers (kws/KWSKeys.h).
// Made through the SDK's object factory; false when it cannot be made.
bool KWSCreateKeyNames();
void KWSDeleteKeyNames();
// Null while the map does not exist.
const KWSKeyNameMap* KWSKeyNames();
// The own key number of a key name; false when the name is none of the map's (or no map exists).
bool KWSLookupKeyName(const char16_t* name, uint8_t* key);

struct KWSModuleValues {
    uint32_t systemEventType = 0;     // the core's system events
    uint32_t secondEventType = 0;     // taken and kept; nothing casts it
    uint32_t multimediaEventType = 0; // the multimedia window listens to it
    // True from the service stop until the next service start.
    std::atomic<bool> stopping{false};
};

KWSModuleValues& KWSValues();

// GUI thread only. True while a popup menu is tracked for a window (ShowPopupMenu), and while one
// of the system's own menus is open.
inline bool KWSPopupMenuTracking = false;
inline bool KWSOwnMenuMark = false;
