// The interface of every window of the window system, its style word and its kind codes.
// Every window kind implements KWSWindow by forwarding to its window core; the derived
// interfaces of the kinds add their operations after these slots.
//
// Operations that touch a native window run on the GUI thread and wait for it; each answers its
// failure value (false, 0 or zeroed out values) at once when the window was never created.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KWSWindow, "{A3914CC1-2074-4D8B-B277-F1AEBBF3FFFC}");

class KGSGraphics;
class KGSImage;
class KWSRangeWindow;
class KWSClipboard;

// KWS_STYLE: the window style word of GetStyle, ModifyStyle and creation.
enum KWS_STYLE : uint32_t {
    KWS_STYLE_DISABLED = 0x1,
    KWS_STYLE_VISIBLE = 0x2,
    KWS_STYLE_SIZING_FRAME = 0x4,
    KWS_STYLE_MINIMIZED = 0x8,
    KWS_STYLE_MAXIMIZED = 0x10,
    KWS_STYLE_CAPTION = 0x20,
    KWS_STYLE_CLIENT_EDGE = 0x40,
    KWS_STYLE_SYSTEM_MENU = 0x80,
    KWS_STYLE_MINIMIZE_BOX = 0x100,
    KWS_STYLE_MAXIMIZE_BOX = 0x200,
    KWS_STYLE_TOOL_WINDOW = 0x400,
    KWS_STYLE_APP_WINDOW = 0x800,
    KWS_STYLE_FORWARD_EVENTS = 0x1000,
    KWS_STYLE_COLLECT_POINTS = 0x2000,
    KWS_STYLE_DOUBLE_BUFFER = 0x4000,
    KWS_STYLE_WHOLE_BUFFER = 0x8000,
    KWS_STYLE_TOPMOST = 0x10000,
    KWS_STYLE_CAPTURE_TRANSPARENT = 0x20000, // creation only
    KWS_STYLE_KEEP_IN_WORK_AREA = 0x40000,   // creation only
    KWS_STYLE_HOT_KEYS_DISABLED = 0x80000,
    KWS_STYLE_NO_ACTIVATE = 0x100000,        // creation only
};

// KWS_WINDOW_TYPE: the value of GetType; the high word names the kind group, the low word the
// variant.
enum KWS_WINDOW_TYPE : uint32_t {
    KWS_TYPE_WINDOW = 0,
    KWS_TYPE_LAYOUT = 2,
    KWS_TYPE_DIALOG = 3,
    KWS_TYPE_MODAL_DIALOG = 4,
    KWS_TYPE_SCROLL = 5,
    KWS_TYPE_VIRTUAL_SCROLL = 6,
    KWS_TYPE_TEXT = 0x10000,
    KWS_TYPE_EDIT = 0x10001,
    KWS_TYPE_PASSWORD_EDIT = 0x10002,
    KWS_TYPE_FORMATTED_EDIT = 0x10003,
    KWS_TYPE_PUSH_BUTTON = 0x20000,
    KWS_TYPE_CHECK_BOX = 0x20001,
    KWS_TYPE_RADIO_BUTTON = 0x20002,
    KWS_TYPE_TOGGLE_BUTTON = 0x20003,
    KWS_TYPE_IMAGE = 0x30000,
    KWS_TYPE_GROUP_BOX = 0x40000,
    KWS_TYPE_PROGRESS = 0x50000,
    KWS_TYPE_SLIDER = 0x50001,
    KWS_TYPE_SCROLL_BAR = 0x50002,
    KWS_TYPE_LIST = 0x60000,
    KWS_TYPE_DROP_DOWN = 0x60001,
    KWS_TYPE_COMBO_BOX = 0x60002,
    KWS_TYPE_GRID = 0x60003,
    KWS_TYPE_TREE = 0x60004,
    KWS_TYPE_MENU = 0x60005,
    KWS_TYPE_TOOL_BAR = 0x60006,
    KWS_TYPE_STATUS_BAR = 0x60007,
    KWS_TYPE_TAB = 0x70000,
    KWS_TYPE_COLOR_DIALOG = 0x80000,
    KWS_TYPE_FONT_DIALOG = 0x80001,
    KWS_TYPE_FILE_OPEN_DIALOG = 0x80002,
    KWS_TYPE_FILE_SAVE_DIALOG = 0x80003,
    KWS_TYPE_PRINT_DIALOG = 0x80004,
    KWS_TYPE_MESSAGE = 0x80005,
    KWS_TYPE_SETTINGS = 0x90000,
    KWS_TYPE_NOTIFICATION_AREA = 0x90001,
    KWS_TYPE_MULTIMEDIA = 0xA0000,
    KWS_TYPE_DOCK = 0xB0000,
};

// Show states of SetShowState / GetShowState (3 only for SetShowState).
enum : uint32_t {
    KWS_SHOW_NORMAL = 0,
    KWS_SHOW_MINIMIZED = 1,
    KWS_SHOW_MAXIMIZED = 2,
    KWS_SHOW_RESTORE = 3,
};

// Monitor ids of SetFullScreen beyond the numbered monitors.
inline constexpr int32_t KWS_MONITOR_PRIMARY = static_cast<int32_t>(0xFFFF0001);
inline constexpr int32_t KWS_MONITOR_VIRTUAL_SCREEN = static_cast<int32_t>(0xFFFF0002);
inline constexpr int32_t KWS_MONITOR_OF_WINDOW = static_cast<int32_t>(0xFFFF0003);
inline constexpr int32_t KWS_MONITOR_DEFAULT = static_cast<int32_t>(0xFFFF0004);

// Redraw flag: paint now rather than at the next paint message.
inline constexpr uint32_t KWS_REDRAW_NOW = 0x2;
// Redraw flag, for a redraw of the whole window: the frame too (its menu bar) and the bars and
// docks it holds, not only the window's own area. With KWS_REDRAW_NOW a frame about to show is
// then drawn whole before the first input reaches it.
inline constexpr uint32_t KWS_REDRAW_FRAME = 0x4;
// GetScrollBar: the vertical attached scroll bar; any other value names the horizontal one.
inline constexpr uint32_t KWS_SCROLL_BAR_VERTICAL = 0x2000000;

class KWSWindow : public KOSEventCaster {
public:
    // The window's listeners (KOSEventCaster) are called synchronously on the GUI thread.

    virtual uint32_t GetID() = 0;   // the window number from the window manager
    virtual uint32_t GetType() = 0; // KWS_WINDOW_TYPE
    // A new string for the caller; an empty text gives an empty string.
    virtual bool GetText(KOSString** out) = 0;
    // Null or empty clears the text.
    virtual bool SetText(const char16_t* text) = 0;
    virtual uint32_t GetStyle() = 0;
    virtual bool ModifyStyle(uint32_t remove, uint32_t add) = 0;
    virtual bool SetVisible(bool visible) = 0;
    virtual bool IsVisible() = 0;
    virtual bool SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual bool SetCloseEnabled(bool enabled) = 0;
    virtual bool IsCloseEnabled() = 0;
    virtual bool SetSize(float width, float height) = 0;
    // 0 in either value switches the limit off.
    virtual bool SetMinimumSize(float width, float height) = 0;
    virtual bool SetMaximumSize(float width, float height) = 0;
    virtual bool SetPosition(float x, float y) = 0;
    virtual bool SetBounds(float x, float y, float width, float height) = 0;
    virtual void GetSize(float* width, float* height) = 0;
    virtual void GetClientSize(float* width, float* height) = 0;
    virtual void GetMinimumSize(float* width, float* height) = 0;
    virtual void GetMaximumSize(float* width, float* height) = 0;
    virtual void GetPosition(float* x, float* y) = 0;
    virtual bool BringForward() = 0;
    virtual bool SendBackward() = 0;
    virtual bool SendToBack() = 0;
    virtual bool BringToFront() = 0;
    virtual bool SetTopMost(bool topMost) = 0;
    virtual bool IsTopMost() = 0;
    virtual bool SetFullScreen(bool on, int32_t monitor) = 0;
    virtual bool IsFullScreen() = 0;
    virtual bool SetShowState(uint32_t state) = 0;
    virtual uint32_t GetShowState() = 0;
    virtual bool SetFocus() = 0;
    virtual bool HasFocus() = 0;
    virtual bool BringToForeground() = 0;
    virtual bool IsActive() = 0;
    // Asks the window to close; its listeners may veto the close request.
    virtual bool Close() = 0;
    // `menu` is a menu window; (x, y) are logical client coordinates, so the point of a
    // context-menu input event can be passed unchanged.
    virtual bool ShowPopupMenu(KWSWindow* menu, float x, float y) = 0;
    // Adds a reference for the caller.
    virtual bool GetScrollBar(uint32_t which, KWSRangeWindow** out) = 0;
    virtual bool SetParent(KWSWindow* parent) = 0;
    // Both add a reference for the caller; false when there is none.
    virtual bool GetParent(KWSWindow** out) = 0;
    virtual bool GetOwner(KWSWindow** out) = 0;
    // A drawing context on the window's client area; one reference for the caller.
    virtual bool CreateGraphics(KGSGraphics** out) = 0;
    // `rect` (left, top, right, bottom in logical coordinates) or null for the whole window.
    virtual bool Redraw(uint32_t flags, const float* rect) = 0;
    virtual bool SetOpacity(uint8_t alpha) = 0;
    virtual bool SetIcon(KGSImage* image) = 0;
    virtual bool SetCursor(KGSImage* image, float hotSpotX, float hotSpotY) = 0;
    virtual bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) = 0;
    virtual bool RemoveHotKey(uint8_t key, bool control, bool alt, bool shift) = 0;
    virtual bool SetHotKeysEnabled(bool enabled) = 0;
    virtual bool AreHotKeysEnabled() = 0;
    // `rect` (left, top, right, bottom) or null for the whole window.
    virtual bool AddToolTip(const char16_t* text, const float* rect) = 0;
    virtual bool RemoveToolTips() = 0;
    virtual uint32_t DoDragDrop(KWSClipboard* data, uint32_t allowedEffects) = 0;
    virtual bool SetDropEnabled(bool enabled) = 0;
    virtual bool IsDropEnabled() = 0;
    virtual uint32_t GetElementCount() = 0;
    // Both add a reference for the caller.
    virtual bool GetElementAt(uint32_t index, KWSWindow** out) = 0;
    virtual bool GetElement(const char16_t* name, bool deep, KWSWindow** out) = 0;
};
