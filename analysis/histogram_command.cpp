// SPDX-License-Identifier: MIT
#include "analysis/histogram_command.h"

#include "analysis/channel_histogram.h"
#include "analysis/channel_statistics.h"
#include "analysis/histogram_bars.h"

#include <memory>

namespace {

void DrawBars(TImage* histogramPane, const std::array<std::uint32_t, 256>& heights, TColor barColour)
{
    // Taken once: under the bar test the compiler would fetch the canvas
    // again for every bar pixel, since it does not hoist loads out of
    // conditional code.
    TCanvas* const canvas = histogramPane->Canvas;
    const int width = histogramPane->Width;
    const int height = histogramPane->Height;
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < width && x < 256; x++) {
            const auto rowsFromTheBottom = static_cast<std::uint32_t>(height - y);
            if (heights[x] >= rowsFromTheBottom)
                canvas->Pixels[x][y] = barColour;
        }
    }
}

} // namespace

void DrawChannelHistograms(const Panes& panes)
{
    TImage* const channelPanes[] = {panes.Image4, panes.Image5, panes.Image6};
    TImage* const histogramPanes[] = {panes.Image7, panes.Image8, panes.Image9};

    for (TImage* pane : histogramPanes)
        pane->Canvas->FillRect(Rect(0, 0, pane->Width, pane->Height));

    for (std::size_t c = 0; c < kChannels.size(); c++) {
        const ChannelHistogram histogram = CountChannel(channelPanes[c], kChannels[c]);
        DrawBars(histogramPanes[c], BarHeights(histogram.counts, histogramPanes[c]->Height), kChannels[c].barColour);
        histogramPanes[c]->Readout = std::make_shared<const HistogramReadout>(kChannels[c], histogram);
    }
}
