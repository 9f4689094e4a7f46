// The "msctls_trackbar32" class: a slider with a thumb on a channel.
#include <algorithm>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl::controls {
namespace {

constexpr int kThumbThickness = 11; // along the channel
constexpr int kMargin = kThumbThickness / 2 + 3;

struct SliderState {
    int min = 0;
    int max = 100;
    int pos = 0;
    int page = 20;
    int line = 1;
    bool dragging = false;
    int grab = 0;
};

bool Vertical(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & TBS_VERT) != 0; }

RECT ChannelRect(HWND hwnd)
{
    const RECT r = ClientRect(hwnd);
    if (Vertical(hwnd)) {
        const int cx = (r.left + r.right) / 2;
        return RECT{cx - 2, r.top + kMargin, cx + 2, r.bottom - kMargin};
    }
    const int cy = (r.top + r.bottom) / 2;
    return RECT{r.left + kMargin, cy - 2, r.right - kMargin, cy + 2};
}

// The thumb's centre along the channel for a position.
int CentreOf(HWND hwnd, const SliderState& st, int pos)
{
    const RECT c = ChannelRect(hwnd);
    const bool vertical = Vertical(hwnd);
    const int start = vertical ? c.top : c.left;
    const int length = std::max(0, static_cast<int>(vertical ? c.bottom - c.top : c.right - c.left));
    const int64_t span = static_cast<int64_t>(st.max) - st.min;
    return start + (span > 0 ? static_cast<int>((static_cast<int64_t>(pos) - st.min) * length / span) : 0);
}

RECT ThumbRect(HWND hwnd, const SliderState& st)
{
    const RECT r = ClientRect(hwnd);
    const int centre = CentreOf(hwnd, st, st.pos);
    if (Vertical(hwnd)) return RECT{r.left + 3, centre - kThumbThickness / 2, r.right - 3, centre + kThumbThickness / 2 + 1};
    return RECT{centre - kThumbThickness / 2, r.top + 3, centre + kThumbThickness / 2 + 1, r.bottom - 3};
}

// The position whose thumb centre lies nearest to `along` pixels.
int PosAt(HWND hwnd, const SliderState& st, int along)
{
    const RECT c = ChannelRect(hwnd);
    const bool vertical = Vertical(hwnd);
    const int start = vertical ? c.top : c.left;
    const int length = vertical ? c.bottom - c.top : c.right - c.left;
    if (length <= 0) return st.min;
    const int64_t span = static_cast<int64_t>(st.max) - st.min;
    const int64_t offset = std::clamp(along - start, 0, length);
    return static_cast<int>(st.min + (offset * span + length / 2) / length);
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, true); }

void SetPos(HWND hwnd, SliderState* st, int pos)
{
    st->pos = std::clamp(pos, st->min, std::max(st->min, st->max));
    Redraw(hwnd);
}

void Notify(HWND hwnd, WORD code, int position = 0)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)),
                reinterpret_cast<LPARAM>(hwnd));
}

// A step the user made: the position moves, then the parent hears the code and the end.
void UserStep(HWND hwnd, SliderState* st, WORD code, int to)
{
    SetPos(hwnd, st, to);
    Notify(hwnd, code);
    Notify(hwnd, TB_ENDTRACK);
}

void PaintSlider(HWND hwnd, HDC dc)
{
    auto* st = StateOf<SliderState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    p.Fill(r, SysArgb(COLOR_BTNFACE));
    const RECT c = ChannelRect(hwnd);
    p.Fill(c, SysArgb(COLOR_WINDOW));
    p.Frame(c, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNHIGHLIGHT));
    const RECT t = ThumbRect(hwnd, *st);
    p.Fill(t, IsWindowEnabled(hwnd) ? SysArgb(COLOR_BTNFACE) : SysArgb(COLOR_BTNSHADOW));
    p.Frame(t, SysArgb(COLOR_BTNHIGHLIGHT), 0xFF404040u);
    if (HasFocus(hwnd)) p.Frame(r, 0x80000000u, 0x80000000u);
}

} // namespace

// Follows the trackbar control: range, position, line and page sizes; the arrow, page, Home and
// End keys and clicks beside the thumb move the position and tell the parent (WM_HSCROLL, or
// WM_VSCROLL with TBS_VERT: TB_LINEUP .. TB_BOTTOM, then TB_ENDTRACK); dragging the thumb sends
// TB_THUMBTRACK with each new position and TB_THUMBPOSITION at the release.
// Notes: no tick marks, tool tips, buddies or selection ranges; a held button does not repeat.
LRESULT TrackBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<SliderState>(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, new SliderState);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        SetState<SliderState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    const bool vertical = Vertical(hwnd);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintSlider(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintSlider(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
        Redraw(hwnd);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: UserStep(hwnd, st, TB_LINEUP, st->pos - st->line); return 0;
        case VK_RIGHT:
        case VK_DOWN: UserStep(hwnd, st, TB_LINEDOWN, st->pos + st->line); return 0;
        case VK_PRIOR: UserStep(hwnd, st, TB_PAGEUP, st->pos - st->page); return 0;
        case VK_NEXT: UserStep(hwnd, st, TB_PAGEDOWN, st->pos + st->page); return 0;
        case VK_HOME: UserStep(hwnd, st, TB_TOP, st->min); return 0;
        case VK_END: UserStep(hwnd, st, TB_BOTTOM, st->max); return 0;
        default: return 0;
        }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        const POINT p = PointOf(lParam);
        const RECT t = ThumbRect(hwnd, *st);
        const int along = vertical ? p.y : p.x;
        if (InRect(t, p)) {
            st->dragging = true;
            st->grab = along - CentreOf(hwnd, *st, st->pos);
            SetCapture(hwnd);
            return 0;
        }
        const bool before = along < (vertical ? t.top : t.left);
        UserStep(hwnd, st, before ? TB_PAGEUP : TB_PAGEDOWN, before ? st->pos - st->page : st->pos + st->page);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!st->dragging) return 0;
        const POINT p = PointOf(lParam);
        const int at = PosAt(hwnd, *st, (vertical ? p.y : p.x) - st->grab);
        if (at != st->pos) {
            SetPos(hwnd, st, at);
            Notify(hwnd, TB_THUMBTRACK, st->pos);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (!st->dragging) return 0;
        st->dragging = false;
        if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
        Notify(hwnd, TB_THUMBPOSITION, st->pos);
        Notify(hwnd, TB_ENDTRACK);
        return 0;
    case TBM_GETPOS:
        return st->pos;
    case TBM_GETRANGEMIN:
        return st->min;
    case TBM_GETRANGEMAX:
        return st->max;
    case TBM_SETPOS:
        st->pos = std::clamp(static_cast<int>(lParam), st->min, std::max(st->min, st->max));
        if (wParam) Redraw(hwnd);
        return 0;
    case TBM_SETRANGE:
        st->min = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        st->max = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        st->pos = std::clamp(st->pos, st->min, std::max(st->min, st->max));
        if (wParam) Redraw(hwnd);
        return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        (message == TBM_SETRANGEMIN ? st->min : st->max) = static_cast<int>(lParam);
        st->pos = std::clamp(st->pos, st->min, std::max(st->min, st->max));
        if (wParam) Redraw(hwnd);
        return 0;
    case TBM_SETPAGESIZE:
        return std::exchange(st->page, static_cast<int>(lParam));
    case TBM_GETPAGESIZE:
        return st->page;
    case TBM_SETLINESIZE:
        return std::exchange(st->line, static_cast<int>(lParam));
    case TBM_GETLINESIZE:
        return st->line;
    case TBM_GETTHUMBRECT:
    case TBM_GETCHANNELRECT:
        if (auto* out = reinterpret_cast<RECT*>(lParam))
            *out = message == TBM_GETTHUMBRECT ? ThumbRect(hwnd, *st) : ChannelRect(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
