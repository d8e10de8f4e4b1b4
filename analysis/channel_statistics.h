// SPDX-License-Identifier: MIT
#pragma once
// The statistics of one channel's counted levels, and the readout a histogram
// pane shows with them: the level under the pointer and its count.

#include "analysis/channel_histogram.h"
#include "platform/controls/pane_readout.h"
#include "platform/graphics/level_counts.h"

#include <array>
#include <cstdint>
#include <span>

struct ChannelStatistics {
    std::uint64_t pixels = 0;     // the sum of the counts
    double mean = 0;              // of the levels, over every pixel
    double standardDeviation = 0; // of the whole population (divided by pixels, not pixels - 1)
    int median = 0;               // the lowest level at which half the pixels are reached
    int minimum = 0;              // the lowest level that occurs
    int maximum = 0;              // the highest level that occurs
    int mode = 0;                 // the most frequent level; the lowest of equals
    std::uint64_t atZero = 0;     // pixels at level 0 (clipped shadows)
    std::uint64_t at255 = 0;      // pixels at level 255 (clipped highlights)

    // The clipped pixels as a share of all, 0 to 1; 0 for no pixels.
    double ShareAtZero() const { return pixels ? static_cast<double>(atZero) / static_cast<double>(pixels) : 0; }
    double ShareAt255() const { return pixels ? static_cast<double>(at255) / static_cast<double>(pixels) : 0; }
};

// All from the 256 counts alone. No pixels give all zeros. The median is the
// lower one: of an even number of pixels, the level of pixel n / 2 in order.
ChannelStatistics StatisticsOf(const LevelCountTable& counts);
// The same of any number of levels (65536 of 16-bit samples, maxval + 1 of a
// grey or pix map): `at255` then counts the top level.
ChannelStatistics StatisticsOfLevels(std::span<const std::uint64_t> counts);
ChannelStatistics StatisticsOf(const ChannelHistogram& histogram);

// A histogram pane's readout, as of the run that counted it: for the pointer's
// column x, "Level x: n pixels", then the channel's statistics, one line each,
// the numbers written as the pane's locale writes them.
class HistogramReadout : public TPaneReadout {
public:
    HistogramReadout(const Channel& channel, const ChannelHistogram& histogram);

    String TextAt(TImage& pane, int x, int y) const override;

    const ChannelHistogram& Histogram() const { return histogram_; }
    const ChannelStatistics& Statistics() const { return statistics_; }

private:
    String channelName_;
    ChannelHistogram histogram_;
    ChannelStatistics statistics_;
};
