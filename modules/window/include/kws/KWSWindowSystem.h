// The window system services: the desktop as a whole for every module and program. Monitors and
// their rectangles, system colours and sizes, the foreground window, the clipboard, command ids
// for menus and hot keys, synthesized mouse and keyboard input, cursor and key state, double-click
// settings, screen capture, mail and opening documents with the desktop's default programs.
//
// The window module registers one object under IID_KWSWindowSystem; it is the same object as the
// window factory. Any thread may call these operations; none of them is moved to the GUI thread.
//
// Points and rectangles are in screen pixels. Keys are KWS_KEY_CODE values (kws/KWSKeys.h); 147 to
// 151 are the left, right, middle, first extra and second extra mouse button. Colours are
// 0xFFRRGGBB. Every `out` argument receives an object with one reference added (the caller
// releases it), or null when the operation answers false.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSInterface.h"
#include "kos/KOSString.h"
#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSWindowSystem, "{44919CBC-7FF4-44F6-A6B1-A19FB31F8857}");

// The window system's point: f32 x, f32 y, the core's plane point.
using KOSPOINT = KOS_POINTF;

class KGSImage;
class KWSClipboard;
class KWSSystemWindow;
class KWSSystemTrayWindow;

// Monitor numbers: 0 to count-1 in the order the desktop reports its monitors, or one of the
// KWS_MONITOR_ values of kws/KWSWindow.h (0xFFFF0003, KWS_MONITOR_OF_WINDOW, names no monitor
// here).

// Areas of GetMonitorRect.
inline constexpr uint32_t KWS_MONITOR_AREA_FULL = 0;
inline constexpr uint32_t KWS_MONITOR_AREA_WORK = 1;

// Flags of SendCommand.
inline constexpr uint32_t KWS_SENDCOMMAND_POST = 1;
inline constexpr uint32_t KWS_SENDCOMMAND_SEND = 2;
// Sent at once on the window's own thread, posted from any other.
inline constexpr uint32_t KWS_SENDCOMMAND_SEND_OR_POST = 3;

// Command ids below this one are never handed out (1 to 4 are the dialog buttons).
inline constexpr uint16_t KWS_FIRST_COMMAND_ID = 255;

class KWSWindowSystem : public KOSInterface {
public:
    // The number of monitors of the desktop.
    virtual uint32_t GetMonitorCount() = 0;
    // The number of the primary monitor; 0 when none is marked primary.
    virtual uint32_t GetPrimaryMonitor() = 0;
    // Index 0 desktop, 1 window, 2 window text, 3 menu bar, 4 menu highlight, 5 menu text,
    // 6 highlight, 7 highlighted text, 8 button face, 9 button highlight, 10 button shadow,
    // 11 button text, 12 grey text, 13 button face; any other index 0xFF000000.
    virtual uint32_t GetSystemColor(uint32_t index) = 0;
    // Kind 2: the horizontal scroll bar's arrow width and bar height; 3: the vertical scroll bar's
    // width and arrow height; any other kind (0, 0).
    virtual KOSPOINT GetSystemSize(uint32_t kind) = 0;
    // Area KWS_MONITOR_AREA_FULL or KWS_MONITOR_AREA_WORK of a monitor number or KWS_MONITOR_*;
    // never fails: an unknown number gives the desktop (full) or the system work area (work),
    // 0xFFFF0003, -1 and any area other than these two give an empty rectangle.
    virtual KOSRECT GetMonitorRect(uint32_t area, int32_t monitor) = 0;
    // A new list of the installed font family names (KOSString), each once. `unused` is ignored.
    virtual bool GetFontFamilies(KOSList** out, uint32_t unused) = 0;
    // The window of this process that is the foreground window; false and null when the
    // foreground window is none of this process's windows.
    virtual bool GetForegroundWindow(KWSWindow** out) = 0;
    // The settings window; false in any process other than the system process.
    virtual bool GetSystemWindow(KWSSystemWindow** out) = 0;
    // The process-wide clipboard.
    virtual bool GetClipboard(KWSClipboard** out) = 0;
    // A command id of this process, 255 or above: a freed id comes back (oldest first) before a
    // new one is made. 0 when every id is in use.
    virtual uint16_t AllocateCommandID() = 0;
    // Gives an id back; ids at or below 255, 0xFFFF and ids not handed out (or freed already)
    // are ignored.
    virtual void FreeCommandID(uint16_t id) = 0;
    // SendCommand with KWS_SENDCOMMAND_POST.
    virtual bool PostCommand(KWSWindow* window, uint16_t id) = 0;
    // Synthesized input at screen point (x, y): a move there, then the button of `key`
    // (147-151) goes down or up; any other key gives only the move.
    virtual void SendMouseDown(uint8_t key, float x, float y) = 0;
    // A move to (x, y) when `key` is 0 or a mouse button (147-151); otherwise nothing.
    virtual void SendMouseMove(uint8_t key, float x, float y) = 0;
    virtual void SendMouseUp(uint8_t key, float x, float y) = 0;
    virtual void SendKeyDown(uint8_t key) = 0;
    virtual void SendKeyUp(uint8_t key) = 0;
    virtual KOSPOINT GetCursorPosition() = 0;
    // Bit 0 set while the key is down, bit 1 while it is toggled (as this thread's input sees it).
    virtual uint32_t GetKeyState(uint8_t key) = 0;
    // Milliseconds.
    virtual uint32_t GetDoubleClickTime() = 0;
    virtual bool SetDoubleClickTime(uint32_t milliseconds) = 0;
    virtual KOSPOINT GetDoubleClickSize() = 0;
    // Values truncated to whole pixels; for this session only.
    virtual void SetDoubleClickSize(float width, float height) = 0;
    // As CaptureScreen, with this system's windows that ask to be left out of captures made
    // transparent for the time of the capture.
    virtual bool CaptureScreenBehindWindows(float left, float top, float right, float bottom, KGSImage** out) = 0;
    virtual bool CaptureMonitorBehindWindows(int32_t monitor, KGSImage** out) = 0;
    // A new image of the screen's pixels in the rectangle (truncated to whole pixels); false and
    // null when the screen could not be read.
    virtual bool CaptureScreen(float left, float top, float right, float bottom, KGSImage** out) = 0;
    // CaptureScreen of the monitor's full rectangle.
    virtual bool CaptureMonitor(int32_t monitor, KGSImage** out) = 0;
    // Whether the desktop's mail composer can be started.
    virtual bool IsMailAvailable() = 0;
    // Opens the desktop's mail composer with the recipients (KOSString each; may be null), the
    // subject and body (may be null) and the attachment paths (KOSString each; may be null).
    // `noDialog` is accepted for callers; the composer always shows itself. True when the
    // composer was started.
    virtual bool SendMail(KOSCollection* recipients, const char16_t* subject, const char16_t* body,
                          KOSCollection* attachments, uint8_t noDialog) = 0;
    // Opens a document or folder with the desktop's default program. True when it was started.
    virtual bool OpenDocument(const char16_t* path) = 0;
    // As OpenDocument, waiting until the opener has finished; true when it succeeded.
    virtual bool OpenDocumentEx(const char16_t* path) = 0;
    // Always true.
    virtual bool ShowCursor(uint8_t show) = 0;
    virtual uint8_t IsCursorShown() = 0;
    // The default monitor shared by all processes of the user; the primary monitor when unset.
    virtual int32_t GetDefaultMonitor() = 0;
    // Refuses KWS_MONITOR_VIRTUAL_SCREEN, 0xFFFF0003, KWS_MONITOR_DEFAULT and -1 (false);
    // KWS_MONITOR_PRIMARY resets the default to the primary monitor.
    virtual bool SetDefaultMonitor(int32_t monitor) = 0;
    // Delivers command `id` to the window as a command message: flags KWS_SENDCOMMAND_SEND (its
    // answer), KWS_SENDCOMMAND_POST, KWS_SENDCOMMAND_SEND_OR_POST; flags 0 send nothing (false).
    virtual bool SendCommand(KWSWindow* window, uint16_t id, uint32_t flags) = 0;
    // The notification-area window; false before the service has started.
    virtual bool GetSystemTrayWindow(KWSSystemTrayWindow** out) = 0;
    // Bit 0 set while the key is down, bit 1 when it was pressed since the previous query.
    virtual uint32_t GetAsyncKeyState(uint8_t key) = 0;
    // A client point of the window (rounded to whole pixels) in screen coordinates.
    virtual KOSPOINT ClientToScreen(KWSWindow* window, float x, float y) = 0;
    // The window's font: face name and size in points; either out may be null.
    virtual bool GetWindowFont(KWSWindow* window, KOSString** face, float* pointSize) = 0;
    // The icon of a file as a new image.
    virtual bool GetFileIcon(const char16_t* path, KGSImage** out) = 0;
    // The window system's event caster (display changes are cast on it).
    virtual bool GetEventCaster(KOSEventCasterControl** out) = 0;
};
