// Icons and cursors made from bitmaps (CreateIconIndirect), their bitmaps back (GetIconInfo),
// and the icons a window shows (WM_SETICON).
//
// An icon keeps its own copy of the pixels; the bitmaps given to CreateIconIndirect and those
// GetIconInfo returns belong to the caller. Bitmaps are the drawing layer's 32-bit DIB sections
// (kpl/gdi.h).
#pragma once

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/window.h"

namespace kpl {

struct ICONINFO {
    BOOL fIcon;      // TRUE: an icon; FALSE: a cursor with the hot spot below
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask; // white (non-zero) where the icon is transparent
    HBITMAP hbmColor;
};

// CreateIconIndirect: an icon or cursor from a colour bitmap and a mask. When no colour pixel
// has alpha, the mask decides: white mask pixels are transparent, the others opaque.
// Notes: both bitmaps must be 32-bit DIB sections of the same size (ERROR_INVALID_PARAMETER
// otherwise); monochrome icons (no colour bitmap) are not supported.
KPL_API HICON CreateIconIndirect(const ICONINFO* info);
// GetIconInfo: new colour and mask bitmaps of the icon (the caller deletes them) and its kind
// and hot spot. A system cursor (LoadCursor) has no bitmaps: false, ERROR_NOT_SUPPORTED.
KPL_API bool GetIconInfo(HICON icon, ICONINFO* info);
KPL_API bool DestroyIcon(HICON icon);
KPL_API bool DestroyCursor(HCURSOR cursor);

// WM_SETICON / WM_GETICON: wParam ICON_SMALL or ICON_BIG. DefWindowProc keeps the window's two
// icons (WM_SETICON answers the previous one) and shows the big one, else the small one, as the
// X window's icon.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

} // namespace kpl
