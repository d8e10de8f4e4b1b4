// SPDX-License-Identifier: MIT
#include "analysis/histogram_command.h"

#include "analysis/channel_histogram.h"
#include "analysis/channel_statistics.h"
#include "analysis/histogram_bars.h"

#include <algorithm>
#include <memory>

namespace {

void DrawBars(TImage* histogramPane, const std::array<std::uint32_t, 256>& heights, TColor barColour)
{
    TCanvas* const canvas = histogramPane->Canvas;
    // A column a level: no pane draws more than the 256 there are.
    const int columns = std::min<int>(histogramPane->Width, 256);
    const int height = histogramPane->Height;
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < columns; x++) {
            const auto rowsFromTheBottom = static_cast<std::uint32_t>(height - y);
            // Every pixel is written, one above its bar with its own colour,
            // which leaves it as it is: the write then waits for nothing but the
            // bar test, which the ragged tops of the bars make unpredictable.
            const TColor shown = canvas->Pixels[x][y];
            canvas->Pixels[x][y] = heights[x] >= rowsFromTheBottom ? barColour : shown;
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
