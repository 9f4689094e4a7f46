// The records of the editor's events, as listeners decode them. Each starts with the event
// header; an object field is followed by its accessor, asked with 1 for the object.
#pragma once

#include <cstdint>

#include "kom/KOMEditorTypes.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

// Accessors of event records: the value for what = 1, else null; and the value whatever is asked.
inline void* EventValueAccessor(void* value, uint32_t what) { return what == 1 ? value : nullptr; }
inline void* EventValuePassThrough(void* value, uint32_t) { return value; }

// Tools, settings, device-list, message-value and screen-capture notices: the header alone.
using KOM_SHORT_EVENT = KOS_EVENT_DATA;

// KOM_EVENT_TYPE_OBJECT_MODEL group 5 code 0: properties of an editor changed.
struct KOM_PROPERTY_EVENT : KOS_EVENT_DATA {
    void* editor; // the text editor or the editor tools
    KOSEventAccessorProc editorAccessor;
    uint32_t mask; // the properties that changed
};

// KOM_EVENT_TYPE_DOCUMENT group 4 code 0: run an editor command.
struct KOM_COMMAND_EVENT : KOS_EVENT_DATA {
    uint32_t command;
    KOSString* parameter; // null without a parameter; held by the event's trigger
    KOSEventAccessorProc parameterAccessor; // EventValuePassThrough
};

// KOM_EVENT_TYPE_DOCUMENT group 0: an object handed over for insertion (code 0) or a page
// (code 2). The context is null.
struct KOM_IMPORT_EVENT : KOS_EVENT_DATA {
    KOSInterface* object; // held by the event's trigger
};

// Cast by the message manager on its message object's source, code 1: the selection's
// properties changed; fields outside the mask are zero.
struct KOM_SELECTION_PROPERTIES_EVENT : KOS_EVENT_DATA {
    uint32_t mask;
    float lineWidth;
    uint32_t lineColor;
    uint32_t lineStyle;
    uint32_t lineEnds;
    uint32_t fillColor;
    uint8_t transparency;
};
