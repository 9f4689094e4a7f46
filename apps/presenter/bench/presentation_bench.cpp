// The overlays' drag steps on the X display (run under xvfb-run with a 1920 x 1080 screen): each
// iteration is one pointer step of a drag as the window procedure gets it, from the step until
// the window layer has handed its frame to the display (the window's new shape and the painted
// strip). The time reported is the mean; `max_ms` is the slowest step, which the goal of 16 ms
// concerns. Steps go back and forth over 1,000 positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "KPTBlindTool.h"
#include "KPTSpotlightTool.h"
#include "kpl/window.h"

namespace {

using Clock = std::chrono::steady_clock;


// Paints what the step left invalid (the tools do it themselves; this catches anything left).
void Flush(kpl::HWND window) { kpl::UpdateWindow(window); }

template <class Step>
void RunSteps(benchmark::State& state, kpl::HWND window, Step step)
{
    double slowest = 0;
    int i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        step(i);
        Flush(window);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        i = (i + 1) % 2000;
    }
    state.counters["max_ms"] = slowest;
}

// 0..999 out, 1000..1999 back, on whole pixels as pointer events come.
float Along(int i, float from, float to)
{
    const int k = i < 1000 ? i : 1999 - i;
    return std::round(from + (to - from) * static_cast<float>(k) / 999.0f);
}

void BM_SpotlightMove(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    auto tool = std::make_unique<KPTSpotlightTool>();
    if (!tool->Create()) {
        state.SkipWithError("no overlay");
        return;
    }
    const float y = tool->MonitorHeight() / 2;
    tool->BeginMove(true, {100, y});
    RunSteps(state, tool->Overlay(), [&](int i) { tool->MoveTo({Along(i, 100, 1100), y}); });
    tool->EndDrag();
}
BENCHMARK(BM_SpotlightMove)->Iterations(2000)->Unit(benchmark::kMillisecond);

void BM_SpotlightResize(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    auto tool = std::make_unique<KPTSpotlightTool>();
    if (!tool->Create()) {
        state.SkipWithError("no overlay");
        return;
    }
    const KPTPoint c = tool->Centre();
    const float start = c.x + tool->HalfWidth() - tool->Ring() / 2.0f;
    tool->BeginResize(true, {start, c.y + 1});
    RunSteps(state, tool->Overlay(), [&](int i) { tool->ResizeTo({Along(i, start, c.x + 480), c.y + 1}); });
    tool->EndDrag();
}
BENCHMARK(BM_SpotlightResize)->Iterations(2000)->Unit(benchmark::kMillisecond);

void BM_RevealPull(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    auto tool = std::make_unique<KPTBlindTool>();
    if (!tool->Create()) {
        state.SkipWithError("no overlay");
        return;
    }
    tool->BeginDrag({500, 0});
    RunSteps(state, tool->Overlay(), [&](int i) { tool->DragTo({500, Along(i, 6, 1500)}); });
    tool->EndDrag();
}
BENCHMARK(BM_RevealPull)->Iterations(2000)->Unit(benchmark::kMillisecond);

} // namespace
