// A window's own scroll bars: their values, and showing or hiding them through the window's
// WS_HSCROLL / WS_VSCROLL bits. SB_CTL goes to the "ScrollBar" control's messages.
#include "kpl/scrollbar.h"

#include "kpl/controls.h"
#include "kpl/error.h"
#include "ui_internal.h"

namespace kpl {

using namespace ui;

namespace {

ScrollModel* ModelLocked(Window* w, int bar) { return bar == SB_HORZ ? &w->hScroll : bar == SB_VERT ? &w->vScroll : nullptr; }

bool BadBar(int bar)
{
    if (bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL) return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

} // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw)
{
    if (!info || info->cbSize != sizeof(SCROLLINFO) || BadBar(bar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (bar == SB_CTL)
        return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw ? TRUE : FALSE, reinterpret_cast<LPARAM>(info)));
    int pos;
    bool barChanged = false;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        ScrollModel* m = ModelLocked(w, bar);
        pos = m->Apply(*info);
        if (info->fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
            // A bar with nothing to scroll (an empty range, or a page showing all of it) goes
            // away, or stays disabled with SIF_DISABLENOSCROLL; one with something to scroll shows.
            const int64_t length = static_cast<int64_t>(m->max) - m->min + 1;
            const bool needed = m->given && m->max > m->min && (m->page == 0 || static_cast<int64_t>(m->page) < length);
            const DWORD bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
            const DWORD before = w->style;
            if (needed || (info->fMask & SIF_DISABLENOSCROLL)) w->style |= bit;
            else w->style &= ~bit;
            m->disabled = !needed;
            barChanged = before != w->style;
        }
        w->ncPending = true;
    }
    if (barChanged) RecalcNonClient(hwnd);
    if (redraw || barChanged) InvalidateRect(hwnd, nullptr, false);
    return pos;
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    if (!info || info->cbSize != sizeof(SCROLLINFO) || BadBar(bar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (bar == SB_CTL) return SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) != 0;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const ScrollModel* m = ModelLocked(w, bar);
    if (!m->given) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return false;
    }
    m->Fill(info);
    return true;
}

int SetScrollPos(HWND hwnd, int bar, int position, bool redraw)
{
    const int previous = GetScrollPos(hwnd, bar);
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

bool SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, bool redraw)
{
    SCROLLINFO info{sizeof info, SIF_RANGE, minimum, maximum, 0, 0, 0};
    if (BadBar(bar) || !IsWindow(hwnd)) return false;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return true;
}

bool GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum)
{
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!minimum || !maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const bool ok = GetScrollInfo(hwnd, bar, &info);
    *minimum = ok ? info.nMin : 0;
    *maximum = ok ? info.nMax : 0;
    return ok;
}

} // namespace kpl
