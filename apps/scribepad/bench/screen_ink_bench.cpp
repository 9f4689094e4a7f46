// Write-anywhere ink on the X server: each point of a 1,000-point stroke across a 1920 x 1080
// screen added to the ink window's shape and waited for on the server (a round trip), as a
// grabbed motion becomes ink. The counter max_point_ms is the slowest point of the run; the goal
// is no point over 16 ms. Needs an X display (Xvfb -screen 0 1920x1080x24).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "KSAScreenInk.h"

namespace {

void BM_GrabbedMotionToInkShape(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    KSAScreenInk ink;
    if (!ink.Available()) {
        state.SkipWithError("the display lacks XTEST or SHAPE");
        return;
    }
    double slowest = 0;
    for (auto _ : state) {
        ink.BeginStroke(10, 540);
        for (int i = 1; i < 1000; ++i) {
            const int x = 10 + i * 19 / 10;
            const int y = 540 + static_cast<int>(400 * std::sin(i / 60.0));
            const auto start = std::chrono::steady_clock::now();
            ink.AddPoint(x, y);
            ink.Sync();
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ink.Erase();
        ink.Sync();
    }
    state.counters["max_point_ms"] = slowest;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GrabbedMotionToInkShape)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
