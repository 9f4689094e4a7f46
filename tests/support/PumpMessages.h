// Serving the calling thread's window messages in tests whose windows live on the test's thread.
#pragma once

#include <cstdint>

#include "kpl/time.h"
#include "kpl/window.h"

// Dispatches the thread's messages for about `ms` milliseconds.
inline void PumpWindowMessages(uint32_t ms)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

// Dispatches messages until `check` holds, at most about `ms` milliseconds; the last answer.
template <class Check>
bool PumpWindowMessagesUntil(Check check, uint32_t ms = 5000)
{
    for (uint32_t waited = 0; waited < ms && !check(); waited += 20) PumpWindowMessages(20);
    return check();
}
