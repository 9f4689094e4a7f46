// Scripted drags over the overlays through the X server (run under
// xvfb-run -s "-screen 0 1920x1080x24"): a second connection fakes each pointer motion with XTest,
// then the overlay's thread runs its message loop until that motion's WM_MOUSEMOVE has been
// handled and nothing is left to do (the window's new shape and the painted strip are then
// flushed), and a round trip to the server ends the step. Each iteration is one step of a
// 1,000-step drag: the spotlight moved and resized, the blind pulled down, each back and forth.
// The time reported is the mean; `max_ms` is the slowest step, which the goal of 16 ms concerns,
// `p99_ms` the 99th percentile and `over_16ms` the number of steps above the goal.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KPTBlindTool.h"
#include "KPTSpotlightTool.h"
#include "kpl/input.h"
#include "kpl/time.h"
#include "kpl/window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSteps = 1000;

// The pointer as the X server sees it, driven from a connection of its own.
class Pointer {
public:
    Pointer()
    {
        int screen = 0;
        m_c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_c)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem == 0) return;
        m_root = it.data->root;
        m_width = it.data->width_in_pixels;
        m_height = it.data->height_in_pixels;
    }
    ~Pointer()
    {
        if (m_c != nullptr) xcb_disconnect(m_c);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    bool Ok() const { return m_root != XCB_NONE; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void MoveTo(int x, int y) { Fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void Button(bool down) { Fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, 0, 0); }
    // Returns once the server has handled every request sent before.
    void RoundTrip() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    void Fake(uint8_t type, uint8_t detail, int x, int y)
    {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    int m_width = 0, m_height = 0;
};

// What the overlay's procedure was handed: the last move's point and the button presses.
kpl::WNDPROC g_previous = nullptr;
kpl::LPARAM g_lastMove = -1;
int g_presses = 0, g_releases = 0;

kpl::LRESULT Watch(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
{
    if (message == kpl::WM_MOUSEMOVE) g_lastMove = lParam;
    if (message == kpl::WM_LBUTTONDOWN) ++g_presses;
    if (message == kpl::WM_LBUTTONUP) ++g_releases;
    return kpl::CallWindowProc(g_previous, hwnd, message, wParam, lParam);
}

void WatchOverlay(kpl::HWND overlay)
{
    g_lastMove = -1;
    g_presses = g_releases = 0;
    g_previous = reinterpret_cast<kpl::WNDPROC>(
        kpl::SetWindowLongPtr(overlay, kpl::GWLP_WNDPROC, reinterpret_cast<kpl::LONG_PTR>(&Watch)));
}

// Runs the thread's messages until `done` holds and none is left; false after 5 s without it.
bool Pump(const std::function<bool()>& done)
{
    const uint64_t end = kpl::GetTickCount64() + 5000;
    for (;;) {
        kpl::MSG msg;
        bool any = false;
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
            any = true;
            kpl::TranslateMessage(&msg);
            kpl::DispatchMessage(&msg);
        }
        if (!any && done()) return true;
        if (kpl::GetTickCount64() >= end) return false;
        if (!any) kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    }
}

kpl::LPARAM PointParam(int x, int y) { return kpl::MAKELPARAM(static_cast<kpl::WORD>(x), static_cast<kpl::WORD>(y)); }

// The step's point on a path of `legs` legs between `from` and `to`, out and back in turn, each
// leg kSteps / legs steps of at least a pixel.
int Along(int i, int legs, int from, int to)
{
    const int length = kSteps / legs;
    const int leg = i / length, k = i % length + 1;
    const double t = static_cast<double>(k) / length;
    return static_cast<int>(std::lround(leg % 2 == 0 ? from + (to - from) * t : to - (to - from) * t));
}

struct Stats {
    std::vector<double> ms;
    void Report(benchmark::State& state)
    {
        if (ms.empty()) return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        state.counters["max_ms"] = sorted.back();
        state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["over_16ms"] = static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16; }));
        state.counters["max_at"] = static_cast<double>(std::max_element(ms.begin(), ms.end()) - ms.begin());
    }
};

// A press at `start`, then kSteps timed moves to `at(i)`, then the release.
template <class Tool>
void Drag(benchmark::State& state, Tool& tool, Pointer& pointer, std::pair<int, int> start,
          const std::function<std::pair<int, int>(int)>& at)
{
    kpl::HWND overlay = tool.Overlay();
    WatchOverlay(overlay);
    pointer.MoveTo(start.first, start.second);
    pointer.RoundTrip();
    if (!Pump([&] { return g_lastMove == PointParam(start.first, start.second); })) {
        state.SkipWithError("the overlay gets no pointer motion");
        return;
    }
    pointer.Button(true);
    if (!Pump([&] { return g_presses == 1 && tool.DragState() != 0; })) {
        state.SkipWithError("the press starts no drag");
        pointer.Button(false);
        return;
    }
    Stats stats;
    int i = 0;
    for (auto _ : state) {
        const auto [x, y] = at(i++ % kSteps);
        const auto begin = Clock::now();
        pointer.MoveTo(x, y);
        const bool handled = Pump([&] { return g_lastMove == PointParam(x, y); });
        pointer.RoundTrip();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!handled) {
            state.SkipWithError(("the motion to " + std::to_string(x) + ", " + std::to_string(y) + " never came").c_str());
            break;
        }
        state.SetIterationTime(seconds);
        stats.ms.push_back(seconds * 1000);
    }
    pointer.Button(false);
    Pump([&] { return g_releases == 1; });
    stats.Report(state);
    state.SetLabel(std::to_string(pointer.Width()) + "x" + std::to_string(pointer.Height()) +
                   (tool.Layered() ? " translucent" : " shaped"));
}

bool Ready(benchmark::State& state, Pointer& pointer)
{
    if (std::getenv("DISPLAY") == nullptr || !pointer.Ok()) {
        state.SkipWithError("no X display");
        return false;
    }
    return true;
}

void BM_SpotlightMoveDrag(benchmark::State& state)
{
    Pointer pointer;
    if (!Ready(state, pointer)) return;
    auto tool = std::make_unique<KPTSpotlightTool>();
    if (!tool->Create()) {
        state.SkipWithError("no overlay");
        return;
    }
    // Pressed on the grey left of the hole; the pointer is confined so that the centre stays on
    // the monitor, which leaves it 950 px to the right.
    const KPTPoint c = tool->Centre();
    const int y = static_cast<int>(c.y);
    const int from = 100, to = from + static_cast<int>(tool->MonitorWidth() - c.x) - 10;
    Drag(state, *tool, pointer, {from, y}, [&](int i) { return std::pair{Along(i, 2, from, to), y}; });
}
BENCHMARK(BM_SpotlightMoveDrag)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpotlightResizeDrag(benchmark::State& state)
{
    Pointer pointer;
    if (!Ready(state, pointer)) return;
    auto tool = std::make_unique<KPTSpotlightTool>();
    if (!tool->Create()) {
        state.SkipWithError("no overlay");
        return;
    }
    // Pressed on the ring right of the centre, then out to a radius of 480 px and back, twice.
    const KPTPoint c = tool->Centre();
    const int cx = static_cast<int>(c.x), y = static_cast<int>(c.y) + 1;
    const int from = cx + static_cast<int>(tool->HalfWidth()) - static_cast<int>(tool->Ring()) / 2;
    Drag(state, *tool, pointer, {from, y}, [&](int i) { return std::pair{Along(i, 4, from, cx + 480), y}; });
}
BENCHMARK(BM_SpotlightResizeDrag)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RevealPullDrag(benchmark::State& state)
{
    Pointer pointer;
    if (!Ready(state, pointer)) return;
    auto tool = std::make_unique<KPTBlindTool>();
    if (!tool->Create()) {
        state.SkipWithError("no overlay");
        return;
    }
    // Pressed near the top, pulled down to 960 px (the blind stops at 90 %) and back.
    const int x = 500, from = 10, to = std::min(960, static_cast<int>(tool->MonitorHeight()) - 10);
    Drag(state, *tool, pointer, {x, from}, [&](int i) { return std::pair{x, Along(i, 2, from, to)}; });
}
BENCHMARK(BM_RevealPullDrag)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
