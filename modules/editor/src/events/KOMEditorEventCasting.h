// The editor's casting functions: each builds one event record, makes an event of it with the
// core's event factory, casts it on the caller's source (a KOSEventSource or, where the source
// is a caster control, its Cast) and releases its own reference. The result is the cast's; false
// without casting when no event could be made. Codes above 255 keep their low 8 bits.
#pragma once

#include <cstdint>

#include "kom/KOMEditorEvents.h"

// The caller's source: an event source or a caster control.
class KOMEventTarget {
public:
    KOMEventTarget(KOSEventSource* source) : m_source(source) {}
    KOMEventTarget(KOSEventCasterControl* caster) : m_caster(caster) {}
    bool Cast(KOSEvent* event) const;
    void* Context() const;

private:
    KOSEventSource* m_source = nullptr;
    KOSEventCasterControl* m_caster = nullptr;
};

bool CastTextPropertiesEvent(KOMEventTarget source, KOSInterface* editor, uint32_t mask);
bool CastToolPropertiesEvent(KOMEventTarget source, KOSInterface* editor, uint32_t mask);
bool CastToolsEvent(KOMEventTarget source, uint32_t code);
bool CastSettingsEvent(KOMEventTarget source, uint32_t code);
bool CastDeviceListEvent(KOMEventTarget source, uint32_t code);
bool CastMessageValueEvent(KOMEventTarget source, uint32_t code);
bool PostDocumentEvent(KOMEventTarget source, uint32_t code);

// A command request: a KOM_COMMAND_EVENT whose parameter string (made from `parameter`, none
// when null) lives until the event's last holder lets it go.
bool CastCommandEvent(KOSEventSource* source, uint32_t command, const char16_t* parameter);
// Makes the same event with `code` in the record's code field instead of group 4, for the
// message object's source (code 0); one reference in `out`.
bool CreateCommandEvent(KOSEventSource* source, uint32_t code, uint32_t command, const char16_t* parameter,
                        KOSEvent** out);
// An import request: the object is held until the event's last holder lets it go.
bool CastImportEvent(KOMEventTarget source, uint8_t code, KOSInterface* object);
bool CreateImportTrigger0(KOMEventTarget source, KOSInterface* object);
bool CreateImportTrigger2(KOMEventTarget source, KOSInterface* object);
