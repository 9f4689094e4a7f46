// What a user waits for, as the benchmarks report it: beside the mean that Google Benchmark
// prints for an iteration, the median, the 99th percentile and the worst of the single waits. On
// a shared machine a few stalls make the mean; the median is what a user meets most of the time
// and the tail what he meets now and then.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

// The value at quantile `q` (0 to 1) of `values` by nearest rank: the smallest value that at
// least that share of the values does not exceed. 0 for no values.
inline double WaitQuantile(std::vector<double> values, double q)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(q * static_cast<double>(values.size()));
    const size_t index = rank < 1 ? 0 : std::min(values.size() - 1, static_cast<size_t>(rank) - 1);
    return values[index];
}

// The median of `values` (the mean of the two middle ones for an even count); 0 for none.
inline double WaitMedian(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Sets the counters <name>_median, <name>_p99, <name>_max and <name>_mean (each followed by
// `unit`, e.g. "_ms") of the single waits `values`; nothing when there are none.
inline void ReportWaits(benchmark::State& state, const std::string& name, const std::vector<double>& values,
                        const std::string& unit)
{
    if (values.empty()) return;
    const std::string prefix = name.empty() ? std::string() : name + "_";
    state.counters[prefix + "median" + unit] = WaitMedian(values);
    state.counters[prefix + "p99" + unit] = WaitQuantile(values, 0.99);
    state.counters[prefix + "max" + unit] = *std::max_element(values.begin(), values.end());
    state.counters[prefix + "mean" + unit] =
        std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}
