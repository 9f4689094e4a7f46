// Visibility, invalidation and the default handling of the remaining messages.
#include <algorithm>

#include "kpl/error.h"
#include "ui_internal.h"

namespace kpl::ui {

void ShowWindowInternal(HWND hwnd, bool show)
{
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w || ((w->style & WS_VISIBLE) != 0) == show) return;
    }
    SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) return;
    if (show) {
        w->style |= WS_VISIBLE;
        w->updatePending = true;
        w->eraseNeeded = true;
        w->update = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        WakeLocked(*w->queue);
    } else {
        w->style &= ~WS_VISIBLE;
    }
    PublishLocked(*w);
}

void WindowGoneLocked(Window*) {}

LRESULT DefWindowProcMore(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_PAINT: {
        std::lock_guard lk(S().lock);
        if (Window* w = FindLocked(hwnd)) w->updatePending = false;
        return 0;
    }
    default: break;
    }
    return 0;
}

} // namespace kpl::ui
