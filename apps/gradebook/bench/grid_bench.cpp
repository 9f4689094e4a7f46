// The gradebook grid with a class-sized table on the headless display: 900 rows x 24 columns
// (a name column and 23 score columns reading "7.0/9.0 (77.8%)"), sorted by the name column and
// by a score column (each sort followed by a paint, as a press on a sort area does), a full
// paint, and a relayout.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "HeadlessTestCore.h"
#include "PumpMessages.h"
#include "KSAGridWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint16_t kRows = 900, kColumns = 24;

// The percentage of a score text "earned/possible (p%)"; -1 for "--" and absent cells.
double Percentage(const std::u16string* text)
{
    if (text == nullptr) return -1;
    const size_t open = text->find(u'(');
    if (open == std::u16string::npos) return -1;
    std::string digits;
    for (size_t i = open + 1; i < text->size() && ((*text)[i] == u'.' || ((*text)[i] >= u'0' && (*text)[i] <= u'9')); ++i)
        digits.push_back(static_cast<char>((*text)[i]));
    return digits.empty() ? -1 : std::strtod(digits.c_str(), nullptr);
}

class BenchCallback final : public KSAGridCallback {
public:
    void OnColumnHeaderDoubleClick(KWSWindow*, uint16_t) override {}
    void OnRowHeaderDoubleClick(KWSWindow*, uint16_t) override {}
    void OnColumnSelected(KWSWindow*, uint16_t) override {}
    void OnRowSelected(KWSWindow*, uint16_t) override {}
    void OnSelectionCleared(KWSWindow*) override {}
    void OnCellClicked(KWSWindow*, uint16_t, uint16_t) override {}
    bool GetCellEditText(KWSWindow*, uint16_t, uint16_t, std::u16string*) override { return false; }
    void OnCellEdited(KWSWindow*, uint16_t, uint16_t, std::u16string) override {}
    void OnCellEditStateChanged(KWSWindow*, bool, uint16_t, uint16_t) override {}
    void OnContextMenu(KWSWindow*, bool, uint16_t, uint16_t, float, float) override {}
    int CompareCells(KWSWindow*, uint16_t column, const std::u16string* a, const std::u16string* b,
                     bool descending) override
    {
        int order = 0;
        if (column == 1) {
            const std::u16string x = a != nullptr ? *a : u"", y = b != nullptr ? *b : u"";
            order = x < y ? -1 : x > y ? 1 : 0;
        } else {
            const double x = Percentage(a), y = Percentage(b);
            order = x < y ? -1 : x > y ? 1 : 0;
        }
        return descending ? -order : order;
    }
};

struct BenchGrid {
    BenchGrid()
    {
        core.Start("gradebookbench", 57000, {"framekit.so", "paintkit.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager});
        if (core.root == nullptr || !KDKConnectCore(core.root, u"app_gradebook.krf") || !KDKConnectGraphics() ||
            !KDKConnectWindowSystem())
            return;
        KDKWindowFactory->CreateWindow(u"GRID_BENCH", 0, 0, 1280, 800, KWS_STYLE_VISIBLE, 0, nullptr, &parent);
        grid.Attach(new KSAGridWindow(parent.Get(), 1280, 800, &callback));
        grid->InsertColumn(99, 1, u"Student", 160, GRID_CELL_READ_ONLY, GRID_COLUMN_SELECTABLE, nullptr);
        for (uint16_t c = 2; c <= kColumns; ++c)
            grid->InsertColumn(99, c, (u"Session " + std::u16string(1, static_cast<char16_t>(u'A' + c % 26))).c_str(),
                               110, GRID_CELL_EDIT, GRID_COLUMN_SELECTABLE, nullptr);
        grid->SetFrozenColumn(1);
        grid->SetFooterVisible(true);
        uint32_t seed = 12345;
        const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        for (uint16_t r = 1; r <= kRows; ++r) {
            grid->AddRow(r);
            char name[40];
            std::snprintf(name, sizeof name, "Student %c%c %u", 'A' + next() % 26, 'a' + next() % 26, r);
            grid->SetCellText(r, 1, std::u16string(name, name + std::char_traits<char>::length(name)).c_str());
            for (uint16_t c = 2; c <= kColumns; ++c) {
                char score[40];
                const unsigned earned = next() % 10, possible = 9;
                std::snprintf(score, sizeof score, "%u.0/%u.0 (%.1f%%)", earned, possible, 100.0 * earned / possible);
                grid->SetCellText(r, c, std::u16string(score, score + std::char_traits<char>::length(score)).c_str());
            }
        }
        grid->UpdateLayout();
    }

    HeadlessTestCore core;
    BenchCallback callback;
    KDKPtr<KWSWindow> parent;
    KDKPtr<KSAGridWindow> grid;
};

BenchGrid*& GridHeld()
{
    static BenchGrid* grid = nullptr;
    return grid;
}

BenchGrid& Grid()
{
    if (GridHeld() == nullptr) GridHeld() = new BenchGrid;
    return *GridHeld();
}

void Paint(KSAGridWindow* grid) { grid->GetWindow()->Redraw(KWS_REDRAW_NOW, nullptr); }

void SortAndPaint(benchmark::State& state, uint16_t column)
{
    KSAGridWindow* grid = Grid().grid.Get();
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    bool descending = false;
    for (auto _ : state) {
        grid->SortByColumn(column, descending);
        Paint(grid);
        descending = !descending;
    }
    state.counters["rows"] = kRows;
}

void BM_SortByTextColumnAndPaint(benchmark::State& state) { SortAndPaint(state, 1); }
void BM_SortByScoreColumnAndPaint(benchmark::State& state) { SortAndPaint(state, 5); }

void BM_FullPaint(benchmark::State& state)
{
    KSAGridWindow* grid = Grid().grid.Get();
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    for (auto _ : state) Paint(grid);
}

void BM_Relayout(benchmark::State& state)
{
    KSAGridWindow* grid = Grid().grid.Get();
    if (grid == nullptr) {
        state.SkipWithError("no grid");
        return;
    }
    for (auto _ : state) grid->UpdateLayout();
}

} // namespace

BENCHMARK(BM_SortByTextColumnAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByScoreColumnAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relayout)->Unit(benchmark::kMillisecond);

// The grid, its window, the SDK's connections and the core with its modules go before the process
// ends: released later, from static destructors, they would call into modules and a core already
// gone.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchGrid* held = GridHeld()) {
        held->grid = nullptr;
        if (held->parent.IsValid()) held->parent->Close();
        held->parent = nullptr;
        PumpWindowMessages(30);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        held->core.Stop();
        delete held;
        GridHeld() = nullptr;
    }
    return 0;
}
