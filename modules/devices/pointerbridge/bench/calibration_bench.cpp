// The per-point work of interactive mode: mapping one pen point through a calibration, and
// solving a calibration.
#include <benchmark/benchmark.h>

#include "KISManagerHost.h"

namespace {

const KISPointSet kDisplay = {{{32, 32}, {512, 32}, {992, 32}, {992, 384}, {992, 736}, {512, 736}, {32, 736}, {32, 384}, {512, 384}}};
const KISPointSet kDevice = {{{3, 2}, {51, 4}, {99, 3}, {101, 40}, {98, 75}, {50, 73}, {4, 74}, {2, 39}, {51, 38}}};

void MapOnePoint(benchmark::State& state)
{
    KISCoefficients c{};
    KISManagerHost::SolveCalibration(kDisplay, kDevice, c);
    KOS_POINTF p{40.0f, 30.0f};
    for (auto _ : state) {
        KOS_POINTF q = p;
        KISManagerHost::MapCalibratedPoint(q, c);
        benchmark::DoNotOptimize(q);
        p.x += 0.001f;
    }
}
BENCHMARK(MapOnePoint);

void SolveNinePoints(benchmark::State& state)
{
    for (auto _ : state) {
        KISCoefficients c{};
        benchmark::DoNotOptimize(KISManagerHost::SolveCalibration(kDisplay, kDevice, c));
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(SolveNinePoints);

} // namespace
