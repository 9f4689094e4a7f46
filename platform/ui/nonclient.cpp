// The non-client area: a top-level window's menu bar strip at the top and a window's own scroll
// bars (WS_HSCROLL, WS_VSCROLL) outside its client rectangle, WM_NCCALCSIZE / WM_NCHITTEST /
// WM_NCPAINT and the dragging of those bars.
#include <algorithm>

#include "controls/controls_internal.h"
#include "controls/menu_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/scrollbar.h"
#include "ui_internal.h"

namespace kpl::ui {
namespace {

constexpr int kBar = kScrollBarThickness;

LONG Width(const Window* w) { return w->rect.right - w->rect.left; }
LONG Height(const Window* w) { return w->rect.bottom - w->rect.top; }

// The bars' rectangles in window coordinates (from the window's top-left corner); empty when
// the window does not show the bar.
RECT BarRectLocked(const Window* w, bool vertical)
{
    const RECT client = ClientRectOf(w);
    if (vertical) {
        if (!(w->style & WS_VSCROLL) || w->nc.right < kBar) return RECT{};
        const LONG left = Width(w) - w->nc.right;
        return RECT{left, w->nc.top, left + kBar, w->nc.top + client.bottom};
    }
    if (!(w->style & WS_HSCROLL) || w->nc.bottom < kBar) return RECT{};
    const LONG top = Height(w) - w->nc.bottom;
    return RECT{w->nc.left, top, w->nc.left + client.right, top + kBar};
}

bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

struct BarSnapshot {
    RECT rect{}; // window coordinates
    ScrollModel model;
    POINT origin{}; // the window's top-left corner on the screen
};

bool SnapshotBar(HWND hwnd, bool vertical, BarSnapshot* out)
{
    std::lock_guard lk(S().lock);
    const Window* w = FindLocked(hwnd);
    if (!w) return false;
    out->rect = BarRectLocked(w, vertical);
    out->model = vertical ? w->vScroll : w->hScroll;
    out->origin = WindowOriginLocked(w);
    return !IsEmptyRect(out->rect);
}

void SetTrack(HWND hwnd, bool vertical, bool tracking, int track)
{
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return;
        ScrollModel& m = vertical ? w->vScroll : w->hScroll;
        m.tracking = tracking;
        m.track = track;
        w->ncPending = true;
    }
    InvalidateRect(hwnd, nullptr, false);
}

void Notify(HWND hwnd, bool vertical, WORD code, int position)
{
    SendMessage(hwnd, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

// A press on a window's own bar: arrows and the track step once; the thumb follows the pointer
// until the button comes up, in a loop of its own like the system's.
void TrackOwnBar(HWND hwnd, bool vertical, POINT screen)
{
    BarSnapshot bar;
    if (!SnapshotBar(hwnd, vertical, &bar) || bar.model.disabled) return;
    const POINT at{screen.x - bar.origin.x, screen.y - bar.origin.y};
    const controls::ScrollPart part = controls::ScrollPartAt(bar.rect, vertical, bar.model, at);
    switch (part) {
    case controls::ScrollPart::LineUp: Notify(hwnd, vertical, SB_LINEUP, 0); break;
    case controls::ScrollPart::LineDown: Notify(hwnd, vertical, SB_LINEDOWN, 0); break;
    case controls::ScrollPart::PageUp: Notify(hwnd, vertical, SB_PAGEUP, 0); break;
    case controls::ScrollPart::PageDown: Notify(hwnd, vertical, SB_PAGEDOWN, 0); break;
    case controls::ScrollPart::Thumb: break;
    case controls::ScrollPart::None: return;
    }
    SetCapture(hwnd);
    int track = bar.model.pos;
    int grab = 0;
    if (part == controls::ScrollPart::Thumb) {
        const controls::ScrollGeometry g = controls::LayOutScrollBar(bar.rect, vertical, bar.model);
        grab = vertical ? at.y - g.thumb.top : at.x - g.thumb.left;
        SetTrack(hwnd, vertical, true, track);
    }
    MSG msg;
    while (GetCapture() == hwnd) {
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A release this loop did not hear (another program took the pointer) ends it too.
            if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) break;
            MsgWaitForMultipleObjects(0, nullptr, false, 50, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
        if ((msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) && part == controls::ScrollPart::Thumb) {
            BarSnapshot now;
            if (!SnapshotBar(hwnd, vertical, &now)) break;
            POINT cursor{};
            GetCursorPos(&cursor);
            const int along = vertical ? cursor.y - now.origin.y - now.rect.top : cursor.x - now.origin.x - now.rect.left;
            const controls::ScrollGeometry g = controls::LayOutScrollBar(now.rect, vertical, now.model);
            const int position = controls::ScrollPosAt(now.rect, vertical, now.model, along - grab - g.trackStart);
            if (position != track) {
                track = position;
                SetTrack(hwnd, vertical, true, track);
                Notify(hwnd, vertical, SB_THUMBTRACK, track);
            }
            continue;
        }
        if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
            (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCLBUTTONDBLCLK))
            continue; // the bar has the pointer
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    if (part == controls::ScrollPart::Thumb) {
        Notify(hwnd, vertical, SB_THUMBPOSITION, track);
        SetTrack(hwnd, vertical, false, track);
    }
    Notify(hwnd, vertical, SB_ENDSCROLL, 0);
}

void PaintNonClient(HWND hwnd)
{
    BarSnapshot bars[2];
    const bool shown[2] = {SnapshotBar(hwnd, false, &bars[0]), SnapshotBar(hwnd, true, &bars[1])};
    LONG menuBar = 0, width = 0;
    {
        std::lock_guard lk(S().lock);
        if (const Window* w = FindLocked(hwnd)) {
            menuBar = w->menuBar;
            width = Width(w);
        }
    }
    if (!shown[0] && !shown[1] && !menuBar) return;
    HDC dc = MakeWholeWindowDC(hwnd);
    if (!dc) return;
    if (menuBar) controls::PaintMenuBar(hwnd, dc, width);
    {
        controls::Painter p(dc);
        for (int i = 0; i < 2; ++i)
            if (shown[i]) controls::PaintScrollBar(p, bars[i].rect, i == 1, bars[i].model, !bars[i].model.disabled);
        if (shown[0] && shown[1])
            p.Fill(RECT{bars[1].rect.left, bars[0].rect.top, bars[1].rect.right, bars[0].rect.bottom},
                   controls::SysArgb(COLOR_BTNFACE));
    }
    ReleaseDC(hwnd, dc);
}

} // namespace

bool RecalcNonClient(HWND hwnd)
{
    RECT window{};
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        window = w->rect;
        w->menuBar = 0; // the default WM_NCCALCSIZE sets it again
    }
    RECT client = window;
    SendMessage(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    const RECT nc{std::max<LONG>(0, client.left - window.left), std::max<LONG>(0, client.top - window.top),
                  std::max<LONG>(0, window.right - client.right), std::max<LONG>(0, window.bottom - client.bottom)};
    const bool changed = nc.left != w->nc.left || nc.top != w->nc.top || nc.right != w->nc.right || nc.bottom != w->nc.bottom;
    w->nc = nc;
    w->ncPending = nc.left || nc.top || nc.right || nc.bottom;
    if (changed) InvalidateLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return changed;
}

LRESULT NonClientHitLocked(const Window* w, POINT screen)
{
    const POINT o = WindowOriginLocked(w);
    const POINT p{screen.x - o.x, screen.y - o.y};
    if (!Inside(RECT{0, 0, Width(w), Height(w)}, p)) return HTNOWHERE;
    if (p.y < w->menuBar) return HTMENU;
    const RECT client = ClientRectOf(w);
    if (Inside(RECT{w->nc.left, w->nc.top, w->nc.left + client.right, w->nc.top + client.bottom}, p)) return HTCLIENT;
    if (Inside(BarRectLocked(w, true), p)) return HTVSCROLL;
    if (Inside(BarRectLocked(w, false), p)) return HTHSCROLL;
    return HTNOWHERE;
}

LRESULT NonClientDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    case WM_NCCALCSIZE: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        controls::MenuBarLayout bar;
        if (!(style & WS_CHILD) && controls::LayOutMenuBar(hwnd, &bar)) {
            // The bar's strip comes first, as much of it as the window's height holds.
            const LONG strip = std::min<LONG>(bar.height, std::max<LONG>(0, r->bottom - r->top));
            r->top += strip;
            std::lock_guard lk(S().lock);
            if (Window* w = FindLocked(hwnd)) w->menuBar = strip;
        }
        // A bar takes its strip only while the window is wider (or taller) than the strip.
        if ((style & WS_VSCROLL) && r->right - r->left > kBar) r->right -= kBar;
        if ((style & WS_HSCROLL) && r->bottom - r->top > kBar) r->bottom -= kBar;
        return 0;
    }
    case WM_NCPAINT:
        PaintNonClient(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        const POINT screen{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                           static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
        if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL))
            TrackOwnBar(hwnd, wParam == static_cast<WPARAM>(HTVSCROLL), screen);
        else if (wParam == static_cast<WPARAM>(HTMENU))
            controls::TrackMenuBarAt(hwnd, screen);
        return 0;
    }
    case WM_NCLBUTTONUP:
    case WM_NCMOUSEMOVE:
        return 0;
    default:
        *handled = false;
        return 0;
    }
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

bool GetScrollBarInfo(HWND hwnd, LONG object, SCROLLBARINFO* info)
{
    if (!info || info->cbSize != sizeof(SCROLLBARINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (object != OBJID_HSCROLL && object != OBJID_VSCROLL) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const bool vertical = object == OBJID_VSCROLL;
    std::lock_guard lk(S().lock);
    const Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const RECT r = BarRectLocked(w, vertical);
    const POINT o = WindowOriginLocked(w);
    const ScrollModel& m = vertical ? w->vScroll : w->hScroll;
    *info = SCROLLBARINFO{};
    info->cbSize = sizeof(SCROLLBARINFO);
    info->rcScrollBar = RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    if (IsEmptyRect(r)) {
        info->rgstate[0] = STATE_SYSTEM_INVISIBLE;
        return true;
    }
    const controls::ScrollGeometry g = controls::LayOutScrollBar(r, vertical, m);
    info->dxyLineButton = g.trackStart;
    info->xyThumbTop = vertical ? g.thumb.top - r.top : g.thumb.left - r.left;
    info->xyThumbBottom = vertical ? g.thumb.bottom - r.top : g.thumb.right - r.left;
    if (m.disabled) info->rgstate[0] = STATE_SYSTEM_UNAVAILABLE;
    return true;
}

} // namespace kpl
