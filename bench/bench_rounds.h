#pragma once

// Google Benchmark in rounds: five repetitions unless asked otherwise, each reported as its
// mean, median and spread (standard deviation, min, max) instead of round by round.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qorb::bench {

inline double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double slowest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Runs the registered benchmarks; false when an argument was not understood.
inline bool runInRounds(int argc, char **argv)
{
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char *> args(argv, argv + argc);
    const bool chosen = std::any_of(args.begin(), args.end(),
                                    [](const char *a) { return std::strncmp(a, "--benchmark_repetitions", 23) == 0; });
    if (!chosen) {
        args.push_back(repetitions);
        args.push_back(aggregates);
    }
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace qorb::bench

// Appended to a BENCHMARK(...) registration: the spread of its rounds.
#define QORB_ROUNDS ->ComputeStatistics("min", qorb::bench::fastest)->ComputeStatistics("max", qorb::bench::slowest)
