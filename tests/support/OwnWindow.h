// Finding a window of this process by its class. A window lookup sees the top-level windows of
// every process of the user, so a test that looks for a window of a class every program uses (a
// popup menu's) would also find those of the test programs that run beside it.
#pragma once

#include "kpl/process.h"
#include "kpl/window.h"

// The first top-level window of `className` that this process made, or null.
inline kpl::HWND FindOwnWindow(const char16_t* className)
{
    for (kpl::HWND w = kpl::FindWindowEx(nullptr, nullptr, className, nullptr); w != nullptr;
         w = kpl::FindWindowEx(nullptr, w, className, nullptr)) {
        kpl::DWORD process = 0;
        kpl::GetWindowThreadProcessId(w, &process);
        if (process == kpl::GetCurrentProcessId()) return w;
    }
    return nullptr;
}
