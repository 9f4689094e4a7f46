// Carets: one per thread, blinking on a thread timer and drawn by EndPaint.
#include "kpl/caret.h"

#include <memory>

#include "caret_internal.h"
#include "kpl/error.h"
#include "kpl/gdiplus.h"

namespace kpl {
namespace {

struct Caret {
    HWND hwnd = nullptr;
    int width = 0;
    int height = 0;
    POINT pos{};
    int hidden = 1;       // hide count; drawn only at 0
    bool phaseOn = false; // the blink phase
    UINT_PTR timer = 0;
};

thread_local Caret t_caret;
UINT g_blinkTime = 530;

RECT CaretRect(const Caret& c) { return RECT{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height}; }

void InvalidateCaret()
{
    if (!t_caret.hwnd) return;
    const RECT r = CaretRect(t_caret);
    InvalidateRect(t_caret.hwnd, &r, false);
}

void StopBlink()
{
    if (t_caret.timer) KillTimer(nullptr, t_caret.timer);
    t_caret.timer = 0;
}

void BlinkProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (!t_caret.hwnd || t_caret.hidden > 0) return;
    if (!IsWindow(t_caret.hwnd)) {
        // The window went without giving the caret up.
        StopBlink();
        t_caret = Caret{};
        return;
    }
    t_caret.phaseOn = !t_caret.phaseOn;
    InvalidateCaret();
}

// Shows the drawn phase now and starts the blink over.
void RestartBlink()
{
    StopBlink();
    t_caret.phaseOn = true;
    if (t_caret.hidden == 0) t_caret.timer = SetTimer(nullptr, 0, g_blinkTime, BlinkProc);
    InvalidateCaret();
}

} // namespace

namespace internal {
void DrawCaretOver(HWND hwnd, HDC dc)
{
    if (!dc || t_caret.hwnd != hwnd || t_caret.hidden > 0 || !t_caret.phaseOn) return;
    auto g = gdiplus::Graphics::FromHDC(dc);
    if (!g) return;
    const RECT r = CaretRect(t_caret);
    g->FillRectangle(0xFF000000u, {static_cast<float>(r.left), static_cast<float>(r.top),
                                   static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)});
}
} // namespace internal

bool CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height)
{
    if (bitmap) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (t_caret.hwnd) DestroyCaret();
    t_caret.hwnd = hwnd;
    t_caret.width = width > 0 ? width : 1;
    t_caret.height = height > 0 ? height : 16;
    t_caret.pos = POINT{0, 0};
    t_caret.hidden = 1;
    t_caret.phaseOn = false;
    return true;
}

bool DestroyCaret()
{
    if (!t_caret.hwnd) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    StopBlink();
    const bool drawn = t_caret.hidden == 0 && t_caret.phaseOn;
    if (drawn) InvalidateCaret();
    t_caret = Caret{};
    return true;
}

bool ShowCaret(HWND hwnd)
{
    if (!t_caret.hwnd || (hwnd && hwnd != t_caret.hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (t_caret.hidden == 0) return true;
    if (--t_caret.hidden == 0) RestartBlink();
    return true;
}

bool HideCaret(HWND hwnd)
{
    if (!t_caret.hwnd || (hwnd && hwnd != t_caret.hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (t_caret.hidden++ == 0) {
        StopBlink();
        if (t_caret.phaseOn) InvalidateCaret();
        t_caret.phaseOn = false;
    }
    return true;
}

bool SetCaretPos(int x, int y)
{
    if (!t_caret.hwnd) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (t_caret.pos.x == x && t_caret.pos.y == y) return true;
    InvalidateCaret();
    t_caret.pos = POINT{x, y};
    if (t_caret.hidden == 0) RestartBlink();
    return true;
}

bool GetCaretPos(POINT* point)
{
    if (!point || !t_caret.hwnd) {
        SetLastError(point ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return false;
    }
    *point = t_caret.pos;
    return true;
}

UINT GetCaretBlinkTime() { return g_blinkTime; }

bool SetCaretBlinkTime(UINT milliseconds)
{
    if (milliseconds == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    g_blinkTime = milliseconds;
    return true;
}

} // namespace kpl
