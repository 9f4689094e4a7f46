// The launch pad of the staged install on an X display (run under xvfb-run), with the system
// program already running (warm), measured from outside through the X server: from the start of
// `launch` until its window is mapped, its first animation frame on screen (the time reported),
// and the opening animation from that frame to the last width change (`steps_ms`).
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "StagedProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Top-level windows as they map and change size (there is no window manager).
class XWatch {
public:
    XWatch()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c) != 0) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, 12, "_NET_WM_NAME"), nullptr);
        if (atom != nullptr) m_netWmName = atom->atom;
        free(atom);
        xcb_flush(m_c);
        m_ok = true;
    }
    ~XWatch() { xcb_disconnect(m_c); }
    bool Ok() const { return m_ok; }

    std::string Title(xcb_window_t window)
    {
        for (xcb_atom_t property : {m_netWmName, static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (reply == nullptr) continue;
            std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                              static_cast<size_t>(xcb_get_property_value_length(reply)));
            free(reply);
            if (!title.empty()) return title;
        }
        return {};
    }
    // Waits for the mapping of a window titled `title` (its time), then for its width to stop
    // changing for `quietMs` (the time of the last change). False on a time-out.
    bool Watch(const std::string& title, Clock::time_point& mapped, Clock::time_point& settled, int quietMs = 300)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        xcb_window_t window = 0;
        uint16_t width = 0;
        while (Clock::now() < end) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (e == nullptr) {
                if (window != 0 && MsBetween(settled, Clock::now()) > quietMs) return true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const auto now = Clock::now();
            const uint8_t type = e->response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY && window == 0) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                // The pad is an override-redirect window: it places itself.
                if (Title(map->window) == title) {
                    window = map->window;
                    mapped = settled = now;
                }
            } else if (type == XCB_CONFIGURE_NOTIFY && window != 0) {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                if (configure->window == window && configure->width != width) {
                    width = configure->width;
                    settled = now;
                }
            }
            free(e);
        }
        return false;
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    bool m_ok = false;
};

void BM_LaunchFirstFrameWarm(benchmark::State& state)
{
    StagedDesktop desktop("launch-bench", 47400);
    XWatch x;
    if (!desktop.Ok() || !x.Ok()) {
        state.SkipWithError("no desktop or no X display (run under xvfb-run)");
        return;
    }
    auto system = desktop.Start("kavracore");
    // The system program is up once a launch pad started meanwhile shows its window.
    {
        Clock::time_point mapped, settled;
        auto warm = desktop.Start("launch");
        if (!x.Watch("Launch Pad", mapped, settled)) {
            state.SkipWithError("the launch pad did not show");
            return;
        }
    }
    WaitUntil([&] { return !desktop.Runs("launch"); }, 5);
    double steps = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto pad = desktop.Start("launch");
        Clock::time_point mapped, settled;
        if (!x.Watch("Launch Pad", mapped, settled)) {
            state.SkipWithError("the launch pad did not show");
            return;
        }
        state.SetIterationTime(MsBetween(start, mapped) / 1000);
        steps += MsBetween(mapped, settled);
        pad.reset(); // killed
        WaitUntil([&] { return !desktop.Runs("launch"); }, 5);
    }
    state.counters["steps_ms"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchFirstFrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
