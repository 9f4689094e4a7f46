// What tests that start a real core share: a typed service of the core's root, and a wait for a
// condition with a deadline (the deadline only matters when something hangs).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"

// The root's service `id` as a `T`; null when the root has none.
template <class T>
KDKPtr<T> RootService(KOSRoot* root, const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (root->GetService(&id, &service) && service.IsValid()) service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// Polls `done` every 2 ms until it holds (true) or `seconds` have passed (false).
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
