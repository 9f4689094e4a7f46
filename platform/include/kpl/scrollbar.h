// Scroll bars: the range, page and position of a window's own bars (WS_HSCROLL, WS_VSCROLL)
// and of the "ScrollBar" control (SB_CTL), and the scroll codes of WM_HSCROLL / WM_VSCROLL.
#pragma once

#include "kpl/export.h"
#include "kpl/window.h"

namespace kpl {

// Which bar: a window's own horizontal or vertical one, or the "ScrollBar" control itself.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

// The low word of WM_HSCROLL / WM_VSCROLL (the high word carries the thumb position for
// SB_THUMBPOSITION and SB_THUMBTRACK; lParam is the control, null for a window's own bar).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// GetScrollInfo of a bar that was never given a range.
constexpr uint32_t ERROR_NO_SCROLLBARS = 1447;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

// SetScrollInfo: sets what fMask names of a bar and answers the (clamped) position. The
// position stays within nMin .. nMax - max(nPage - 1, 0); a page larger than the range is cut to
// it. Notes: SB_CTL forwards to the control as SBM_SETSCROLLINFO; a window's own bar only keeps
// its values (see the notes of SetScrollRange for showing and hiding).
KPL_API int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw);
// GetScrollInfo: what fMask names; SIF_TRACKPOS is the thumb's place while it is dragged, else
// the position. False when the bar has never been given a range.
KPL_API bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// SetScrollPos / GetScrollPos: the position alone; SetScrollPos answers the previous one.
KPL_API int SetScrollPos(HWND hwnd, int bar, int position, bool redraw);
KPL_API int GetScrollPos(HWND hwnd, int bar);
// SetScrollRange / GetScrollRange. Notes: as on Windows, a window's own bar with an empty range
// (minimum equal to maximum) is hidden by clearing its style bit; a non-empty range given with
// SetScrollInfo or SetScrollRange shows it (sets WS_HSCROLL or WS_VSCROLL), unless
// SIF_DISABLENOSCROLL keeps an empty bar shown.
KPL_API bool SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, bool redraw);
KPL_API bool GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum);

// GetScrollBarInfo: a window's own bar (OBJID_HSCROLL, OBJID_VSCROLL) in screen coordinates,
// with the arrow buttons' length and the thumb's place along the bar (from the bar's start).
// rgstate[0] is STATE_SYSTEM_INVISIBLE while the window does not show the bar, and
// STATE_SYSTEM_UNAVAILABLE while it is disabled.
// Notes: OBJID_CLIENT ("ScrollBar" controls) is not supported (ERROR_NOT_SUPPORTED).
constexpr LONG OBJID_HSCROLL = -6;
constexpr LONG OBJID_VSCROLL = -5;
constexpr LONG OBJID_CLIENT = -4;
constexpr DWORD STATE_SYSTEM_UNAVAILABLE = 0x00000001;
constexpr DWORD STATE_SYSTEM_INVISIBLE = 0x00008000;
struct SCROLLBARINFO {
    DWORD cbSize;
    RECT rcScrollBar;
    int dxyLineButton;
    int xyThumbTop;
    int xyThumbBottom;
    int reserved;
    DWORD rgstate[6];
};
KPL_API bool GetScrollBarInfo(HWND hwnd, LONG object, SCROLLBARINFO* info);
// The thickness of a window's own scroll bars (GetSystemMetrics SM_CXVSCROLL / SM_CYHSCROLL).
constexpr int kScrollBarThickness = 17;

} // namespace kpl
