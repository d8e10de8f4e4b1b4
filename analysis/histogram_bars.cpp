// SPDX-License-Identifier: MIT
#include "analysis/histogram_bars.h"

#include <algorithm>
#include <cmath>

// Scales one channel's counts into bar heights, linearly here and logarithmically in the second
// function; both measure every level against the largest count and return all zeros when there is
// nothing to draw.
std::array<std::uint32_t, 256> BarHeights(const HistogramCounts& counts, int height)
{
    std::array<std::uint32_t, 256> heights{};
    if (height <= 0)
        return heights;
    const std::uint32_t largest = *std::max_element(counts.begin(), counts.end());
    // A largest count of 25600 gives 100, so a count of 5000 stands 50 pixels high and the largest
    // 256, before the cap.
    const std::uint32_t divisor = largest >> 8;
    const auto cap = static_cast<std::uint32_t>(height);
    for (std::size_t level = 0; level < heights.size(); level++) {
        const std::uint32_t count = counts[level];
        std::uint32_t bar = 0;
        if (divisor != 0)
            bar = count / divisor;
        else if (largest != 0)
            bar = count * 256 / largest; // count < 256: no overflow
        heights[level] = std::min(bar, cap);
    }
    return heights;
}

std::array<int, 256> LogScaleBarHeights(const LevelCountTable& counts, int height)
{
    std::array<int, 256> heights{};
    const std::uint64_t largest = *std::max_element(counts.begin(), counts.end());
    if (largest == 0 || height <= 0)
        return heights;
    const double top = std::log1p(static_cast<double>(largest));
    for (std::size_t level = 0; level < heights.size(); level++) {
        if (counts[level] == 0)
            continue;
        const int bar = static_cast<int>(std::lround(std::log1p(static_cast<double>(counts[level])) / top * height));
        // With a largest count of 40337 and a height of 7, a count of 1 comes to 0.46 and rounds
        // to 0; the clamp lifts it to 1.
        heights[level] = std::clamp(bar, 1, height);
    }
    return heights;
}
