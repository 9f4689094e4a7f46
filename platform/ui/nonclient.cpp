// The non-client area: a tool window's drawn caption and frame, a top-level window's menu bar
// strip at the top and a window's own scroll bars (WS_HSCROLL, WS_VSCROLL) outside its client
// rectangle, WM_NCCALCSIZE / WM_NCHITTEST / WM_NCPAINT, the dragging of those bars and the
// move and size loop of a caption or frame drag (WM_SYSCOMMAND SC_MOVE / SC_SIZE).
#include <algorithm>
#include <cstring>
#include <limits>

#include "controls/controls_internal.h"
#include "controls/menu_internal.h"
#include "kpl/error.h"
#include "kpl/frame.h"
#include "kpl/input.h"
#include "kpl/scrollbar.h"
#include "ui_internal.h"

namespace kpl::ui {
namespace {

constexpr int kBar = kScrollBarThickness;
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

constexpr LONG kCorner = 12; // how far along an edge a sizing corner reaches

// The close box in window coordinates, right-aligned in the caption.
RECT CloseBoxRect(const DrawnFrame& f, LONG width)
{
    const LONG top = f.border + (f.caption - kCloseBoxSize) / 2;
    const LONG right = width - f.border - 2;
    return RECT{right - kCloseBoxSize, top, right, top + kCloseBoxSize};
}

// The hit code of a point (window coordinates) on a drawn frame or caption; HTNOWHERE elsewhere.
LRESULT FrameHit(const DrawnFrame& f, LONG width, LONG height, POINT p)
{
    const bool left = p.x < f.border, right = p.x >= width - f.border;
    const bool top = p.y < f.border, bottom = p.y >= height - f.border;
    if (left || right || top || bottom) {
        if (!f.sizing) return HTBORDER;
        // Near a corner, along either edge, the corner sizes both ways.
        const bool nearLeft = p.x < kCorner, nearRight = p.x >= width - kCorner;
        const bool nearTop = p.y < kCorner, nearBottom = p.y >= height - kCorner;
        const bool l = left || (!right && (top || bottom) && nearLeft);
        const bool r = right || (!left && (top || bottom) && nearRight);
        const bool t = top || (!bottom && (left || right) && nearTop);
        const bool b = bottom || (!top && (left || right) && nearBottom);
        if (t) return l ? HTTOPLEFT : r ? HTTOPRIGHT : HTTOP;
        if (b) return l ? HTBOTTOMLEFT : r ? HTBOTTOMRIGHT : HTBOTTOM;
        return l ? HTLEFT : HTRIGHT;
    }
    if (p.y < f.border + f.caption) return f.closeBox && Inside(CloseBoxRect(f, width), p) ? HTCLOSE : HTCAPTION;
    return HTNOWHERE;
}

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

// The close box being pressed (drawn sunken while the pointer is over it), on this thread.
thread_local HWND t_pressedClose = nullptr;

void PaintCaption(controls::Painter& p, HWND hwnd, const DrawnFrame& f, LONG width, LONG height, bool active)
{
    // The frame: a shadow line along the edge, face inside it; only the frame's own pixels (a
    // window may paint a band of its own between the frame and its client area).
    auto ring = [&](LONG inset, LONG thickness, gdiplus::ARGB colour) {
        const LONG a = inset, b = inset + thickness;
        for (const RECT& band : {RECT{a, a, width - a, b}, RECT{a, height - b, width - a, height - a},
                                 RECT{a, b, b, height - b}, RECT{width - b, b, width - a, height - b}})
            if (!IsEmptyRect(band)) p.Fill(band, colour);
    };
    ring(0, 1, controls::SysArgb(COLOR_BTNSHADOW));
    ring(1, f.border - 1, controls::SysArgb(COLOR_BTNFACE));
    const RECT caption{f.border, f.border, width - f.border, f.border + f.caption};
    if (IsEmptyRect(caption)) return;
    p.Fill(caption, controls::SysArgb(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    const gdiplus::ARGB ink = controls::SysArgb(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
    RECT title{caption.left + 4, caption.top, caption.right - 4, caption.bottom};
    if (f.closeBox) {
        const RECT box = CloseBoxRect(f, width);
        title.right = box.left - 2;
        const bool pressed = t_pressedClose == hwnd;
        p.Fill(box, controls::SysArgb(COLOR_BTNFACE));
        p.Frame(box, controls::SysArgb(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT),
                controls::SysArgb(pressed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW));
        // The cross: two diagonals of 2 x 1 steps, 4 pixels in from the box's sides.
        const LONG shift = pressed ? 1 : 0, n = kCloseBoxSize - 8;
        for (LONG i = 0; i < n; ++i) {
            const LONG y = box.top + 4 + i + shift;
            p.Fill(RECT{box.left + 4 + i + shift, y, box.left + 6 + i + shift, y + 1}, controls::SysArgb(COLOR_BTNTEXT));
            p.Fill(RECT{box.right - 6 - i + shift, y, box.right - 4 - i + shift, y + 1}, controls::SysArgb(COLOR_BTNTEXT));
        }
    }
    std::u16string text;
    {
        std::lock_guard lk(S().lock);
        if (const Window* w = FindLocked(hwnd)) text = w->text;
    }
    if (!IsEmptyRect(title)) p.Text(text, title, ink, controls::HAlign::Left, controls::VAlign::Centre, controls::Wrap::No);
}

void PaintNonClient(HWND hwnd)
{
    BarSnapshot bars[2];
    const bool shown[2] = {SnapshotBar(hwnd, false, &bars[0]), SnapshotBar(hwnd, true, &bars[1])};
    LONG menuBar = 0, width = 0, height = 0;
    DrawnFrame frame;
    bool active = false;
    {
        std::lock_guard lk(S().lock);
        if (const Window* w = FindLocked(hwnd)) {
            menuBar = w->menuBar;
            width = Width(w);
            height = Height(w);
            frame = DrawnFrameOf(w->style, w->exStyle);
            active = w->ncActive;
        }
    }
    if (!shown[0] && !shown[1] && !menuBar && !frame.caption) return;
    HDC dc = MakeWholeWindowDC(hwnd);
    if (!dc) return;
    if (frame.caption) {
        controls::Painter p(dc);
        PaintCaption(p, hwnd, frame, width, height, active);
    }
    if (menuBar) controls::PaintMenuBar(hwnd, dc);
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

bool IsPointerMessage(UINT m)
{
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCLBUTTONDBLCLK);
}

enum class LoopEvent { Message, Idle, Released, Quit };

// The next message of a loop that holds the pointer: Released when the left button came up (its
// WM_LBUTTONUP or WM_NCLBUTTONUP, or no message left and the button up), with the pointer's
// screen point in *at; Quit after posting WM_QUIT again; Idle after waiting up to `idleMs` for
// anything to come; else Message, in *msg.
LoopEvent NextLoopMessage(MSG* msg, POINT* at, DWORD idleMs)
{
    if (!PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
            GetCursorPos(at);
            return LoopEvent::Released;
        }
        MsgWaitForMultipleObjects(0, nullptr, false, idleMs, QS_ALLINPUT);
        return LoopEvent::Idle;
    }
    if (msg->message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg->wParam));
        return LoopEvent::Quit;
    }
    if (msg->message == WM_LBUTTONUP || msg->message == WM_NCLBUTTONUP) {
        *at = msg->pt;
        return LoopEvent::Released;
    }
    return LoopEvent::Message;
}

// A press on the close box: drawn pressed while the pointer stays over it; a release there
// sends WM_SYSCOMMAND SC_CLOSE.
void TrackCloseBox(HWND hwnd, POINT screen)
{
    auto boxOnScreen = [&](RECT* out) {
        std::lock_guard lk(S().lock);
        const Window* w = FindLocked(hwnd);
        if (!w) return false;
        const POINT o = WindowOriginLocked(w);
        const RECT b = CloseBoxRect(DrawnFrameOf(w->style, w->exStyle), Width(w));
        *out = RECT{b.left + o.x, b.top + o.y, b.right + o.x, b.bottom + o.y};
        return true;
    };
    auto show = [&](bool pressed) {
        if ((t_pressedClose == hwnd) == pressed) return;
        t_pressedClose = pressed ? hwnd : nullptr;
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
    };
    RECT box{};
    if (!boxOnScreen(&box) || !Inside(box, screen)) return;
    SetCapture(hwnd);
    show(true);
    bool released = false;
    POINT at = screen;
    MSG msg{};
    while (GetCapture() == hwnd) {
        const LoopEvent e = NextLoopMessage(&msg, &at, 50);
        if (e == LoopEvent::Idle) continue;
        if (e != LoopEvent::Message) {
            released = e == LoopEvent::Released;
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
            show(boxOnScreen(&box) && Inside(box, msg.pt));
            continue;
        }
        if (IsPointerMessage(msg.message)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    show(false);
    if (released && boxOnScreen(&box) && Inside(box, at))
        SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}

// WM_SYSCOMMAND SC_MOVE / SC_SIZE from a press on the caption or a sizing edge at `anchor`:
// the window follows the pointer until the button comes up (Esc puts it back), with
// WM_ENTERSIZEMOVE, WM_MOVING / WM_SIZING before each step and WM_EXITSIZEMOVE.
// The pointer is read from the display on every step, so input queued before the loop began
// (a quick drag) still counts.
void MoveSizeLoop(HWND hwnd, WPARAM command, POINT anchor)
{
    const bool moving = (command & 0xFFF0) == SC_MOVE;
    const WPARAM edge = command & 0x000F;
    RECT start{};
    SIZE least{1, 1};
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w || w->parent) return; // top-level windows only: their rectangle is on the screen
        start = w->rect;
        least = SIZE{std::max<LONG>(1, w->nc.left + w->nc.right), std::max<LONG>(1, w->nc.top + w->nc.bottom)};
    }
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    if (!moving && !left && !right && !top && !bottom) return;
    // A size stays within the window's tracking sizes, and never below its frame.
    const LONG huge = std::numeric_limits<LONG>::max() / 4;
    SIZE most{huge, huge};
    if (!moving) {
        MINMAXINFO mmi{};
        mmi.ptMinTrackSize = POINT{least.cx, least.cy};
        mmi.ptMaxTrackSize = POINT{most.cx, most.cy};
        SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        least = SIZE{std::max(least.cx, mmi.ptMinTrackSize.x), std::max(least.cy, mmi.ptMinTrackSize.y)};
        most = SIZE{std::max(least.cx, mmi.ptMaxTrackSize.x), std::max(least.cy, mmi.ptMaxTrackSize.y)};
    }
    RECT now = start;
    auto follow = [&](POINT at) {
        const LONG dx = at.x - anchor.x, dy = at.y - anchor.y;
        RECT want = start;
        if (moving) {
            want = RECT{start.left + dx, start.top + dy, start.right + dx, start.bottom + dy};
        } else {
            if (left) want.left = std::clamp(start.left + dx, start.right - most.cx, start.right - least.cx);
            if (right) want.right = std::clamp(start.right + dx, start.left + least.cx, start.left + most.cx);
            if (top) want.top = std::clamp(start.top + dy, start.bottom - most.cy, start.bottom - least.cy);
            if (bottom) want.bottom = std::clamp(start.bottom + dy, start.top + least.cy, start.top + most.cy);
        }
        SendMessage(hwnd, moving ? WM_MOVING : WM_SIZING, moving ? 0 : edge, reinterpret_cast<LPARAM>(&want));
        if (std::memcmp(&want, &now, sizeof(RECT)) == 0) return;
        now = want;
        SetWindowPos(hwnd, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | (moving ? SWP_NOSIZE : 0));
    };
    SetCapture(hwnd);
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    bool cancelled = false;
    POINT last = anchor;
    MSG msg{};
    while (GetCapture() == hwnd && IsWindow(hwnd)) {
        POINT at{};
        if (GetCursorPos(&at) && (at.x != last.x || at.y != last.y)) {
            last = at;
            follow(at);
        }
        const LoopEvent e = NextLoopMessage(&msg, &at, 20);
        if (e == LoopEvent::Idle) continue;
        if (e == LoopEvent::Released && (at.x != last.x || at.y != last.y)) follow(at);
        if (e != LoopEvent::Message) break;
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE) {
            cancelled = true;
            break;
        }
        if (IsPointerMessage(msg.message) || (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST))
            continue; // the loop has the pointer and the keys
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    if (cancelled && IsWindow(hwnd))
        SetWindowPos(hwnd, nullptr, start.left, start.top, start.right - start.left, start.bottom - start.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsWindow(hwnd)) SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

} // namespace

DrawnFrame DrawnFrameOf(DWORD style, DWORD exStyle)
{
    DrawnFrame f;
    if ((style & WS_CHILD) || !(exStyle & WS_EX_TOOLWINDOW) || (style & WS_CAPTION) != WS_CAPTION) return f;
    f.sizing = (style & WS_THICKFRAME) != 0;
    f.border = f.sizing ? kSizingFrameWidth : kFixedFrameWidth;
    f.caption = kSmallCaptionHeight;
    f.closeBox = (style & WS_SYSMENU) != 0;
    return f;
}

bool RecalcNonClient(HWND hwnd)
{
    RECT window{};
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        window = w->rect;
        w->menuBarNext = 0; // the default WM_NCCALCSIZE sets it again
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
    w->menuBar = w->menuBarNext;
    w->ncPending = nc.left || nc.top || nc.right || nc.bottom;
    if (changed) InvalidateLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return changed;
}

LRESULT NonClientHitLocked(const Window* w, POINT screen)
{
    const POINT o = WindowOriginLocked(w);
    const POINT p{screen.x - o.x, screen.y - o.y};
    if (!Inside(RECT{0, 0, Width(w), Height(w)}, p)) return HTNOWHERE;
    const DrawnFrame f = DrawnFrameOf(w->style, w->exStyle);
    if (f.caption) {
        const LRESULT frame = FrameHit(f, Width(w), Height(w), p);
        if (frame != HTNOWHERE) return frame;
    }
    if (p.y >= f.border + f.caption && p.y < f.border + f.caption + w->menuBar) return HTMENU;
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
        // A drawn frame and caption first, as much of them as the rectangle holds.
        const DrawnFrame f = DrawnFrameOf(style, static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE)));
        r->left = std::min(r->left + f.border, r->right);
        r->right = std::max(r->right - f.border, r->left);
        r->top = std::min(r->top + f.border + f.caption, r->bottom);
        r->bottom = std::max(r->bottom - f.border, r->top);
        controls::MenuBarLayout bar;
        if (!(style & WS_CHILD) && controls::LayOutMenuBar(hwnd, &bar)) {
            // The bar's strip comes first, as much of it as the window's height holds.
            const LONG strip = std::min<LONG>(bar.height, std::max<LONG>(0, r->bottom - r->top));
            r->top += strip;
            std::lock_guard lk(S().lock);
            if (Window* w = FindLocked(hwnd)) w->menuBarNext = strip;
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
        const auto hit = static_cast<LRESULT>(wParam);
        if (hit == HTVSCROLL || hit == HTHSCROLL)
            TrackOwnBar(hwnd, hit == HTVSCROLL, screen);
        else if (hit == HTMENU)
            controls::TrackMenuBarAt(hwnd, screen);
        else if (hit == HTCLOSE)
            TrackCloseBox(hwnd, screen); // a second click there is a click too
        else if (message == WM_NCLBUTTONDBLCLK)
            return 0; // a double click on the caption or frame is the window's to take
        else if (hit == HTCAPTION)
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION), lParam);
        else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT), lParam);
        return 0;
    }
    case WM_NCACTIVATE: {
        bool repaint = false;
        {
            std::lock_guard lk(S().lock);
            if (Window* w = FindLocked(hwnd)) {
                repaint = DrawnFrameOf(w->style, w->exStyle).caption && w->ncActive != (wParam != 0);
                w->ncActive = wParam != 0;
            }
        }
        if (repaint) SendMessage(hwnd, WM_NCPAINT, 1, 0);
        return TRUE;
    }
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) != SC_MOVE && (wParam & 0xFFF0) != SC_SIZE) break;
        // Only a pointer drag moves or sizes (not the keyboard's Move and Size commands).
        if (GetAsyncKeyState(VK_LBUTTON) & 0x8000 || lParam != 0)
            MoveSizeLoop(hwnd, wParam, POINT{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                                             static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))});
        return 0;
    case WM_NCLBUTTONUP:
    case WM_NCMOUSEMOVE:
        return 0;
    default:
        break;
    }
    *handled = false;
    return 0;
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
