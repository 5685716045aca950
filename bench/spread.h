#pragma once

// Figures over rounds: the median and the spread.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qorb::bench {

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// One line: "<what> median <m> <unit>  (min <a>, max <b> over <n> rounds)".
inline void printSpread(const char *what, const std::vector<double> &v, const char *unit)
{
    const Spread s = spreadOf(v);
    std::printf("%-36s median %8.2f %s  (min %.2f, max %.2f over %zu rounds)\n", what, s.median, unit, s.min, s.max,
                v.size());
}

} // namespace qorb::bench
