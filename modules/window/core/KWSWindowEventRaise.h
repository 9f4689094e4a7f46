// The raising operations: each builds a window event record, makes the event through the SDK's
// event factory, casts it synchronously on the given caster and releases it.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kws/KWSWindowEvents.h"

class KWSWindow;

// The event code of a window event of this process.
uint32_t KWSWindowEventCode(uint32_t family, uint32_t code);

// True when no listener vetoed the close.
bool KWSRaiseCloseQuery(KWSWindow* window, KOSEventCasterControl* caster);
void KWSRaiseWindowAdded(KWSWindow* window, KOSEventCasterControl* managerCaster);
void KWSRaiseWindowRemoved(KWSWindow* window, KOSEventCasterControl* managerCaster,
                           KOSEventTriggerCallback* trigger);
void KWSRecastWindowEvent(uint8_t code, KWSWindow* window, KOSEventCasterControl* managerCaster);
void KWSRaiseCommandEvent(KWSWindow* window, uint16_t command, KOSEventCasterControl* caster);
void KWSRaisePaintEvent(KWSWindow* window, KGSGraphics* graphics, KOSEventCasterControl* caster, float left,
                        float top, float right, float bottom);
void KWSRaiseWindowEvent(uint8_t code, KWSWindow* window, KOSEventCasterControl* caster);
void KWSRaiseCharEvent(KWSWindow* window, uint16_t character, KOSEventCasterControl* caster);
void KWSRaiseKeyEvent(uint8_t code, uint8_t key, KWSWindow* window, KOSEventCasterControl* caster);
void KWSRaiseInputEvent(uint8_t code, uint8_t key, uint32_t time, float x, float y, KWSWindow* window,
                        KOSEventCasterControl* caster);
void KWSRaiseMouseLeaveEvent(KWSWindow* window, KOSEventCasterControl* caster);
// A range event (family 0xB2) with its position.
void KWSRaiseRangeEvent(uint8_t code, int32_t position, KWSWindow* window, KOSEventCasterControl* caster);
// The display-changed event (family 0x10, code 0) on the window system's caster.
void KWSRaiseDisplayEvent(KOSEventCasterControl* caster);
