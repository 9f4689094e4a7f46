// The second pen's road behind a radio hub in the system process: a 129-byte report handed to the
// simulated HID bus, read by the hub protocol, delivered by the hub thread into the pen's hub
// link, decoded by the second pen protocol on the device thread, filtered by the device and
// delivered by the event host to a device listener. Reports the time from the report to the
// listener, with its median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "HubRoad.h"
#include "PenRoadTiming.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PenRoad {
    PenRoad()
    {
        if (!road.Start()) Fail("the core did not start");
        KDKPtr<KHDHub> radioHub = road.RadioHub();
        if (!radioHub.IsValid() || !road.BindPen(radioHub.Get())) Fail("the pen was not bound");
        device = road.PenDevice();
        if (!device.IsValid()) Fail("the pen did not become a device");
        device->GetEventSource(&source);
        road.events->CreateEventListener(&moves, false, &listener);
        road.events->GetEventHost(&host);
        host->AddListener(source.Get(), listener.Get());
        road.PenState(1, 100, 100); // the pen goes down; every report after it is a move
    }
    ~PenRoad()
    {
        host->RemoveListener(source.Get(), listener.Get());
        listener.Release();
        host.Release();
        source.Release();
        device.Release();
        road.Stop();
    }
    static void Fail(const char* what)
    {
        std::fprintf(stderr, "hub pen road: %s\n", what);
        std::exit(1);
    }
    HubRoad road;
    KDKPtr<KCSDevice> device;
    KDKPtr<KOSEventSource> source;
    PenMoveArrivals moves;
    KDKPtr<KOSEventListener> listener;
    KDKPtr<KOSEventHost> host;
};

void BM_HubPenRoad(benchmark::State& state)
{
    static PenRoad pen;
    std::vector<double> micros;
    int16_t x = 100;
    for (auto _ : state) {
        uint64_t before;
        {
            std::lock_guard lock(pen.moves.mutex);
            before = pen.moves.moves;
        }
        x = static_cast<int16_t>(x == 700 ? 100 : x + 1); // inside the pen's 8.5 x 11 inch surface
        const auto sent = Clock::now();
        pen.road.PenState(1, x, 200);
        std::unique_lock lock(pen.moves.mutex);
        if (!pen.moves.changed.wait_for(lock, std::chrono::seconds(5), [&] { return pen.moves.moves > before; })) {
            state.SkipWithError("a report did not reach the listener");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(pen.moves.at - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        lock.unlock();
        // A pen reports every 5 ms; the next report comes after the road is quiet again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ReportMedianAndP99(state, std::move(micros));
}
BENCHMARK(BM_HubPenRoad)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
