// For tests whose thread is the GUI thread (it started the core): serving that thread's queue
// while waiting for what its windows do.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

#include "kpl/window.h"

// Serves the GUI thread's queue until `done` holds (true) or `seconds` have passed (false).
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        kpl::MSG message;
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(1000);
    }
}
