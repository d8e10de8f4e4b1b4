// SPDX-License-Identifier: MIT
#pragma once
// The bar charts of one channel, from its 256 counts alone: no pane, no pixels,
// so the scaling rules can be checked as a table of counts. The histogram panes
// draw linear bars; the statistics panel's plots draw them on a log scale.

#include "platform/graphics/level_counts.h"

#include <array>
#include <cstdint>

// The Histogram command's count table of one channel pane: 256 unsigned
// 32-bit counts, index = level (a pane's 40 337 pixels fit in any of them).
using HistogramCounts = std::array<std::uint32_t, 256>;

// The height in pixels of each level's bar in a chart `height` pixels high:
// count / divisor, where the divisor is the largest count shifted right by 8
// bits, so the most frequent level reaches the top. With a largest count below
// 256 the divisor is 0, and the bars are count * 256 / largest instead. Every
// bar is capped at `height`; no bar at all for a height of 0 or less.
std::array<std::uint32_t, 256> BarHeights(const HistogramCounts& counts, int height);

// The heights in pixels of log-scale bars in a chart `height` pixels high:
// log(1 + count) / log(1 + largest) of the height, rounded to the nearest pixel,
// so the most frequent level reaches the top. Every level with a count is at
// least 1 pixel high, however small against the largest; an empty level has no
// bar, and no counts or a height of 0 or less give no bars at all.
std::array<int, 256> LogScaleBarHeights(const LevelCountTable& counts, int height);
