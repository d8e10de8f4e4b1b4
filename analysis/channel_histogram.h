// SPDX-License-Identifier: MIT
#pragma once
// Counting the 256 levels of one channel pane; drawing the counts is the
// histogram command's business.

#include "analysis/colour_model.h"
#include "analysis/histogram_bars.h"
#include "platform/controls/image.h"

#include <array>
#include <cstdint>

struct ChannelHistogram {
    HistogramCounts counts{};  // pixels at each level 0 to 255
    std::uint32_t largest = 0; // the greatest of the counts
    std::uint32_t divisor = 0; // largest >> 8: count / divisor is a bar's height
};

// Counts every pixel of the pane, rows from the top, at its level of the channel.
// A pixel that holds more than this channel (an untouched white channel pane)
// counts at the channel's own 8-bit level, so the table is never overrun.
ChannelHistogram CountChannel(TImage* channelPane, const Channel& channel);
