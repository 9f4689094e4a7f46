// Module-wide values of the object model: its event type numbers and the object counter.
#pragma once

#include <cstdint>

#include "kom/KOMTypes.h"

class KOMObjectFactory;

// The event type numbers the core event factory gave for the two object-model types; set by
// KOMResolveEventTypes (the module's Initialize), 0 until then.
extern uint32_t KOMObjectModelEventType;
extern uint32_t KOMAnnounceEventType;

// Asks the SDK's event factory for both numbers; false without an event factory.
bool KOMResolveEventTypes();

inline uint32_t KOMEventCode(uint32_t group, uint32_t code)
{
    return KOSMakeEventCode(KOMObjectModelEventType, group, code);
}

// The next object id: an interlocked count from 1.
uint32_t KOMNextObjectId();

// The factory the module's own code makes objects with (the erase pieces of a layer); borrowed,
// set while the module is initialized (tests set their own).
extern KOMObjectFactory* KOMModuleFactory;
