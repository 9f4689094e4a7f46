// The launch pad of the staged install on an X display (run under xvfb-run), with the system
// program already running (warm), measured from outside through the X server: from the start of
// `launch` until its window is mapped, its first animation frame on screen (the time reported),
// and the opening animation from that frame to the last width change (`steps_ms`); the single
// starts to the mapped window as their median, 99th percentile, worst and mean (`mapped_median_ms`, ...).
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StagedProgram.h"
#include "WaitTimes.h"
#include "XDesk.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Waits for the mapping of a top-level window titled `title` (its time), then for its width to
// stop changing for `quietMs` (the time of the last change). False on a time-out.
bool Watch(XDesk& x, const std::string& title, Clock::time_point& mapped, Clock::time_point& settled, int quietMs = 300)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    xcb_window_t window = 0;
    uint16_t width = 0;
    while (Clock::now() < end) {
        const bool any = x.Pump([&](const xcb_generic_event_t& e) {
            const auto now = Clock::now();
            const uint8_t type = e.response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY && window == 0) {
                const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(e);
                // The pad is an override-redirect window: it places itself.
                if (x.Title(map.window) == title) {
                    window = map.window;
                    mapped = settled = now;
                }
            } else if (type == XCB_CONFIGURE_NOTIFY && window != 0) {
                const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
                if (configure.window == window && configure.width != width) {
                    width = configure.width;
                    settled = now;
                }
            }
        });
        if (!any) {
            if (window != 0 && MsBetween(settled, Clock::now()) > quietMs) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return false;
}

void BM_LaunchFirstFrameWarm(benchmark::State& state)
{
    StagedDesktop desktop("launch-bench", 47400);
    const std::unique_ptr<XDesk> desk = ConnectXDesk();
    if (!desktop.Ok() || !desk) {
        state.SkipWithError("no desktop or no X display (run under xvfb-run)");
        return;
    }
    XDesk& x = *desk;
    auto system = desktop.Start("kavracore");
    // The system program is up once a launch pad started meanwhile shows its window.
    {
        Clock::time_point mapped, settled;
        auto warm = desktop.Start("launch");
        if (!Watch(x, "Launch Pad", mapped, settled)) {
            state.SkipWithError("the launch pad did not show");
            return;
        }
    }
    WaitUntil([&] { return !desktop.Runs("launch"); }, 5);
    double steps = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto pad = desktop.Start("launch");
        Clock::time_point mapped, settled;
        if (!Watch(x, "Launch Pad", mapped, settled)) {
            state.SkipWithError("the launch pad did not show");
            return;
        }
        state.SetIterationTime(MsBetween(start, mapped) / 1000);
        frames.push_back(MsBetween(start, mapped));
        steps += MsBetween(mapped, settled);
        pad.reset(); // killed
        WaitUntil([&] { return !desktop.Runs("launch"); }, 5);
    }
    state.counters["steps_ms"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    ReportWaits(state, "mapped", frames, "_ms");
}
BENCHMARK(BM_LaunchFirstFrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
