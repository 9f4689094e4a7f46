// Geometry, visibility, z-order, enabling, coordinate mapping, invalidation and painting, and
// the default handling of the messages they involve.
#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "kpl/error.h"
#include "kpl/frame.h"
#include "kpl/icon.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/surface.h"
#include "kpl/thread.h"
#include "../gfx/pixels.h"
#include "controls/menu_internal.h"
#include "shared_table.h"
#include "caret_internal.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::ui {
namespace {

bool IsDesktop(HWND hwnd) { return IsDesktopHwnd(hwnd); }

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
    return r;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Union(const RECT& a, const RECT& b)
{
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }


// `r` minus `cut` when the result is a rectangle; else `r`.
RECT Subtract(const RECT& r, const RECT& cut)
{
    const RECT overlap = Intersect(r, cut);
    if (Empty(overlap)) return r;
    if (overlap.left <= r.left && overlap.right >= r.right) {
        if (overlap.top <= r.top && overlap.bottom >= r.bottom) return RECT{0, 0, 0, 0};
        if (overlap.top <= r.top) return RECT{r.left, overlap.bottom, r.right, r.bottom};
        if (overlap.bottom >= r.bottom) return RECT{r.left, r.top, r.right, overlap.top};
    } else if (overlap.top <= r.top && overlap.bottom >= r.bottom) {
        if (overlap.left <= r.left) return RECT{overlap.right, r.top, r.right, r.bottom};
        if (overlap.right >= r.right) return RECT{r.left, r.top, overlap.left, r.bottom};
    }
    return r;
}

// The part of a window's client area not cut off by its ancestors, in its client coordinates.
RECT VisibleClientLocked(const Window* w)
{
    RECT visible = ClientRectOf(w);
    POINT origin = ScreenOriginLocked(w);
    for (const Window* p = w->parent; p; p = p->parent) {
        POINT po = ScreenOriginLocked(p);
        visible = Intersect(visible, Offset(ClientRectOf(p), po.x - origin.x, po.y - origin.y));
    }
    return visible;
}

// The drawing state of DCs the window layer made (for WM_ERASEBKGND's default and for
// presenting at EndPaint / ReleaseDC).
struct WindowDC {
    HWND hwnd;
    cairo_surface_t* surface;
    RECT clip; // surface coordinates
};
std::unordered_map<HDC, WindowDC>& WindowDCs()
{
    static auto* map = new std::unordered_map<HDC, WindowDC>;
    return *map;
}

std::vector<Window*>& SiblingsLocked(Window* w) { return w->parent ? w->parent->children : S().topLevel; }

void RaiseOwnedLocked(Window* owner)
{
    auto& list = S().topLevel;
    std::vector<Window*> owned;
    for (Window* x : list)
        if (x->owner == owner) owned.push_back(x);
    if (owned.empty()) return;
    for (Window* x : owned) list.erase(std::remove(list.begin(), list.end(), x), list.end());
    auto pos = std::find(list.begin(), list.end(), owner);
    list.insert(pos, owned.begin(), owned.end());
    for (Window* x : owned) RaiseOwnedLocked(x);
}

// Applies a z-order request; true when the order changed.
bool ReorderLocked(Window* w, HWND after)
{
    auto& list = SiblingsLocked(w);
    const std::vector<Window*> before = list;
    const bool topLevel = w->parent == nullptr;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    auto firstPlain = [&] {
        return topLevel ? std::find_if(list.begin(), list.end(), [](Window* x) { return !InTopMostBandLocked(x); })
                        : list.begin();
    };
    if (after == HWND_TOPMOST) {
        if (topLevel) w->exStyle |= WS_EX_TOPMOST;
        list.insert(list.begin(), w);
    } else if (after == HWND_NOTOPMOST) {
        if (topLevel && (w->exStyle & WS_EX_TOPMOST)) {
            w->exStyle &= ~WS_EX_TOPMOST;
            list.insert(firstPlain(), w);
        } else {
            list = before;
            return false;
        }
    } else if (after == HWND_TOP) {
        list.insert(topLevel && InTopMostBandLocked(w) ? list.begin() : firstPlain(), w);
    } else if (after == HWND_BOTTOM) {
        if (topLevel) w->exStyle &= ~WS_EX_TOPMOST;
        list.push_back(w);
    } else {
        auto it = std::find_if(list.begin(), list.end(), [&](Window* x) { return x->hwnd == after; });
        if (it == list.end()) {
            list = before;
            return false;
        }
        list.insert(it + 1, w);
    }
    if (topLevel && (after == HWND_TOP || after == HWND_TOPMOST)) RaiseOwnedLocked(w);
    return list != before;
}

struct PosResult {
    bool ok = false;
    WINDOWPOS pos{};
};

WPARAM SizeKind(const Window* w)
{
    if (w->style & WS_MINIMIZE) return SIZE_MINIMIZED;
    if (w->style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// SetWindowPos's worker. `forceSize` sends the size even when it did not change (show-state
// changes).
bool SetWindowPosWorker(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags, bool forceSize)
{
    WINDOWPOS wp{hwnd, after, x, y, std::max(cx, 0), std::max(cy, 0), flags};
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    bool activate = false;
    bool hidActive = false;
    const uint32_t self = GetCurrentThreadId();
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        const RECT old = w->rect;
        const bool wasVisible = IsVisibleLocked(w);
        const RECT newRect{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
        const bool moved = newRect.left != old.left || newRect.top != old.top;
        const bool sized = forceSize || newRect.right - newRect.left != old.right - old.left ||
                           newRect.bottom - newRect.top != old.bottom - old.top;
        if (!moved) wp.flags |= SWP_NOMOVE;
        if (!sized) wp.flags |= SWP_NOSIZE;
        w->rect = newRect;
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        if (!(flags & SWP_NOZORDER)) {
            if (!ReorderLocked(w, after)) wp.flags |= SWP_NOZORDER;
        }
        const bool nowVisible = IsVisibleLocked(w);
        if (!w->parent) {
            EnsureSurfaceLocked(w);
            PublishLocked(*w);
        }
        if (!(flags & SWP_NOREDRAW)) {
            if (nowVisible && (moved || sized || !wasVisible))
                InvalidateLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            if (wasVisible && (!nowVisible || moved || sized) && w->parent) {
                RECT uncovered = old;
                InvalidateLocked(w->parent, &uncovered, RDW_INVALIDATE | RDW_ERASE);
            }
        }
        if (!w->parent) TheBackend().Changed(*w);
        activate = !(flags & SWP_NOACTIVATE) && !w->parent && nowVisible && !(w->exStyle & WS_EX_NOACTIVATE) &&
                   w->tid == self;
        hidActive = wasVisible && !nowVisible && w->queue->active == hwnd;
    }
    // A frame that changed the client area's size (a menu bar set or taken away) reports a size.
    if ((!(wp.flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED)) && RecalcNonClient(hwnd)) wp.flags &= ~SWP_NOSIZE;
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (activate) SetActiveWindow(hwnd);
    if (hidActive) ActivateOtherThan(hwnd);
    return true;
}

RECT WorkAreaForLocked(const Window* w)
{
    auto monitors = MonitorsLocked();
    POINT center{(w->rect.left + w->rect.right) / 2, (w->rect.top + w->rect.bottom) / 2};
    for (const HeadlessMonitor& m : monitors)
        if (center.x >= m.monitor.left && center.x < m.monitor.right && center.y >= m.monitor.top &&
            center.y < m.monitor.bottom)
            return m.work;
    return monitors.front().work;
}

void FillSystemColour(HDC dc, int index)
{
    WindowDC target;
    {
        std::lock_guard lk(S().lock);
        auto it = WindowDCs().find(dc);
        if (it == WindowDCs().end()) return;
        target = it->second;
    }
    const COLORREF c = GetSysColor(index);
    cairo_t* cr = cairo_create(target.surface);
    cairo_rectangle(cr, target.clip.left, target.clip.top, target.clip.right - target.clip.left,
                    target.clip.bottom - target.clip.top);
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_destroy(cr);
}

HDC MakeScreenDC();

// A DC on the surface of hwnd's top-level window, recorded so that releasing it presents what
// was drawn. `place(w, top)` gives the DC's origin relative to the top-level window and the
// visible rectangle in the DC's own coordinates.
template <class Place>
HDC MakeSurfaceDC(HWND hwnd, Place place)
{
    cairo_surface_t* surface;
    POINT origin;
    RECT clip;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        Window* top = TopLevelOf(w);
        EnsureSurfaceLocked(top);
        TheBackend().WillDraw(top->surface);
        RECT visible;
        place(w, top, &origin, &visible);
        clip = Offset(visible, origin.x, origin.y);
        surface = top->surface;
        cairo_surface_reference(surface);
    }
    HDC dc = CreateDCForSurface(surface, origin, &clip);
    if (dc) {
        std::lock_guard lk(S().lock);
        WindowDCs()[dc] = WindowDC{hwnd, surface, clip};
    }
    cairo_surface_destroy(surface);
    return dc;
}

// A DC on a window's surface: origin at its client origin, clipped to `clip` (client
// coordinates) within its visible part.
HDC MakeWindowDC(HWND hwnd, const RECT* clipClient)
{
    return MakeSurfaceDC(hwnd, [clipClient](Window* w, Window* top, POINT* origin, RECT* visible) {
        const POINT so = ScreenOriginLocked(w);
        const POINT to = WindowOriginLocked(top);
        *origin = POINT{so.x - to.x, so.y - to.y};
        *visible = VisibleClientLocked(w);
        if (clipClient) *visible = Intersect(*visible, *clipClient);
    });
}

// A DC on a picture of the whole virtual screen, in screen coordinates.
HDC MakeScreenDC()
{
    cairo_surface_t* surface;
    RECT all;
    {
        std::lock_guard lk(S().lock);
        all = RECT{0, 0, 0, 0};
        for (const HeadlessMonitor& m : MonitorsLocked()) all = Union(all, m.monitor);
        surface = TheBackend().CaptureScreen(all);
    }
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HDC dc = CreateDCForSurface(surface, POINT{-all.left, -all.top}, nullptr);
    cairo_surface_destroy(surface);
    return dc;
}

void ReleaseWindowDC(HDC dc)
{
    WindowDC record{};
    bool known = false;
    {
        std::lock_guard lk(S().lock);
        auto it = WindowDCs().find(dc);
        if (it != WindowDCs().end()) {
            record = it->second;
            known = true;
            WindowDCs().erase(it);
        }
    }
    DeleteDC(dc);
    if (!known) return;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(record.hwnd);
    if (!w) return;
    Window* top = TopLevelOf(w);
    if (top->surface == record.surface) {
        cairo_surface_flush(record.surface);
        TheBackend().Present(*top, record.clip);
    }
}

} // namespace

RECT ClientRectOf(const Window* w)
{
    return RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - w->nc.left - w->nc.right),
                std::max<LONG>(0, w->rect.bottom - w->rect.top - w->nc.top - w->nc.bottom)};
}

void HandleResizedRequest(HWND hwnd)
{
    // The strips around the client area are laid out for the new width (a menu bar wraps into
    // more rows when narrower) and drawn again: what the image gained was never drawn.
    RecalcNonClient(hwnd);
    WPARAM kind = SIZE_RESTORED;
    RECT client{};
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w || w->life != Life::Alive) return;
        // A paint comes for them even when the client area is empty.
        if (w->ncPending) InvalidateLocked(w, nullptr, RDW_INTERNALPAINT | RDW_NOCHILDREN);
        kind = SizeKind(w);
        client = ClientRectOf(w);
    }
    SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
}

HDC MakeWholeWindowDC(HWND hwnd)
{
    return MakeSurfaceDC(hwnd, [](Window* w, Window* top, POINT* origin, RECT* visible) {
        const POINT wo = WindowOriginLocked(w);
        const POINT to = WindowOriginLocked(top);
        *origin = POINT{wo.x - to.x, wo.y - to.y};
        *visible = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        if (w->parent) {
            // Cut by what the parent shows of its client area.
            const POINT po = ScreenOriginLocked(w->parent);
            *visible = Intersect(*visible, Offset(VisibleClientLocked(w->parent), po.x - wo.x, po.y - wo.y));
        }
    });
}

POINT ScreenOriginLocked(const Window* w)
{
    POINT p{0, 0};
    for (; w; w = w->parent) {
        p.x += w->rect.left + w->nc.left;
        p.y += w->rect.top + w->nc.top;
    }
    return p;
}

POINT WindowOriginLocked(const Window* w)
{
    const POINT c = ScreenOriginLocked(w);
    return POINT{c.x - w->nc.left, c.y - w->nc.top};
}

Window* TopLevelOf(Window* w)
{
    while (w && w->parent) w = w->parent;
    return w;
}

bool IsVisibleLocked(const Window* w)
{
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool IsEnabledLocked(const Window* w) { return w && !(w->style & WS_DISABLED); }

Window* WindowFromPointLocked(POINT pt)
{
    auto contains = [&](const Window* w) {
        const POINT o = WindowOriginLocked(w);
        return pt.x >= o.x && pt.y >= o.y && pt.x < o.x + (w->rect.right - w->rect.left) &&
               pt.y < o.y + (w->rect.bottom - w->rect.top);
    };
    for (Window* top : S().topLevel) {
        if (top->life == Life::Dead || !(top->style & WS_VISIBLE) || !contains(top)) continue;
        if (top->shaped) {
            // Outside the window's region the point belongs to the windows below.
            const POINT local{pt.x - top->rect.left, pt.y - top->rect.top};
            const bool inside = std::any_of(top->shape.begin(), top->shape.end(), [&](const RECT& r) {
                return local.x >= r.left && local.x < r.right && local.y >= r.top && local.y < r.bottom;
            });
            if (!inside) continue;
        }
        // A child's room below its client is not part of it here.
        auto hits = [&](const Window* c) {
            if (!contains(c)) return false;
            return !c->roomBelowClient || pt.y < WindowOriginLocked(c).y + (c->rect.bottom - c->rect.top) - c->nc.bottom;
        };
        // A disabled window takes the point for its children too (an owner under its modal box,
        // say, takes no click on any of its parts); it gets no input itself.
        Window* hit = top;
        for (bool deeper = IsEnabledLocked(top); deeper;) {
            deeper = false;
            for (Window* c : hit->children) {
                if (c->life != Life::Dead && (c->style & WS_VISIBLE) && IsEnabledLocked(c) && !c->hitTransparent &&
                    hits(c)) {
                    hit = c;
                    deeper = true;
                    break;
                }
            }
        }
        return hit;
    }
    return nullptr;
}

void EnsureSurfaceLocked(Window* top)
{
    const int width = std::max<int>(1, top->rect.right - top->rect.left);
    const int height = std::max<int>(1, top->rect.bottom - top->rect.top);
    if (top->surface && cairo_image_surface_get_width(top->surface) == width &&
        cairo_image_surface_get_height(top->surface) == height)
        return;
    cairo_surface_t* fresh = TheBackend().CreateSurface(*top, width, height);
    if (top->surface) {
        TheBackend().WillDraw(fresh);
        cairo_t* cr = cairo_create(fresh);
        cairo_set_source_surface(cr, top->surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(top->surface);
    }
    top->surface = fresh;
}

void InvalidateLocked(Window* w, const RECT* rect, UINT flags)
{
    if (!w || w->life == Life::Dead) return;
    const RECT area = rect ? Intersect(*rect, ClientRectOf(w)) : ClientRectOf(w);
    if (flags & RDW_INVALIDATE) {
        if (!IsVisibleLocked(w) || w->noRedraw) return;
        if (!Empty(area)) {
            w->update = w->updatePending ? Union(w->update, area) : area;
            w->updatePending = true;
            if (flags & RDW_ERASE) w->eraseNeeded = true;
        }
    }
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
    if (flags & RDW_VALIDATE) {
        if (w->updatePending) {
            w->update = Subtract(w->update, area);
            if (Empty(w->update)) w->updatePending = false;
        }
        if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
    }
    if (flags & RDW_NOERASE) w->eraseNeeded = false;
    const bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    if (children) {
        for (Window* c : w->children) {
            RECT inChild = Offset(area, -c->rect.left, -c->rect.top);
            InvalidateLocked(c, &inChild, flags & ~RDW_INTERNALPAINT);
        }
    }
    if (w->queue && (w->updatePending || w->internalPaint)) WakeLocked(*w->queue);
}

void RaiseLocked(Window* top)
{
    if (ReorderLocked(top, HWND_TOP)) TheBackend().Changed(*top);
}

void ShowWindowInternal(HWND hwnd, bool show)
{
    if (show) {
        ShowWindow(hwnd, SW_SHOW);
        return;
    }
    // Going away: hidden without WM_SHOWWINDOW, as DestroyWindow does.
    if (IsWindowVisible(hwnd))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowGoneLocked(Window* w)
{
    State& s = S();
    if (s.capture == w->hwnd) s.capture = nullptr;
    if (s.foreground == w->hwnd) s.foreground = nullptr;
    if (w->queue) {
        if (w->queue->focus == w->hwnd) w->queue->focus = nullptr;
        if (w->queue->active == w->hwnd) w->queue->active = nullptr;
        if (w->queue->trackLeave == w->hwnd) w->queue->trackLeave = nullptr;
        if (w->queue->trackHover == w->hwnd) w->queue->trackHover = nullptr;
    }
    if (!w->parent) TheBackend().Destroyed(*w);
    if (w->surface) {
        cairo_surface_destroy(w->surface);
        w->surface = nullptr;
    }
}

// Alt went down and no other key since (a lone Alt opens the menu bar when it comes up).
thread_local bool t_altAlone = false;

LRESULT DefWindowProcMore(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    const LRESULT nc = NonClientDefault(hwnd, message, wParam, lParam, &handled);
    if (handled) return nc;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        {
            std::lock_guard lk(S().lock);
            if (Window* w = FindLocked(hwnd)) brush = w->cls->background;
        }
        const auto value = reinterpret_cast<uintptr_t>(brush);
        if (value == 0) return 0;
        if (value <= 31) {
            FillSystemColour(reinterpret_cast<HDC>(wParam), static_cast<int>(value - 1));
            return 1;
        }
        return 0; // a drawing-layer brush: nothing fills with it here
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp) return 0;
        WPARAM kind = SIZE_RESTORED;
        RECT client{0, 0, wp->cx, wp->cy};
        {
            std::lock_guard lk(S().lock);
            if (Window* w = FindLocked(hwnd)) {
                kind = SizeKind(w);
                client = ClientRectOf(w);
            }
        }
        if (!(wp->flags & SWP_NOSIZE))
            SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
        if (!(wp->flags & SWP_NOMOVE))
            SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(wp->x), static_cast<WORD>(wp->y)));
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
        return 0;
    case WM_NCHITTEST: {
        std::lock_guard lk(S().lock);
        const Window* w = FindLocked(hwnd);
        return w ? NonClientHitLocked(w, POINT{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                                               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))})
                 : HTNOWHERE;
    }
    case WM_MOUSEACTIVATE: {
        HWND parent = GetParent(hwnd);
        if (parent && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) {
            LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
        HWND parent = GetParent(hwnd);
        if (parent && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
            HCURSOR cursor = nullptr;
            {
                std::lock_guard lk(S().lock);
                if (Window* w = FindLocked(hwnd)) cursor = w->cls->cursor;
            }
            if (cursor) {
                SetCursor(cursor);
                return TRUE;
            }
        }
        return FALSE;
    }
    case WM_CONTEXTMENU: {
        HWND parent = GetParent(hwnd);
        if (parent && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) SendMessage(parent, message, wParam, lParam);
        return 0;
    }
    case WM_RBUTTONUP: {
        POINT pt{static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam))),
                 static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam)))};
        ClientToScreen(hwnd, &pt);
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                    MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
        return 0;
    }
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
        // Shift+F10 (a system key) and the release of the context-menu key ask for the menu.
        if ((message == WM_SYSKEYDOWN && wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) ||
            (message == WM_KEYUP && wParam == VK_APPS)) {
            SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
        } else if (message == WM_SYSKEYDOWN && wParam == VK_F4 && GetKeyState(VK_MENU) < 0) {
            // Alt+F4 asks the top-level window to close, as the system menu's Close does (a window
            // manager that takes the keys sends its own close request instead).
            t_altAlone = false;
            SendMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (message == WM_SYSKEYDOWN) {
            // F10 opens the menu bar at once; Alt does when it comes up with no key pressed meanwhile.
            t_altAlone = wParam == VK_MENU && !(lParam & (1 << 30));
            if (wParam == VK_F10) SendMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU && std::exchange(t_altAlone, false))
            SendMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCHAR:
        // Alt with a letter: the menu bar item with that mnemonic.
        SendMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_KEYDOWN:
        t_altAlone = false;
        if (wParam == VK_F1) {
            HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), hwnd, 0, {}};
            GetCursorPos(&help.MousePos);
            SendMessage(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        }
        return 0;
    case WM_HELP: {
        HWND up = GetParent(hwnd);
        if (!up) up = GetWindow(hwnd, GW_OWNER);
        if (up) SendMessage(up, WM_HELP, wParam, lParam);
        return 0;
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: {
            bool noClose = false;
            {
                std::lock_guard lk(S().lock);
                if (Window* w = FindLocked(hwnd)) noClose = (w->cls->style & CS_NOCLOSE) != 0;
            }
            // A grayed Close item of the window's system menu refuses the command too, wherever
            // it comes from (the keyboard, the window manager's close button).
            if (!noClose && !controls::IsSystemCloseDisabled(hwnd)) SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        case SC_KEYMENU:
            controls::TrackMenuBarByKey(hwnd, static_cast<char16_t>(lParam));
            return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
        }
    case WM_SETREDRAW: {
        std::lock_guard lk(S().lock);
        if (Window* w = FindLocked(hwnd)) w->noRedraw = wParam == 0;
        return 0;
    }
    case WM_GETMINMAXINFO: return 0;
    case WM_SETICON:
    case WM_GETICON: {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        HICON& slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
        const HICON old = slot;
        if (message == WM_SETICON) {
            slot = reinterpret_cast<HICON>(lParam);
            if (!w->parent) TheBackend().Changed(*w);
        }
        return reinterpret_cast<LRESULT>(old);
    }
    default: break;
    }
    return 0;
}

std::vector<HeadlessMonitor> MonitorsLocked() { return TheBackend().Monitors(); }

cairo_surface_t* Backend::CreateSurface(Window&, int width, int height)
{
    return CreatePixelSurface(CAIRO_FORMAT_ARGB32, width, height);
}

cairo_surface_t* Backend::CaptureScreen(const RECT& area)
{
    // The desktop colour, then the visible top-level windows from the bottom of the z-order up.
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max<LONG>(1, area.right - area.left),
                                                         std::max<LONG>(1, area.bottom - area.top));
    cairo_t* cr = cairo_create(screen);
    const COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    cairo_set_source_rgb(cr, GetRValue(desktop) / 255.0, GetGValue(desktop) / 255.0, GetBValue(desktop) / 255.0);
    cairo_paint(cr);
    const auto& tops = S().topLevel;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* w = *it;
        if (w->life == Life::Dead || !(w->style & WS_VISIBLE) || !w->surface) continue;
        cairo_surface_flush(w->surface);
        cairo_set_source_surface(cr, w->surface, w->rect.left - area.left, w->rect.top - area.top);
        cairo_paint_with_alpha(cr, w->alpha / 255.0);
    }
    cairo_destroy(cr);
    return screen;
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

HWND GetDesktopWindow() { return MakeHwnd(kDesktopSerial); }

bool GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lk(S().lock);
    if (IsDesktop(hwnd)) {
        RECT all{0, 0, 0, 0};
        for (const HeadlessMonitor& m : MonitorsLocked()) all = Union(all, m.monitor);
        *rect = all;
        return true;
    }
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(IsRemote(hwnd) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const POINT o = WindowOriginLocked(w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect)
{
    if (!GetWindowRect(hwnd, rect)) return false;
    std::lock_guard lk(S().lock);
    if (IsDesktop(hwnd)) {
        *rect = RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top};
        return true;
    }
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    *rect = ClientRectOf(w);
    return true;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    constexpr UINT known = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_FRAMECHANGED |
                           SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_NOCOPYBITS | SWP_NOOWNERZORDER |
                           SWP_NOSENDCHANGING | SWP_DEFERERASE | SWP_ASYNCWINDOWPOS;
    if (flags & ~known) {
        KPL_UI_UNSUPPORTED("SetWindowPos flag");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return SetWindowPosWorker(hwnd, insertAfter, x, y, cx, cy, flags, false);
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

bool ShowWindow(HWND hwnd, int command)
{
    bool wasVisible;
    DWORD style;
    RECT rect, normal;
    RECT work;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        style = w->style;
        rect = w->rect;
        normal = (style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
        work = WorkAreaForLocked(w);
    }
    auto setState = [&](DWORD add, const RECT& r) {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return;
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
        w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | add;
        rect = r;
    };
    bool show = true;
    UINT flags = SWP_NOZORDER;
    bool stateChange = false;
    switch (command) {
    case SW_HIDE: show = false; flags |= SWP_NOACTIVATE; break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            setState(0, normal);
            stateChange = true;
        }
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        if (!(style & WS_MINIMIZE)) {
            setState(WS_MINIMIZE, normal);
            stateChange = true;
        }
        flags |= SWP_NOACTIVATE;
        break;
    case SW_SHOWMAXIMIZED:
        if (!(style & WS_MAXIMIZE)) {
            MINMAXINFO mmi{};
            mmi.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
            mmi.ptMaxPosition = POINT{work.left, work.top};
            mmi.ptMaxTrackSize = mmi.ptMaxSize;
            SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
            setState(WS_MAXIMIZE, RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                                       mmi.ptMaxPosition.y + mmi.ptMaxSize.y});
            stateChange = true;
        }
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: flags |= SWP_NOACTIVATE; break;
    case SW_SHOW: break;
    default:
        KPL_UI_UNSUPPORTED("ShowWindow command");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (show == wasVisible && !stateChange) {
        if (show && !(flags & SWP_NOACTIVATE) && !(style & WS_CHILD)) SetActiveWindow(hwnd);
        return wasVisible;
    }
    if (show != wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    if (!stateChange) flags |= SWP_NOMOVE | SWP_NOSIZE;
    if (style & WS_CHILD) flags |= SWP_NOACTIVATE;
    SetWindowPosWorker(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, flags,
                       stateChange);
    if (stateChange && (command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE || command == SW_SHOWMINIMIZED)) {
        bool wasActive;
        {
            std::lock_guard lk(S().lock);
            Window* w = FindLocked(hwnd);
            wasActive = w && w->queue->active == hwnd;
        }
        if (wasActive) ActivateOtherThan(hwnd);
    }
    return wasVisible;
}

bool IsIconic(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }
bool IsZoomed(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0; }

bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                         : (w->style & WS_VISIBLE)  ? SW_SHOWNORMAL
                                                    : SW_HIDE;
    placement->ptMinPosition = POINT{0, 0};
    placement->ptMaxPosition = POINT{0, 0};
    placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return true;
}

bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    bool restored;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        restored = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
        w->normalRect = placement->rcNormalPosition;
    }
    const RECT& r = placement->rcNormalPosition;
    if (restored)
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return true;
}

bool BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HWND GetWindow(HWND hwnd, UINT command)
{
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto& siblings = SiblingsLocked(w);
    auto it = std::find(siblings.begin(), siblings.end(), w);
    switch (command) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front()->hwnd;
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back()->hwnd;
    case GW_HWNDNEXT: return (it != siblings.end() && it + 1 != siblings.end()) ? (*(it + 1))->hwnd : nullptr;
    case GW_HWNDPREV: return (it != siblings.end() && it != siblings.begin()) ? (*(it - 1))->hwnd : nullptr;
    case GW_OWNER: return w->owner ? w->owner->hwnd : nullptr;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front()->hwnd;
    default:
        KPL_UI_UNSUPPORTED("GetWindow command");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd)
{
    if (!hwnd) {
        std::lock_guard lk(S().lock);
        return S().topLevel.empty() ? nullptr : S().topLevel.front()->hwnd;
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    if (IsDesktop(hwnd)) return flags == GA_PARENT ? nullptr : hwnd;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    switch (flags) {
    case GA_PARENT: return w->parent ? w->parent->hwnd : GetDesktopWindow();
    case GA_ROOT: return TopLevelOf(w)->hwnd;
    case GA_ROOTOWNER: {
        Window* r = TopLevelOf(w);
        while (r->owner) r = TopLevelOf(r->owner);
        return r->hwnd;
    }
    default:
        KPL_UI_UNSUPPORTED("GetAncestor flag");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

bool IsChild(HWND parent, HWND child)
{
    std::lock_guard lk(S().lock);
    Window* p = FindLocked(parent);
    Window* c = FindLocked(child);
    if (!p || !c) return false;
    for (Window* x = c->parent; x; x = x->parent)
        if (x == p) return true;
    return false;
}

namespace {

// A window moved out of a tree that is being destroyed lives on with its descendants: marked
// alive at once, so that a DestroyWindow before the tree's destruction reaches it is not
// taken for one already under way.
void ReviveMovedOutLocked(Window* w)
{
    if (w->life == Life::Destroying) w->life = Life::Alive;
    for (Window* c : w->children) ReviveMovedOutLocked(c);
}

} // namespace

HWND SetParent(HWND child, HWND newParent)
{
    if (IsDesktop(newParent)) newParent = nullptr;
    HWND old = nullptr;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(child);
        Window* p = newParent ? FindLocked(newParent) : nullptr;
        if (!w || (newParent && !p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        for (Window* x = p; x; x = x->parent)
            if (x == w) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        if (p && p->queue != w->queue) {
            KPL_UI_UNSUPPORTED("SetParent to a window of another thread");
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        old = w->parent ? w->parent->hwnd : GetDesktopWindow();
        const bool wasTop = w->parent == nullptr;
        if (w->parent) {
            auto& list = w->parent->children;
            list.erase(std::remove(list.begin(), list.end(), w), list.end());
            InvalidateLocked(w->parent, &w->rect, RDW_INVALIDATE | RDW_ERASE);
        } else {
            S().topLevel.erase(std::remove(S().topLevel.begin(), S().topLevel.end(), w), S().topLevel.end());
        }
        w->parent = p;
        if (w->life == Life::Destroying && (!p || p->life != Life::Destroying)) ReviveMovedOutLocked(w);
        if (p) {
            p->children.insert(p->children.begin(), w);
            if (wasTop) {
                TheBackend().Destroyed(*w);
                if (w->surface) {
                    cairo_surface_destroy(w->surface);
                    w->surface = nullptr;
                }
                DirectoryRemove(reinterpret_cast<uintptr_t>(w->hwnd));
            }
        } else {
            InsertTopLevelLocked(w);
            EnsureSurfaceLocked(w);
            TheBackend().Created(*w);
            PublishLocked(*w);
        }
        InvalidateLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    return old;
}

bool EnableWindow(HWND hwnd, bool enable)
{
    bool wasDisabled;
    bool dropFocus = false;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            Window* f = FindLocked(w->queue->focus);
            for (Window* x = f; x; x = x->parent)
                if (x == w) dropFocus = true;
            if (S().capture == hwnd) S().capture = nullptr;
        }
        PublishLocked(*w);
    }
    if (dropFocus) SetFocus(nullptr);
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd)
{
    if (IsDesktop(hwnd)) return true;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    return w && IsEnabledLocked(w);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a{0, 0}, b{0, 0};
    {
        std::lock_guard lk(S().lock);
        if (from && !IsDesktop(from)) {
            Window* w = FindLocked(from);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            a = ScreenOriginLocked(w);
        }
        if (to && !IsDesktop(to)) {
            Window* w = FindLocked(to);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            b = ScreenOriginLocked(w);
        }
    }
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

bool ClientToScreen(HWND hwnd, POINT* point)
{
    if (!point || !IsWindow(hwnd)) return false;
    MapWindowPoints(hwnd, nullptr, point, 1);
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point)
{
    if (!point || !IsWindow(hwnd)) return false;
    MapWindowPoints(nullptr, hwnd, point, 1);
    return true;
}

HWND WindowFromPoint(POINT point)
{
    std::lock_guard lk(S().lock);
    Window* w = WindowFromPointLocked(point);
    return w ? w->hwnd : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    std::lock_guard lk(S().lock);
    Window* p = FindLocked(parent);
    if (!p) return nullptr;
    if (point.x < 0 || point.y < 0 || point.x >= p->rect.right - p->rect.left || point.y >= p->rect.bottom - p->rect.top)
        return nullptr;
    for (Window* c : p->children)
        if (point.x >= c->rect.left && point.x < c->rect.right && point.y >= c->rect.top && point.y < c->rect.bottom)
            return c->hwnd;
    return parent;
}

HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags)
{
    if (flags & CWP_SKIPTRANSPARENT) {
        KPL_UI_UNSUPPORTED("ChildWindowFromPointEx CWP_SKIPTRANSPARENT");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::lock_guard lk(S().lock);
    Window* p = FindLocked(parent);
    if (!p) return nullptr;
    if (point.x < 0 || point.y < 0 || point.x >= p->rect.right - p->rect.left || point.y >= p->rect.bottom - p->rect.top)
        return nullptr;
    for (Window* c : p->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
        if (point.x >= c->rect.left && point.x < c->rect.right && point.y >= c->rect.top && point.y < c->rect.bottom)
            return c->hwnd;
    }
    return parent;
}

bool AdjustWindowRectEx(RECT* rect, DWORD style, bool menu, DWORD exStyle)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DrawnFrame f = DrawnFrameOf(style, exStyle);
    rect->left -= f.border;
    rect->right += f.border;
    rect->top -= f.border + f.caption;
    rect->bottom += f.border;
    if (menu && !(style & WS_CHILD)) rect->top -= controls::kMenuBarHeight;
    return true;
}

bool RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    if (region || (flags & RDW_ERASENOW)) {
        KPL_UI_UNSUPPORTED("RedrawWindow with a region or RDW_ERASENOW");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::vector<HWND> updateNow;
    {
        std::lock_guard lk(S().lock);
        std::vector<Window*> targets;
        if (!hwnd || IsDesktop(hwnd)) {
            targets = S().topLevel;
        } else {
            Window* w = FindLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
            targets.push_back(w);
        }
        for (Window* w : targets) {
            InvalidateLocked(w, rect, flags);
            if (flags & RDW_UPDATENOW) {
                std::vector<Window*> stack{w};
                while (!stack.empty()) {
                    Window* x = stack.back();
                    stack.pop_back();
                    updateNow.push_back(x->hwnd);
                    if (flags & RDW_ALLCHILDREN)
                        for (auto c = x->children.rbegin(); c != x->children.rend(); ++c) stack.push_back(*c);
                }
            }
        }
    }
    for (HWND h : updateNow) UpdateWindow(h);
    return true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase)
{
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

bool ValidateRect(HWND hwnd, const RECT* rect)
{
    return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

bool UpdateWindow(HWND hwnd)
{
    bool pending;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (w->updatePending && !IsVisibleLocked(w)) w->updatePending = w->eraseNeeded = false; // as the queue
        pending = w->updatePending || w->internalPaint;
    }
    if (pending) SendMessage(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase)
{
    bool pending;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        pending = w->updatePending;
        if (rect) *rect = pending ? w->update : RECT{0, 0, 0, 0};
    }
    if (pending && erase) {
        HDC dc = GetDC(hwnd);
        if (dc) {
            SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
        }
    }
    return pending;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT area;
    bool erase;
    bool frame = false;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        frame = std::exchange(w->ncPending, false);
        area = w->updatePending ? w->update : RECT{0, 0, 0, 0};
        erase = w->eraseNeeded;
        w->updatePending = false;
        w->internalPaint = false;
        w->eraseNeeded = false;
        if ((w->style & WS_CLIPCHILDREN) && !Empty(area)) {
            for (Window* c : w->children) {
                RECT inChild = Offset(area, -c->rect.left - c->nc.left, -c->rect.top - c->nc.top);
                InvalidateLocked(c, &inChild, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            }
        }
    }
    if (frame) SendMessage(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = MakeWindowDC(hwnd, &area);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = area;
    paint->fErase = FALSE;
    if (dc && erase) paint->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint && paint->hdc) {
        internal::DrawCaretOver(hwnd, paint->hdc);
        ReleaseWindowDC(paint->hdc);
    }
    return true;
}

HDC GetWindowDC(HWND hwnd)
{
    if (!hwnd || IsDesktop(hwnd)) return MakeScreenDC();
    return MakeWholeWindowDC(hwnd);
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd || IsDesktop(hwnd)) return MakeScreenDC();
    return MakeWindowDC(hwnd, nullptr);
}

int ReleaseDC(HWND, HDC dc)
{
    if (!dc) return 0;
    ReleaseWindowDC(dc);
    return 1;
}

DWORD GetSysColor(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case 7: return RGB(0, 0, 0); // menu text
    case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(67, 78, 84);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    case COLOR_MENUHILIGHT: return RGB(51, 153, 255);
    case COLOR_MENUBAR: return RGB(240, 240, 240);
    default: return 0;
    }
}

} // namespace kpl
