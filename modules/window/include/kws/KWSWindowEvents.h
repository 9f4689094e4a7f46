// Window events: the one event type every window event belongs to, its families and codes, and
// the records the window system casts. Records stay inside the process: read them through these
// structs' fields.
//
// Every record starts with KOS_EVENT_DATA. Its context is null for events a window casts about
// itself, and the casting object's caster for the registry events, the manager's repeated state
// events and the display-changed event. All records but the display-changed one continue with
// the window part (KWS_WINDOW_EVENT_DATA); the payload follows.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kws/KWSKeys.h"

class KWSWindow;
class KWSClipboard;
class KGSGraphics;

KOS_DEFINE_ID(KWS_EVENT_TYPE_WINDOW, "{CC2140E6-0059-4473-A7FA-7E8DA27F73B3}");

// Families (bits 8-15 of the event code).
enum : uint32_t {
    KWS_FAMILY_REGISTRY = 0x00,  // window added (0), removed (1): the window manager's caster
    KWS_FAMILY_DISPLAY = 0x10,   // display changed (0): the window system's caster
    KWS_FAMILY_STATE = 0xA0,     // window state; repeated by the window manager
    KWS_FAMILY_CLOSE = 0xA1,     // close request (0)
    KWS_FAMILY_COMMAND = 0xA2,   // paint (0), command (1)
    KWS_FAMILY_INPUT = 0xA3,
    KWS_FAMILY_TEXT = 0xB0,      // text changed (0), selection changed (1), read-only changed (2)
    KWS_FAMILY_CHECK = 0xB1,     // check changed (0)
    KWS_FAMILY_RANGE = 0xB2,     // position changed (0), thumb tracking (1), thumb released (2)
    KWS_FAMILY_SELECTION = 0xB3, // selection changed (0), item label edited (1), drag started (2)
    KWS_FAMILY_GROUP = 0xB4,     // group selection changed (0)
    KWS_FAMILY_DRAG = 0xD0,      // enter (0), over (1), leave (2), drop (3), feedback (4)
    KWS_FAMILY_RENDER = 0xD1,    // render a delayed clipboard format (0)
};

enum : uint8_t {
    KWS_REGISTRY_WINDOW_ADDED = 0,
    KWS_REGISTRY_WINDOW_REMOVED = 1,
};

// Codes of family 0xA0.
enum : uint8_t {
    KWS_STATE_STYLE = 0,
    KWS_STATE_TEXT = 1,
    KWS_STATE_FOCUS = 2,
    KWS_STATE_ACTIVATION = 3,
    KWS_STATE_MOVED = 4,
    KWS_STATE_CLIENT_SIZE = 5,
    KWS_STATE_VISIBILITY = 6,
    KWS_STATE_ENABLED = 7,
    KWS_STATE_Z_ORDER = 8,
    KWS_STATE_MAXIMUM_SIZE = 9,
    KWS_STATE_MINIMUM_SIZE = 10,
    KWS_STATE_SIZE = 11,
    KWS_STATE_DIALOG_INITIALISED = 0xFE,
    KWS_STATE_DESTROYED = 0xFF,
};

// Codes of family 0xA2.
enum : uint8_t {
    KWS_COMMAND_PAINT = 0,
    KWS_COMMAND_COMMAND = 1,
};

// Codes of family 0xA3.
enum : uint8_t {
    KWS_INPUT_MOUSE_MOVE = 0,
    KWS_INPUT_BUTTON_DOWN = 1,
    KWS_INPUT_BUTTON_UP = 2,
    KWS_INPUT_CLICK = 3, // with key 152 a context-menu request
    KWS_INPUT_DOUBLE_CLICK = 4,
    KWS_INPUT_KEY_DOWN = 5,
    KWS_INPUT_KEY_UP = 6,
    KWS_INPUT_CHARACTER = 7,
    KWS_INPUT_MOUSE_ENTER = 8, // first move after the pointer came into the window
    KWS_INPUT_MOUSE_LEAVE = 9,
};

// Drag effects.
enum : uint32_t {
    KWS_DROP_COPY = 0x1,
    KWS_DROP_MOVE = 0x2,
};

// Render formats of family 0xD1; any other clipboard format is its number OR 0xFFFF0000.
enum : uint32_t {
    KWS_RENDER_UNICODE_TEXT = 0,
    KWS_RENDER_RICH_TEXT = 1,
    KWS_RENDER_BITMAP = 2,
    KWS_RENDER_ENHANCED_METAFILE = 3,
};

// The window part: the window the event is about (borrowed), read through windowAccessor(window, 1).
// Also the whole record of the plain events (registry, window state, text, check, selection 0
// and 2, group, mouse leave).
struct KWS_WINDOW_EVENT_DATA : KOS_EVENT_DATA {
    KWSWindow* window;
    KOSEventAccessorProc windowAccessor;
};

// Close request: a listener sets *veto to true to refuse the close.
struct KWS_CLOSE_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    bool* veto;
};

struct KWS_COMMAND_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    uint16_t command;
};

// Paint: the drawing context (borrowed, valid during the cast) and the area to paint.
struct KWS_PAINT_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    KGSGraphics* graphics;
    KOSEventAccessorProc graphicsAccessor;
    float left;
    float top;
    float right;
    float bottom;
};

struct KWS_KEY_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    KWS_KEY_CODE key;
};

struct KWS_CHAR_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    uint16_t character;
};

// Mouse input: key 147-151 for the button involved (a move reports the first pressed button),
// 0 when none; (x, y) logical: the client point minus the window's origin; time in ms.
struct KWS_INPUT_EVENT : KWS_WINDOW_EVENT_DATA {
    KWS_KEY_CODE key;
    float x;
    float y;
    uint32_t time;
};

struct KWS_RANGE_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    int32_t position;
};

// The new label text, valid during the cast.
struct KWS_LABEL_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    const char16_t* text;
};

// Drag: key 147 or 148 for the left or right button, else 0. A listener writes its chosen
// effect into *effect (drop targets read its low byte); for feedback any non-zero value says
// the listener has set the cursor itself.
struct KWS_DRAG_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    KWS_KEY_CODE key;
    float x;
    float y;
    uint32_t reserved; // not written
    KWSClipboard* data;
    KOSEventAccessorProc dataAccessor;
    uint32_t allowedEffects;
    uint32_t* effect;
};

struct KWS_RENDER_EVENT_DATA : KWS_WINDOW_EVENT_DATA {
    KWSClipboard* data;
    KOSEventAccessorProc dataAccessor;
    uint32_t format;
};

// The family and code of a window event code (see KOSMakeEventCode).
constexpr uint32_t KWSEventFamilyOf(uint32_t eventCode) { return KOSEventGroupOf(eventCode); }
constexpr uint32_t KWSEventCodeOf(uint32_t eventCode) { return KOSEventCodeOf(eventCode); }
