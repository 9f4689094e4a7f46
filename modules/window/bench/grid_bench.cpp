// Grid windows of 10,000 rows: adding the rows (two columns of text each) and sorting them by the
// second column as a title click does; and painting such a grid scrolled halfway down.
// Runs on the headless display with a core loaded from the staged install; the user's folders
// point into a temporary folder while it runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FramekitHost.h"
#include "HostedBenchmarks.h"
#include "KWSGridWindowImpl.h"
#include "kpl/display.h"
#include "kpl/listview.h"

namespace {

constexpr uint16_t kRows = 10000;
constexpr uint16_t kSecond = 7;

FramekitHost* g_host = nullptr;

void Pump()
{
    kpl::MSG msg{};
    while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
        kpl::TranslateMessage(&msg);
        kpl::DispatchMessage(&msg);
    }
}

// A visible grid of `rows` rows in a top-level window; both are released by the caller.
KWSGridWindowImpl* MakeGrid(KWSWindow** top, uint16_t rows)
{
    g_host->Factory()->CreateWindow(u"bench", 0, 0, 800, 600, KWS_STYLE_VISIBLE, 0, nullptr, top);
    KWSGridWindow* grid = nullptr;
    g_host->Factory()->CreateGridWindow(u"grid", 0, 0, 780, 580, KWS_STYLE_VISIBLE, 0, *top, u"Name", 200, &grid);
    grid->AddColumn(kSecond, u"Key", 120);
    grid->AddColumn(8, u"Note", 200);
    uint32_t seed = 12345;
    for (uint16_t i = 0; i < rows; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::u16string name = u"row " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
        const std::u16string key = std::u16string(1, static_cast<char16_t>(u'a' + (seed >> 8) % 26)) +
                                   std::u16string(1, static_cast<char16_t>(u'a' + (seed >> 16) % 26));
        grid->AddItem(i, name.c_str(), nullptr);
        grid->SetCellText(i, kSecond, key.c_str());
        grid->SetCellText(i, 8, u"a note");
    }
    Pump();
    return static_cast<KWSGridWindowImpl*>(grid);
}

void BM_GridAddAndSort(benchmark::State& state)
{
    for (auto _ : state) {
        KWSWindow* top = nullptr;
        KWSGridWindowImpl* grid = MakeGrid(&top, kRows);
        grid->SortByColumn(kSecond);
        state.PauseTiming();
        grid->Release();
        top->Release();
        Pump();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GridAddAndSort)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GridPaintScrolledHalfway(benchmark::State& state)
{
    KWSWindow* top = nullptr;
    KWSGridWindowImpl* grid = MakeGrid(&top, kRows);
    const kpl::HWND native = grid->GetWindowHandle();
    kpl::SendMessage(native, kpl::LVM_ENSUREVISIBLE, kRows / 2, kpl::FALSE);
    const kpl::HWND outer = KWSWindowCoreImpl::FromWindow(top)->GetHandle();
    for (auto _ : state) {
        kpl::InvalidateRect(native, nullptr, true);
        kpl::UpdateWindow(native);
        kpl::UpdateWindow(outer);
    }
    state.counters["top"] = static_cast<double>(kpl::SendMessage(native, kpl::LVM_GETTOPINDEX, 0, 0));
    grid->Release();
    top->Release();
    Pump();
}
BENCHMARK(BM_GridPaintScrolledHalfway)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return RunHostedBenchmarks(argc, argv, "grid_bench", g_host); }
