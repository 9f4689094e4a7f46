#include "KOMEditorEventCasting.h"

#include <new>

#include "KOMEditorGlobals.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventCommandTrigger.h"

namespace {

bool CastRecord(const KOMEventTarget& target, const KOS_EVENT_DATA* record)
{
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEvent(record, &event) || !event.IsValid()) return false;
    return target.Cast(event.Get());
}

bool CastShort(const KOMEventTarget& target, KOMEditorEventType type, uint32_t group, uint32_t code, bool withContext)
{
    KOM_SHORT_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KOMEventType(type), group, code & 0xFF);
    record.context = withContext ? target.Context() : nullptr;
    record.accessor = EventValueAccessor;
    return CastRecord(target, &record);
}

bool CastProperties(const KOMEventTarget& target, KOSInterface* editor, uint32_t mask, bool withContext)
{
    KOM_PROPERTY_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_OBJECT_MODEL), KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES, 0);
    record.context = withContext ? target.Context() : nullptr;
    record.accessor = EventValueAccessor;
    record.editor = editor;
    record.editorAccessor = EventValueAccessor;
    record.mask = mask;
    return CastRecord(target, &record);
}

// Casts a trigger event whose trigger holds `held` (one reference handed over).
template <class Record>
bool CastTriggered(KOMEventTarget source, const Record& record, KOSInterface* held)
{
    auto* trigger = new (std::nothrow) KOSEventCommandTriggerImpl<KOSInterface>(held);
    if (trigger == nullptr) {
        if (held != nullptr) held->Release();
        return false;
    }
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateTriggerEvent(&record, trigger, &event) ||
        !event.IsValid()) {
        delete trigger;
        return false;
    }
    return source.Cast(event.Get());
}

} // namespace

bool KOMEventTarget::Cast(KOSEvent* event) const
{
    if (m_source != nullptr) return m_source->Cast(event);
    if (m_caster != nullptr) return m_caster->Cast(event);
    return false;
}

void* KOMEventTarget::Context() const
{
    return m_source != nullptr ? static_cast<void*>(m_source) : static_cast<void*>(m_caster);
}

bool CastTextPropertiesEvent(KOMEventTarget source, KOSInterface* editor, uint32_t mask)
{
    return CastProperties(source, editor, mask, false);
}

bool CastToolPropertiesEvent(KOMEventTarget source, KOSInterface* editor, uint32_t mask)
{
    return CastProperties(source, editor, mask, true);
}

bool CastToolsEvent(KOMEventTarget source, uint32_t code)
{
    return CastShort(source, KOM_EVENT_EDITOR_TOOLS, 0, code, true);
}

bool CastSettingsEvent(KOMEventTarget source, uint32_t code) { return CastShort(source, KOM_EVENT_SETTINGS, 0, code, true); }

bool CastDeviceListEvent(KOMEventTarget source, uint32_t code)
{
    return CastShort(source, KOM_EVENT_DEVICE_LIST, 0, code, true);
}

bool CastMessageValueEvent(KOMEventTarget source, uint32_t code)
{
    return CastShort(source, KOM_EVENT_DOCUMENT, KOM_DOCUMENT_GROUP_MESSAGE_VALUE, code, true);
}

bool PostDocumentEvent(KOMEventTarget source, uint32_t code)
{
    return CastShort(source, KOM_EVENT_DOCUMENT, KOM_DOCUMENT_GROUP_SCREEN_CAPTURE, code, false);
}

bool CreateCommandEvent(KOSEventSource* source, uint32_t code, uint32_t command, const char16_t* parameter,
                        KOSEvent** out)
{
    *out = nullptr;
    KOSString* text = nullptr;
    if (parameter != nullptr && (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(parameter, &text)))
        return false;
    KOM_COMMAND_EVENT record{};
    record.size = sizeof record;
    record.code = code;
    record.context = source;
    record.accessor = EventValueAccessor;
    record.command = command;
    record.parameter = text;
    record.parameterAccessor = EventValuePassThrough;
    auto* trigger = new (std::nothrow) KOSEventCommandTriggerImpl<KOSString>(text);
    if (trigger == nullptr) {
        if (text != nullptr) text->Release();
        return false;
    }
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateTriggerEvent(&record, trigger, out) || *out == nullptr) {
        delete trigger;
        *out = nullptr;
        return false;
    }
    return true;
}

bool CastCommandEvent(KOSEventSource* source, uint32_t command, const char16_t* parameter)
{
    KDKPtr<KOSEvent> event;
    const uint32_t code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_COMMAND, 0);
    if (!CreateCommandEvent(source, code, command, parameter, &event)) return false;
    return source != nullptr && source->Cast(event.Get());
}

bool CastImportEvent(KOMEventTarget source, uint8_t code, KOSInterface* object)
{
    KOM_IMPORT_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_IMPORT, code);
    record.context = nullptr;
    record.accessor = EventValueAccessor;
    record.object = object;
    if (object != nullptr) object->AddRef(); // the trigger's own reference
    return CastTriggered(source, record, object);
}

bool CreateImportTrigger0(KOMEventTarget source, KOSInterface* object)
{
    return CastImportEvent(source, KOM_IMPORT_OBJECT, object);
}

bool CreateImportTrigger2(KOMEventTarget source, KOSInterface* object)
{
    return CastImportEvent(source, KOM_IMPORT_PAGE, object);
}
