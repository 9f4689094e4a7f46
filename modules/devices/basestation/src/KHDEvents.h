// Casting the hub device events, and the module-wide state of the hub module.
#pragma once

#include <cstdint>

#include "khd/KHDHub.h"

struct KHDModuleState {
    // The process's number of the hub device events.
    uint32_t eventType = 0;
};

KHDModuleState& KHDModule();

// The event code of `group` and `kind` of the hub device events.
uint32_t KHDEventCode(uint32_t group, uint32_t kind);

// Fills the record's header (size, code, the source as context) and casts it on `source`. With a
// trigger the event is a trigger event: the trigger is called once the event is delivered, and
// on false it never will be (the caller still owns it).
bool KHDCast(KOSEventSource* source, KOS_EVENT_DATA* record, uint32_t size, uint32_t group, uint32_t kind,
             KOSEventTriggerCallback* trigger = nullptr);

// Group 0 and 1 events: the hub as their field.
bool KHDCastHubEvent(KOSEventSource* source, KHDHub* hub, uint32_t group, uint32_t kind,
                     KOSEventTriggerCallback* trigger = nullptr);
