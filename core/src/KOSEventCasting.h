// The functions with which the core's threads, services, system object and applications announce
// their state changes. Each builds the record, creates the event through the process's event
// factory, casts it and releases its own reference; each answers the cast's result (false when
// no event could be made, for instance outside a core's life).
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"

class KOSThread;
class KOSService;

// Thread events, group 1, on the thread's own source; the thread is the subject.
bool KOSCastThreadEvent(KOSEventSource* source, KOSThread* thread, uint8_t code);
// Thread events, group 0, on the thread manager's source. With `release` the caller's reference to
// the thread passes to a trigger that drops it once the event has been delivered everywhere (also
// when nothing could be cast).
bool KOSCastThreadManagerEvent(KOSEventSource* source, KOSThread* thread, uint8_t code, bool release);
// Service events, group 1, on the service's own source.
bool KOSCastServiceEvent(KOSEventSource* source, KOSService* service, uint8_t code);
// Service events, group 0, on the service manager's source; `release` as for threads.
bool KOSCastServiceManagerEvent(KOSEventSource* source, KOSService* service, uint8_t code, bool release);
// System events, group 0, on the system object's caster: the bare header, no context.
bool KOSCastSystemEvent(KOSEventCasterControl* caster, uint8_t code);
// Application events, group 0, on the given caster; the application instance is the subject.
bool KOSCastApplicationEvent(KOSEventCasterControl* caster, KOSInterface* instance, uint8_t code);
