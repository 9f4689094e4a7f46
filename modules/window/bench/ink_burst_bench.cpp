// A stroke of 5,000 pointer moves that come in one burst while the window's thread is busy (all
// injected before it serves one): the time from the window taking the burst to the stroke drawn
// (every move reported to a listener as ink input, then the stroke's polyline drawn 3 pixels wide
// on a 1000 x 1000 bitmap), and the counter points_kept, the moves reported of the 5,000.
// Runs on the headless display with a core loaded from the staged install.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "FramekitHost.h"
#include "HostedBenchmarks.h"
#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kws/KWSWindowEvents.h"

namespace {

constexpr int kMoves = 5000;
FramekitHost* g_host = nullptr;

void Pump()
{
    kpl::MSG msg{};
    while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
        kpl::TranslateMessage(&msg);
        kpl::DispatchMessage(&msg);
    }
}

void Mouse(kpl::DWORD flags, int x, int y)
{
    kpl::INPUT in{};
    in.type = kpl::INPUT_MOUSE;
    in.mi.dx = static_cast<kpl::LONG>(std::lround(x * 65535.0 / 1920));
    in.mi.dy = static_cast<kpl::LONG>(std::lround(y * 65535.0 / 1080));
    in.mi.dwFlags = flags | kpl::MOUSEEVENTF_ABSOLUTE | kpl::MOUSEEVENTF_MOVE;
    kpl::SendInput(1, &in, sizeof(in));
}

// The moves' points as the window reports them.
class Stroke final : public KOSEventListenerCallback {
public:
    std::vector<KOS_POINTF> points;
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventGroupOf(data->code) != KWS_FAMILY_INPUT || KOSEventCodeOf(data->code) != KWS_INPUT_MOUSE_MOVE) return;
        const auto* input = static_cast<const KWS_INPUT_EVENT*>(data);
        points.push_back({input->x, input->y});
    }
};

// The burst's point i: a wave across the window, twelve pixels a period apart in x.
kpl::POINT At(int i)
{
    return {10 + (i * 9) / 50, 500 + static_cast<int>(std::lround(200 * std::sin(i * 2 * 3.14159265 / 60)))};
}

void BM_InkBurstOf5000Moves(benchmark::State& state)
{
    KWSWindow* window = nullptr;
    g_host->Factory()->CreateWindow(u"ink", 0, 0, 1000, 1000, KWS_STYLE_VISIBLE | KWS_STYLE_COLLECT_POINTS, 0, nullptr,
                                    &window);
    Stroke stroke;
    KOSEventListener* listener = nullptr;
    KDKEventFactory->CreateEventListener(&stroke, false, &listener);
    window->AddListener(listener);
    KGSBitmapImage* image = nullptr;
    KGSGraphics* graphics = nullptr;
    KWSModule().graphics->CreateBitmapImage(1000, 1000, nullptr, &image);
    KWSModule().graphics->CreateImageGraphics(image, &graphics);
    Pump();
    size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mouse(0, At(0).x, At(0).y);
        Mouse(kpl::MOUSEEVENTF_LEFTDOWN, At(0).x, At(0).y);
        Pump();
        stroke.points.clear();
        for (int i = 1; i <= kMoves; ++i) Mouse(0, At(i).x, At(i).y);
        state.ResumeTiming();
        Pump();
        graphics->DrawLines(stroke.points.data(), static_cast<uint32_t>(stroke.points.size()), 0xFF000000, 3, 0, 0, 0, 0);
        state.PauseTiming();
        kept = stroke.points.size();
        Mouse(kpl::MOUSEEVENTF_LEFTUP, At(kMoves).x, At(kMoves).y);
        Pump();
        state.ResumeTiming();
    }
    state.counters["points_kept"] = static_cast<double>(kept);
    graphics->Release();
    image->Release();
    window->RemoveListener(listener);
    listener->Release();
    window->Release();
    Pump();
}
BENCHMARK(BM_InkBurstOf5000Moves)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) { return RunHostedBenchmarks(argc, argv, "ink_burst_bench", g_host); }
