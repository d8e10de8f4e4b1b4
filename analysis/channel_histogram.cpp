// SPDX-License-Identifier: MIT
#include "analysis/channel_histogram.h"

ChannelHistogram CountChannel(TImage* channelPane, const Channel& channel)
{
    ChannelHistogram histogram;
    // Asked for once: the pane notes every hand-out (image.h).
    TCanvas* const canvas = channelPane->Canvas;

    for (int y = 0; y < channelPane->Height; y++) {
        for (int x = 0; x < channelPane->Width; x++) {
            const TColor v = canvas->Pixels[x][y];
            // Load leaves only this channel in the pane, so v >> shift is already
            // the level; the mask keeps a white pane's 0xFFFFFF inside the table.
            histogram.counts[(v >> channel.shift) & 0xFF] += 1;
        }
    }

    for (std::uint32_t count : histogram.counts) {
        if (count > histogram.largest)
            histogram.largest = count;
    }
    histogram.divisor = histogram.largest >> 8;
    return histogram;
}
