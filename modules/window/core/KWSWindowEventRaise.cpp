#include "KWSWindowEventRaise.h"

#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

namespace {

template <class Record>
Record MakeRecord(uint32_t family, uint32_t code, KWSWindow* window, KOSEventCasterControl* context)
{
    Record record{};
    record.size = sizeof(Record);
    record.code = KWSWindowEventCode(family, code);
    record.context = context;
    record.accessor = KOSEventAccessor;
    record.window = window;
    record.windowAccessor = KOSEventAccessor;
    return record;
}

void CastRecord(const KOS_EVENT_DATA& record, KOSEventCasterControl* caster, KOSEventTriggerCallback* trigger = nullptr)
{
    if (!KDKEventFactory.IsValid() || caster == nullptr) {
        if (trigger != nullptr) trigger->OnTriggered(); // nobody can hold the event: it ends here
        return;
    }
    KDKPtr<KOSEvent> event;
    const bool made = trigger != nullptr ? KDKEventFactory->CreateTriggerEvent(&record, trigger, &event)
                                         : KDKEventFactory->CreateEvent(&record, &event);
    if (!made) {
        if (trigger != nullptr) trigger->OnTriggered();
        return;
    }
    caster->Cast(event.Get());
}

} // namespace

uint32_t KWSWindowEventCode(uint32_t family, uint32_t code)
{
    return KOSMakeEventCode(KWSModule().windowEventType, family, code);
}

bool KWSRaiseCloseQuery(KWSWindow* window, KOSEventCasterControl* caster)
{
    bool veto = false;
    auto record = MakeRecord<KWS_CLOSE_EVENT_DATA>(KWS_FAMILY_CLOSE, 0, window, nullptr);
    record.veto = &veto;
    CastRecord(record, caster);
    return !veto;
}

void KWSRaiseWindowAdded(KWSWindow* window, KOSEventCasterControl* managerCaster)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_REGISTRY, KWS_REGISTRY_WINDOW_ADDED, window, managerCaster),
               managerCaster);
}

void KWSRaiseWindowRemoved(KWSWindow* window, KOSEventCasterControl* managerCaster, KOSEventTriggerCallback* trigger)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_REGISTRY, KWS_REGISTRY_WINDOW_REMOVED, window,
                                                 managerCaster),
               managerCaster, trigger);
}

void KWSRecastWindowEvent(uint8_t code, KWSWindow* window, KOSEventCasterControl* managerCaster)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_STATE, code, window, managerCaster), managerCaster);
}

void KWSRaiseCommandEvent(KWSWindow* window, uint16_t command, KOSEventCasterControl* caster)
{
    auto record = MakeRecord<KWS_COMMAND_EVENT_DATA>(KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, window, nullptr);
    record.command = command;
    CastRecord(record, caster);
}

void KWSRaisePaintEvent(KWSWindow* window, KGSGraphics* graphics, KOSEventCasterControl* caster, float left,
                        float top, float right, float bottom)
{
    auto record = MakeRecord<KWS_PAINT_EVENT_DATA>(KWS_FAMILY_COMMAND, KWS_COMMAND_PAINT, window, nullptr);
    record.graphics = graphics;
    record.graphicsAccessor = KOSEventAccessor;
    record.left = left;
    record.top = top;
    record.right = right;
    record.bottom = bottom;
    CastRecord(record, caster);
}

void KWSRaiseWindowEvent(uint8_t code, KWSWindow* window, KOSEventCasterControl* caster)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_STATE, code, window, nullptr), caster);
}

void KWSRaiseRangeEvent(uint8_t code, int32_t position, KWSWindow* window, KOSEventCasterControl* caster)
{
    auto record = MakeRecord<KWS_RANGE_EVENT_DATA>(KWS_FAMILY_RANGE, code, window, nullptr);
    record.position = position;
    CastRecord(record, caster);
}

void KWSRaiseTextEvent(uint8_t code, KWSWindow* window, KOSEventCasterControl* caster)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_TEXT, code, window, nullptr), caster);
}

void KWSRaiseLabelEditedEvent(KWSWindow* window, const char16_t* text, KOSEventCasterControl* caster)
{
    auto record = MakeRecord<KWS_LABEL_EVENT_DATA>(KWS_FAMILY_SELECTION, 1, window, nullptr);
    record.text = text;
    CastRecord(record, caster);
}

void KWSRaiseDisplayEvent(KOSEventCasterControl* caster)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_DISPLAY, 0, nullptr, caster), caster);
}

void KWSRaiseCharEvent(KWSWindow* window, uint16_t character, KOSEventCasterControl* caster)
{
    auto record = MakeRecord<KWS_CHAR_EVENT_DATA>(KWS_FAMILY_INPUT, KWS_INPUT_CHARACTER, window, nullptr);
    record.character = character;
    CastRecord(record, caster);
}

void KWSRaiseKeyEvent(uint8_t code, uint8_t key, KWSWindow* window, KOSEventCasterControl* caster)
{
    auto record = MakeRecord<KWS_KEY_EVENT_DATA>(KWS_FAMILY_INPUT, code, window, nullptr);
    record.key = key;
    CastRecord(record, caster);
}

void KWSRaiseInputEvent(uint8_t code, uint8_t key, uint32_t time, float x, float y, KWSWindow* window,
                        KOSEventCasterControl* caster)
{
    auto record = MakeRecord<KWS_INPUT_EVENT>(KWS_FAMILY_INPUT, code, window, nullptr);
    record.key = key;
    record.x = x;
    record.y = y;
    record.time = time;
    CastRecord(record, caster);
}

void KWSRaiseMouseLeaveEvent(KWSWindow* window, KOSEventCasterControl* caster)
{
    CastRecord(MakeRecord<KWS_WINDOW_EVENT_DATA>(KWS_FAMILY_INPUT, KWS_INPUT_MOUSE_LEAVE, window, nullptr), caster);
}

