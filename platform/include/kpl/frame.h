// The caption and frame the layer draws for top-level tool windows (WS_EX_TOOLWINDOW with
// WS_CAPTION): their hit codes, sizes, colours and the messages of a caption or edge drag.
//
// Such a window gets, outside its client area, a frame (SM_CXFRAME with WS_THICKFRAME, else
// SM_CXFIXEDFRAME, on every side) and below its top edge a caption (SM_CYSMCAPTION) with the
// title and, with WS_SYSMENU, a close box; a menu bar comes below the caption. AdjustWindowRectEx
// counts them. WM_NCHITTEST answers HTCAPTION, HTCLOSE, the sizing edges and corners (HTBORDER
// on a fixed frame). DefWindowProc: a press on the caption sends WM_SYSCOMMAND SC_MOVE |
// HTCAPTION, one on a sizing edge SC_SIZE | WMSZ_x; either runs a loop that follows the pointer
// until the button comes up (Esc puts the window back), sending WM_ENTERSIZEMOVE, WM_MOVING or
// WM_SIZING (whose rectangle the window may change) before each step and WM_EXITSIZEMOVE; a
// release over the close box after a press on it sends WM_SYSCOMMAND SC_CLOSE. A double click on
// the caption comes as WM_NCLBUTTONDBLCLK (HTCAPTION) without CS_DBLCLKS and does nothing more
// by default. WM_NCACTIVATE draws the caption active or inactive.
// A sizing drag keeps within the tracking sizes WM_GETMINMAXINFO gives, and the frame's own size.
// Notes: X11 is asked to leave these windows undecorated (Motif hints). SC_MOVE and SC_SIZE
// follow the pointer only (not the keys of a keyboard move).
#pragma once

#include "kpl/types.h"

namespace kpl {

// WM_NCHITTEST codes of the drawn caption and frame.
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;

// The move and size loop.
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
// WM_SIZING's wParam (and SC_SIZE's low bits): the edge or corner being dragged.
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// GetSystemMetrics: a caption of 20 (SM_CYCAPTION) or 18 (SM_CYSMCAPTION, the one tool windows
// have) with a 14-pixel close box (SM_CXSMSIZE), a fixed frame of 3 and a sizing frame of 4.
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXSMSIZE = 52;
constexpr int SM_CYSMSIZE = 53;

// GetSysColor: the caption's colours and the window borders.
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;

} // namespace kpl
