// The "msctls_progress32" class, as far as a marquee goes.
#include <algorithm>

#include "controls_internal.h"
#include "kpl/controls.h"

namespace kpl::controls {
namespace {

constexpr UINT_PTR kMarqueeTimer = 1;
constexpr UINT kDefaultInterval = 30;

struct ProgressState {
    bool running = false;
    int offset = 0; // left edge of the block, in pixels from the bar's left edge
};

void PaintProgress(HWND hwnd, HDC dc)
{
    Painter p(dc);
    if (!p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    p.Fill(r, SysArgb(COLOR_BTNFACE));
    p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNHIGHLIGHT));
    ProgressState* state = StateOf<ProgressState>(hwnd);
    if (state == nullptr || !state->running) return;
    const int width = r.right - r.left;
    const int block = std::max(4, width / 5);
    RECT bar{r.left + state->offset - block, r.top + 1, r.left + state->offset, r.bottom - 1};
    bar.left = std::max(bar.left, r.left + 1);
    bar.right = std::min(bar.right, r.right - 1);
    if (bar.right > bar.left) p.Fill(bar, SysArgb(COLOR_HIGHLIGHT));
}

} // namespace

// Follows the progress bar's marquee (PBS_MARQUEE with PBM_SETMARQUEE).
// Notes: ranges and positions (PBM_SETRANGE, PBM_SETPOS, PBM_STEPIT...) are not offered and
// answer 0; PBS_SMOOTH changes nothing, the block is always drawn whole.
LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SetState(hwnd, new ProgressState);
        return 0;
    case WM_NCDESTROY:
        KillTimer(hwnd, kMarqueeTimer);
        delete StateOf<ProgressState>(hwnd);
        SetState<ProgressState>(hwnd, nullptr);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case PBM_SETMARQUEE: {
        ProgressState* state = StateOf<ProgressState>(hwnd);
        if (state == nullptr) return FALSE;
        const bool marquee = (GetWindowLongPtr(hwnd, GWL_STYLE) & PBS_MARQUEE) != 0;
        state->running = wParam != 0 && marquee;
        if (state->running) SetTimer(hwnd, kMarqueeTimer, lParam > 0 ? static_cast<UINT>(lParam) : kDefaultInterval, nullptr);
        else KillTimer(hwnd, kMarqueeTimer);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case WM_TIMER: {
        ProgressState* state = StateOf<ProgressState>(hwnd);
        if (wParam != kMarqueeTimer || state == nullptr || !state->running) return 0;
        const RECT r = ClientRect(hwnd);
        const int width = std::max(1, static_cast<int>(r.right - r.left));
        state->offset = (state->offset + std::max(2, width / 50)) % (width + width / 5);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintProgress(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintProgress(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
