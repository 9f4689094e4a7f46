// What the pen-road benchmarks share: the pen moves as they reach a device listener, and the
// median and 99th percentile of the times they measured.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kcs/KCSDeviceEvents.h"
#include "kos/KOSEvent.h"

// A device listener's callback that counts pen moves and notes when the last one arrived.
class PenMoveArrivals final : public KOSEventListenerCallback {
public:
    using Clock = std::chrono::steady_clock;
    void OnEvent(KOSEvent* event) override
    {
        if ((event->GetType() & 0xFFFF) != KCS_INPUT_MOVE) return;
        std::lock_guard lock(mutex);
        ++moves;
        at = Clock::now();
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t moves = 0;
    Clock::time_point at;
};

// The benchmark's counters "median_us" and "p99_us" of `micros`.
inline void ReportMedianAndP99(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
