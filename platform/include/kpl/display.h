// The display behind the window layer, and the controls tests use on the headless display.
//
// Two backends exist: "x11" (each top-level window is an X window; the display comes from
// $DISPLAY) and "headless" (windows live in memory and paint into images; input is injected with
// SendInput). The backend is chosen once, when the layer first needs it: the one selected with
// SelectDisplayBackend, else $KPL_DISPLAY_BACKEND ("headless" or "x11"), else x11 when $DISPLAY
// is set and headless when it is not. An X display that cannot be opened falls back to
// headless.
#pragma once

#include <cstdint>
#include <vector>

#include "kpl/export.h"
#include "kpl/window.h"

struct xcb_connection_t;

namespace kpl {

enum class DisplayBackend { Headless, X11 };

// A connection to the X display `name` (null: $DISPLAY), with its screen number in `screen` when
// that is not null; null when none can be made. An X server may close a connection it has just
// accepted while many clients connect at once (a session's programs starting together): a failed
// connection is tried again, with growing pauses, for up to two seconds. Ended with
// xcb_disconnect.
KPL_API xcb_connection_t* ConnectX11(const char* name, int* screen);

// Selects the backend; false once the layer has started with a backend (it stays).
KPL_API bool SelectDisplayBackend(DisplayBackend backend);
// The backend in use (chosen now when it was not yet).
KPL_API DisplayBackend CurrentDisplayBackend();

// Called once, on the display's own thread, when the connection to the X display is lost (the
// server ended or dropped the program): nothing can be shown or typed any more, so a program
// ends. One handler a process; nullptr removes it. Without one the program runs on unseen.
using DisplayLostHandler = void (*)();
KPL_API void SetDisplayLostHandler(DisplayLostHandler handler);

// ---- Headless display --------------------------------------------------------------------------

// The image a top-level window paints into: 32-bit pixels 0xAARRGGBB (premultiplied), rows of
// `stride` bytes. Borrowed: valid until the window paints, is resized or is destroyed. False for
// other windows. Under X11 this is the back buffer the X window shows.
struct WindowImage {
    int width;
    int height;
    int stride;
    const uint32_t* pixels;
};
KPL_API bool GetWindowImage(HWND hwnd, WindowImage* image);

// The headless monitors: rectangles and work areas, the first one primary. Windows are not moved.
struct HeadlessMonitor {
    RECT monitor;
    RECT work;
};
KPL_API void SetHeadlessMonitors(const std::vector<HeadlessMonitor>& monitors);

// A virtual clock for timers, message times and double clicks: while on, time only moves with
// AdvanceVirtualClock (which wakes every waiting thread). Off returns to the real clock.
KPL_API void SetVirtualClock(bool on);
KPL_API void AdvanceVirtualClock(uint32_t milliseconds);

} // namespace kpl
