// SPDX-License-Identifier: MIT
#include "analysis/percentiles.h"

namespace {

// The shares in thousandths, so that "reaches p %" is a comparison of whole
// numbers: cumulative * 1000 >= share * pixels, with no rounding at the edge.
constexpr std::array<unsigned, kPercentileNames.size()> kThousandths = {1, 10, 50, 250, 500, 750, 950, 990, 999};

} // namespace

PercentileLevels PercentilesOf(std::span<const std::uint64_t> counts)
{
    PercentileLevels levels{};
    unsigned __int128 pixels = 0;
    for (const std::uint64_t count : counts)
        pixels += count;
    if (pixels == 0)
        return levels;

    std::size_t next = 0;
    unsigned __int128 cumulative = 0;
    for (std::size_t level = 0; level < counts.size() && next < levels.size(); level++) {
        cumulative += counts[level];
        while (next < levels.size() && cumulative * 1000 >= pixels * kThousandths[next])
            levels[next++] = static_cast<int>(level);
    }
    return levels;
}
