// The "msctls_progress32" class: a bar filled in proportion to a position in a range, or a
// marquee block running along it.
#include <algorithm>
#include <utility>

#include "controls_internal.h"

namespace kpl::controls {
namespace {

constexpr UINT_PTR kMarqueeTimer = 1;
constexpr UINT kDefaultMarqueeInterval = 30;

struct ProgressState {
    int min = 0;
    int max = 100;
    int pos = 0;
    int step = 10;
    bool marquee = false; // a PBS_MARQUEE bar whose marquee runs
    int offset = 0;       // right edge of the marquee block, in pixels from the bar's left edge
};

void PaintMarquee(Painter& p, const RECT& r, const ProgressState& st)
{
    const int width = r.right - r.left;
    const int block = std::max(4, width / 5);
    RECT bar{r.left + st.offset - block, r.top + 1, r.left + st.offset, r.bottom - 1};
    bar.left = std::max(bar.left, r.left + 1);
    bar.right = std::min(bar.right, r.right - 1);
    if (bar.right > bar.left) p.Fill(bar, SysArgb(COLOR_HIGHLIGHT));
}

void PaintProgress(HWND hwnd, HDC dc)
{
    auto* st = StateOf<ProgressState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    p.Fill(r, SysArgb(COLOR_BTNFACE));
    p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNHIGHLIGHT));
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & PBS_MARQUEE) {
        if (st->marquee) PaintMarquee(p, r, *st);
        return;
    }
    const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const int64_t span = static_cast<int64_t>(st->max) - st->min;
    if (span <= 0) return;
    const bool vertical = (GetWindowLongPtr(hwnd, GWL_STYLE) & PBS_VERTICAL) != 0;
    const int64_t length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    const auto filled = static_cast<LONG>((static_cast<int64_t>(st->pos) - st->min) * length / span);
    const RECT bar = vertical ? RECT{inner.left, inner.bottom - filled, inner.right, inner.bottom}
                              : RECT{inner.left, inner.top, inner.left + filled, inner.bottom};
    p.Fill(bar, SysArgb(COLOR_HIGHLIGHT));
}

int SetPos(HWND hwnd, ProgressState* st, int64_t pos)
{
    const int previous = st->pos;
    st->pos = static_cast<int>(std::clamp<int64_t>(pos, st->min, std::max(st->min, st->max)));
    if (st->pos != previous) InvalidateRect(hwnd, nullptr, true);
    return previous;
}

} // namespace

// Follows the progress bar control: a 16-bit or 32-bit range, the position (clamped into it),
// steps, PBS_VERTICAL bars filling from the bottom, and PBS_MARQUEE bars whose block runs while
// PBM_SETMARQUEE has started it.
// Notes: bars are always drawn smooth (PBS_SMOOTH or not); no colours of one's own.
LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<ProgressState>(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, new ProgressState);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        KillTimer(hwnd, kMarqueeTimer);
        SetState<ProgressState>(hwnd, nullptr);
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
        PaintProgress(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintProgress(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SIZE:
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        const LPARAM previous = MAKELPARAM(static_cast<WORD>(st->min), static_cast<WORD>(st->max));
        if (message == PBM_SETRANGE) {
            st->min = LOWORD(static_cast<uintptr_t>(lParam));
            st->max = HIWORD(static_cast<uintptr_t>(lParam));
        } else {
            st->min = static_cast<int>(wParam);
            st->max = static_cast<int>(lParam);
        }
        SetPos(hwnd, st, st->pos);
        InvalidateRect(hwnd, nullptr, true);
        return previous;
    }
    case PBM_GETRANGE:
        if (auto* out = reinterpret_cast<PBRANGE*>(lParam)) *out = PBRANGE{st->min, st->max};
        return wParam ? st->min : st->max;
    case PBM_SETPOS:
        return SetPos(hwnd, st, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return SetPos(hwnd, st, static_cast<int64_t>(st->pos) + static_cast<int>(wParam));
    case PBM_SETSTEP:
        return std::exchange(st->step, static_cast<int>(wParam));
    case PBM_STEPIT: {
        // Past the end the bar starts again from the low end.
        int64_t next = static_cast<int64_t>(st->pos) + st->step;
        if (next > st->max) next = st->min;
        return SetPos(hwnd, st, next);
    }
    case PBM_GETPOS:
        return st->pos;
    case PBM_SETMARQUEE:
        st->marquee = wParam != 0 && (GetWindowLongPtr(hwnd, GWL_STYLE) & PBS_MARQUEE) != 0;
        if (st->marquee) SetTimer(hwnd, kMarqueeTimer, lParam > 0 ? static_cast<UINT>(lParam) : kDefaultMarqueeInterval, nullptr);
        else KillTimer(hwnd, kMarqueeTimer);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case WM_TIMER: {
        if (wParam != kMarqueeTimer || !st->marquee) return 0;
        const RECT r = ClientRect(hwnd);
        const int width = std::max(1, static_cast<int>(r.right - r.left));
        st->offset = (st->offset + std::max(2, width / 50)) % (width + width / 5);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
