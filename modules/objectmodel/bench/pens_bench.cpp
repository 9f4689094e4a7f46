// The pen's road: points per second through the ink pen and the brush pen (one PenMove and one
// GetUpdateRect per pen report, as the page view drives them), and the brush outline built from
// scratch for a 500-point stroke (what a brush stroke does on every geometry change).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "KOMBrushObjectHelper.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kom/KOMObjectPen.h"

namespace {

struct Services {
    Services()
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KOMResolveEventTypes();
        factory.Attach(KOMObjectFactoryImpl::Create());
    }
    KDKPtr<KOMObjectFactoryImpl> factory;
};

Services& Get()
{
    static Services services;
    return services;
}

// Handwriting-like input: loops along a line, about 2 page units per report, one report per 5 ms.
std::vector<KOS_POINTF> Path(int count)
{
    std::vector<KOS_POINTF> points;
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) * 0.12f;
        points.push_back({100 + 1.2f * static_cast<float>(i) + 15 * std::cos(t), 200 + 20 * std::sin(t)});
    }
    return points;
}

void RunPen(benchmark::State& state, uint32_t strokeStyle)
{
    const int count = static_cast<int>(state.range(0));
    const auto path = Path(count);
    KDKPtr<KOMObjectPen> pen;
    Get().factory->CreateStrokePen(4, 0xFF0000FF, 255, strokeStyle, 0, &pen);
    KOSRECT update{};
    for (auto _ : state) {
        uint32_t time = 1000;
        pen->PenDown(path[0].x, path[0].y, time, 0, 0);
        pen->GetUpdateRect(&update, nullptr);
        for (int i = 1; i + 1 < count; ++i) {
            pen->PenMove(path[i].x, path[i].y, time += 5, 0, 0);
            pen->GetUpdateRect(&update, nullptr);
        }
        KDKPtr<KOMObject> stroke;
        pen->PenUp(path[count - 1].x, path[count - 1].y, time + 5, &stroke, 0, 0);
        benchmark::DoNotOptimize(stroke.Get());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_InkPen(benchmark::State& state) { RunPen(state, 0); }
void BM_BrushPen(benchmark::State& state) { RunPen(state, 1); }

// The brush pen's cost per pen report (PenMove and GetUpdateRect) over one long stroke, in
// milliseconds of the thread's CPU time (on a loaded machine the wall clock also counts the time
// other processes had the core): the worst report and the 99th percentile of every run, and the
// worst report's own work, the point whose fastest run was the slowest (a report that one run
// finds slow and another not was slowed by something else, such as caches emptied by another
// process or a page first touched).
double ThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_BrushPenReports(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto path = Path(count);
    KDKPtr<KOMObjectPen> pen;
    Get().factory->CreateStrokePen(4, 0xFF0000FF, 255, 1, 0, &pen);
    KOSRECT update{};
    std::vector<double> reports, fastest(static_cast<size_t>(count), INFINITY);
    reports.reserve(static_cast<size_t>(count) * static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        uint32_t time = 1000;
        pen->PenDown(path[0].x, path[0].y, time, 0, 0);
        for (int i = 1; i + 1 < count; ++i) {
            const double start = ThreadMilliseconds();
            pen->PenMove(path[i].x, path[i].y, time += 5, 0, 0);
            pen->GetUpdateRect(&update, nullptr);
            reports.push_back(ThreadMilliseconds() - start);
            fastest[static_cast<size_t>(i)] = std::min(fastest[static_cast<size_t>(i)], reports.back());
        }
        KDKPtr<KOMObject> stroke;
        pen->PenUp(path[count - 1].x, path[count - 1].y, time + 5, &stroke, 0, 0);
    }
    std::sort(reports.begin(), reports.end());
    state.counters["worst_ms"] = reports.back();
    state.counters["p99_ms"] = reports[reports.size() * 99 / 100];
    fastest[0] = fastest[static_cast<size_t>(count) - 1] = 0;
    state.counters["worst_work_ms"] = *std::max_element(fastest.begin(), fastest.end());
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_BrushOutlineRebuild(benchmark::State& state)
{
    Get();
    const int count = static_cast<int>(state.range(0));
    const auto path = Path(count);
    std::vector<uint32_t> intervals(count, 5);
    intervals[0] = 0;
    size_t contours = 0;
    for (auto _ : state) {
        KOMBrushObjectHelper helper(path.data(), intervals.data(), static_cast<uint32_t>(count), 8);
        contours = helper.GetRegion()->contours.size();
        benchmark::DoNotOptimize(helper.GetRegion());
    }
    state.counters["contours"] = static_cast<double>(contours);
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_InkPen)->Arg(500)->Arg(2000);
BENCHMARK(BM_BrushPen)->Arg(500)->Arg(2000);
BENCHMARK(BM_BrushPenReports)->Arg(2000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushOutlineRebuild)->Arg(500)->Arg(2000);
