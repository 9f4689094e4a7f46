// The X side of picking one window of the desktop: which top-level client lies under the pointer,
// and where a window lies on the screen. Each call takes the connection of its caller's thread.
#pragma once

#include <xcb/xcb.h>

#include <vector>

struct KSAXRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The top-level window under the pointer as the user sees it: the client window holding WM_STATE
// inside the root's child there (a window manager's frame), or that child itself when no window
// manager marks its clients. XCB_NONE over the bare root. Windows in `ignore` (the picker's own
// frame) are looked through: the answer is then `keep`.
xcb_window_t KSAXClientUnderPointer(xcb_connection_t* connection, xcb_window_t root,
                                    const std::vector<xcb_window_t>& ignore, xcb_window_t keep);

// The window's rectangle in root coordinates; with `withFrame` grown by the window manager's
// _NET_FRAME_EXTENTS (left, right, top, bottom) when it sets them. False for a window that is
// gone.
bool KSAXWindowRect(xcb_connection_t* connection, xcb_window_t window, bool withFrame, KSAXRect* out);
