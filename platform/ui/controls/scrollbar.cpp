// Scroll bars: the values, layout and drawing every scroll bar shares, and the "ScrollBar"
// control.
#include <algorithm>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl::ui {

int ScrollModel::MaxPos() const
{
    const int64_t last = static_cast<int64_t>(max) - std::max<int64_t>(static_cast<int64_t>(page) - 1, 0);
    return static_cast<int>(std::max<int64_t>(min, last));
}

int ScrollModel::Apply(const SCROLLINFO& info)
{
    if (info.fMask & SIF_RANGE) {
        min = info.nMin;
        max = std::max(info.nMin, info.nMax);
        given = true;
    }
    if (info.fMask & SIF_PAGE) page = info.nPage;
    // A page longer than the range is cut to it.
    const auto length = static_cast<uint64_t>(static_cast<int64_t>(max) - min + 1);
    if (page > length) page = static_cast<UINT>(length);
    if (info.fMask & SIF_POS) pos = info.nPos;
    pos = std::clamp(pos, min, MaxPos());
    if (!tracking) track = pos;
    return pos;
}

void ScrollModel::Fill(SCROLLINFO* info) const
{
    if (info->fMask & SIF_RANGE) {
        info->nMin = min;
        info->nMax = max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = page;
    if (info->fMask & SIF_POS) info->nPos = pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = tracking ? track : pos;
}

} // namespace kpl::ui

namespace kpl::controls {

namespace {

int Along(const RECT& r, bool vertical) { return vertical ? r.bottom - r.top : r.right - r.left; }
int Across(const RECT& r, bool vertical) { return vertical ? r.right - r.left : r.bottom - r.top; }

RECT Span(const RECT& r, bool vertical, int from, int to)
{
    return vertical ? RECT{r.left, r.top + from, r.right, r.top + to} : RECT{r.left + from, r.top, r.left + to, r.bottom};
}

} // namespace

ScrollGeometry LayOutScrollBar(const RECT& r, bool vertical, const ScrollModel& m)
{
    ScrollGeometry g;
    const int along = Along(r, vertical);
    const int arrow = std::min(Across(r, vertical), along / 2);
    g.up = Span(r, vertical, 0, arrow);
    g.down = Span(r, vertical, along - arrow, along);
    g.trackStart = arrow;
    g.trackLength = std::max(0, along - 2 * arrow);
    const int64_t range = static_cast<int64_t>(m.max) - m.min + 1;
    if (m.page > 0)
        g.thumbLength = static_cast<int>(std::max<int64_t>(8, g.trackLength * static_cast<int64_t>(m.page) / std::max<int64_t>(range, 1)));
    else
        g.thumbLength = Across(r, vertical);
    g.thumbLength = std::min(g.thumbLength, g.trackLength);
    const int shown = m.tracking ? m.track : m.pos;
    const int64_t span = static_cast<int64_t>(m.MaxPos()) - m.min;
    const int room = g.trackLength - g.thumbLength;
    const int offset = span > 0 ? static_cast<int>((static_cast<int64_t>(shown) - m.min) * room / span) : 0;
    g.thumb = Span(r, vertical, g.trackStart + offset, g.trackStart + offset + g.thumbLength);
    return g;
}

ScrollPart ScrollPartAt(const RECT& r, bool vertical, const ScrollModel& m, POINT p)
{
    if (!InRect(r, p)) return ScrollPart::None;
    const ScrollGeometry g = LayOutScrollBar(r, vertical, m);
    if (InRect(g.up, p)) return ScrollPart::LineUp;
    if (InRect(g.down, p)) return ScrollPart::LineDown;
    if (g.trackLength > g.thumbLength && InRect(g.thumb, p)) return ScrollPart::Thumb;
    const int at = vertical ? p.y : p.x;
    const int thumbStart = vertical ? g.thumb.top : g.thumb.left;
    return at < thumbStart ? ScrollPart::PageUp : ScrollPart::PageDown;
}

int ScrollPosAt(const RECT& r, bool vertical, const ScrollModel& m, int offset)
{
    const ScrollGeometry g = LayOutScrollBar(r, vertical, m);
    const int room = g.trackLength - g.thumbLength;
    if (room <= 0) return m.min;
    const int64_t span = static_cast<int64_t>(m.MaxPos()) - m.min;
    const int64_t at = std::clamp(offset, 0, room);
    return static_cast<int>(m.min + (at * span + room / 2) / room);
}

void PaintArrow(Painter& p, const RECT& r, ArrowDirection d, gdiplus::ARGB colour)
{
    const int size = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    const int cx = (r.left + r.right) / 2;
    const int cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < size; ++i) {
        // Row i of the triangle, from its tip.
        const int half = i;
        switch (d) {
        case ArrowDirection::Up: p.Fill({cx - half - 1, cy - size / 2 + i, cx + half, cy - size / 2 + i + 1}, colour); break;
        case ArrowDirection::Down: p.Fill({cx - half - 1, cy + size / 2 - i, cx + half, cy + size / 2 - i + 1}, colour); break;
        case ArrowDirection::Left: p.Fill({cx - size / 2 + i, cy - half - 1, cx - size / 2 + i + 1, cy + half}, colour); break;
        case ArrowDirection::Right: p.Fill({cx + size / 2 - i, cy - half - 1, cx + size / 2 - i + 1, cy + half}, colour); break;
        }
    }
}

void PaintScrollBar(Painter& p, const RECT& r, bool vertical, const ScrollModel& m, bool enabled)
{
    const ScrollGeometry g = LayOutScrollBar(r, vertical, m);
    p.Fill(r, 0xFFE8E8E8u);
    const gdiplus::ARGB face = SysArgb(COLOR_BTNFACE);
    const gdiplus::ARGB light = SysArgb(COLOR_BTNHIGHLIGHT);
    const gdiplus::ARGB dark = SysArgb(COLOR_BTNSHADOW);
    const gdiplus::ARGB arrow = SysArgb(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const RECT& b : {g.up, g.down}) {
        p.Fill(b, face);
        p.Frame(b, light, dark);
    }
    PaintArrow(p, g.up, vertical ? ArrowDirection::Up : ArrowDirection::Left, arrow);
    PaintArrow(p, g.down, vertical ? ArrowDirection::Down : ArrowDirection::Right, arrow);
    if (enabled && g.trackLength > g.thumbLength) {
        p.Fill(g.thumb, face);
        p.Frame(g.thumb, light, dark);
    }
}

namespace {

struct BarState {
    ScrollModel model;
    ScrollPart pressed = ScrollPart::None;
    int grab = 0; // pointer offset inside the thumb while dragging
};

bool Vertical(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & SBS_VERT) != 0; }

void NotifyScroll(HWND hwnd, WORD code, int position)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)),
                reinterpret_cast<LPARAM>(hwnd));
}

void PaintBar(HWND hwnd, HDC dc)
{
    auto* st = StateOf<BarState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    PaintScrollBar(p, ClientRect(hwnd), Vertical(hwnd), st->model, IsWindowEnabled(hwnd));
}

int SetInfo(HWND hwnd, BarState* st, const SCROLLINFO& info, bool redraw)
{
    const int pos = st->model.Apply(info);
    if (redraw) InvalidateRect(hwnd, nullptr, true);
    return pos;
}

} // namespace

// Follows the ScrollBar control (SBS_HORZ, SBS_VERT): its range, page and position, and the
// WM_HSCROLL / WM_VSCROLL codes it sends its parent for arrow, page and thumb clicks and for the
// arrow, page and Home / End keys. As on Windows the control does not move itself: the parent
// sets the position it wants; while the thumb is dragged the thumb follows the pointer.
// Notes: a held button does not repeat; size-box and alignment styles are not supported
// (creation fails with ERROR_NOT_SUPPORTED).
LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<BarState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (static_cast<DWORD>(cs->style) & 0x1E) {
            KPL_CONTROLS_UNSUPPORTED("scroll bar style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        auto* state = new BarState;
        state->model.max = 100; // the range of a new control
        state->model.given = true;
        SetState(hwnd, state);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetState<BarState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintBar(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintBar(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ENABLE:
    case WM_SIZE:
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const POINT p = PointOf(lParam);
        const RECT r = ClientRect(hwnd);
        const bool vertical = Vertical(hwnd);
        st->pressed = ScrollPartAt(r, vertical, st->model, p);
        SetCapture(hwnd);
        switch (st->pressed) {
        case ScrollPart::LineUp: NotifyScroll(hwnd, SB_LINEUP, 0); break;
        case ScrollPart::LineDown: NotifyScroll(hwnd, SB_LINEDOWN, 0); break;
        case ScrollPart::PageUp: NotifyScroll(hwnd, SB_PAGEUP, 0); break;
        case ScrollPart::PageDown: NotifyScroll(hwnd, SB_PAGEDOWN, 0); break;
        case ScrollPart::Thumb: {
            const ScrollGeometry g = LayOutScrollBar(r, vertical, st->model);
            st->grab = vertical ? p.y - g.thumb.top : p.x - g.thumb.left;
            st->model.tracking = true;
            st->model.track = st->model.pos;
            break;
        }
        case ScrollPart::None: break;
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (st->pressed != ScrollPart::Thumb || !st->model.tracking) return 0;
        const POINT p = PointOf(lParam);
        const bool vertical = Vertical(hwnd);
        const ScrollGeometry g = LayOutScrollBar(ClientRect(hwnd), vertical, st->model);
        const int offset = (vertical ? p.y : p.x) - st->grab - g.trackStart;
        const int at = ScrollPosAt(ClientRect(hwnd), vertical, st->model, offset);
        if (at != st->model.track) {
            st->model.track = at;
            InvalidateRect(hwnd, nullptr, true);
            NotifyScroll(hwnd, SB_THUMBTRACK, at);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
        const ScrollPart was = std::exchange(st->pressed, ScrollPart::None);
        if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
        if (was == ScrollPart::None) return 0;
        if (was == ScrollPart::Thumb && st->model.tracking) {
            st->model.tracking = false;
            NotifyScroll(hwnd, SB_THUMBPOSITION, st->model.track);
            InvalidateRect(hwnd, nullptr, true);
        }
        NotifyScroll(hwnd, SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_KEYDOWN: {
        WORD code;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
        }
        NotifyScroll(hwnd, code, 0);
        NotifyScroll(hwnd, SB_ENDSCROLL, 0);
        return 0;
    }
    case SBM_SETPOS: {
        const int previous = st->model.pos;
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
        SetInfo(hwnd, st, info, lParam != 0);
        return previous;
    }
    case SBM_GETPOS:
        return st->model.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        SCROLLINFO info{sizeof info, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
        const int previous = st->model.pos;
        SetInfo(hwnd, st, info, message == SBM_SETRANGEREDRAW);
        return previous;
    }
    case SBM_GETRANGE:
        if (auto* out = reinterpret_cast<int*>(wParam)) *out = st->model.min;
        if (auto* out = reinterpret_cast<int*>(lParam)) *out = st->model.max;
        return 0;
    case SBM_SETSCROLLINFO: {
        const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLINFO)) return 0;
        return SetInfo(hwnd, st, *info, wParam != 0);
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLINFO)) return FALSE;
        st->model.Fill(info);
        return TRUE;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
