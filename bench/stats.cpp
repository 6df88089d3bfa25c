/*
 * Picks percentiles from measured samples by nearest rank, without interpolating, and turns
 * numbers into fixed-point text for result rows.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/bench.h"

namespace bench {

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Ranks count from 1: five samples at p = 50 give ceil(2.5) = 3, the third smallest.
    std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    if (rank < 1) rank = 1;
    return samples[std::min(rank, samples.size()) - 1];
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace bench
