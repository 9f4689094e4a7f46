// Helpers of the menu tests: the popup menus showing, and a click at a screen point.
#pragma once

#include <unistd.h>

#include <vector>

#include "kpl/menu.h"
#include "ui_test_util.h"

namespace uitest {

// The visible popup menus of this process, newest first (the search also sees the user's other
// processes).
inline std::vector<kpl::HWND> ShownPopupMenus()
{
    std::vector<kpl::HWND> out;
    for (kpl::HWND h = kpl::FindWindowEx(nullptr, nullptr, kpl::POPUPMENU_CLASS, nullptr); h;
         h = kpl::FindWindowEx(nullptr, h, kpl::POPUPMENU_CLASS, nullptr)) {
        kpl::DWORD process = 0;
        kpl::GetWindowThreadProcessId(h, &process);
        if (process == static_cast<kpl::DWORD>(getpid()) && kpl::IsWindowVisible(h)) out.push_back(h);
    }
    return out;
}

// Moves the pointer to a screen point and clicks the left button there.
inline void ClickScreen(kpl::POINT p)
{
    Mouse(0, p.x, p.y);
    Mouse(kpl::MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(kpl::MOUSEEVENTF_LEFTUP, p.x, p.y);
}

} // namespace uitest
