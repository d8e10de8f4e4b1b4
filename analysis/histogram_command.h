// SPDX-License-Identifier: MIT
#pragma once
// The Histogram command: draws the 256 levels of each channel pane as a bar chart.

#include "analysis/panes.h"

// Clears Image7 to Image9 to white, then for red (Image4 -> Image7), green
// (Image5 -> Image8) and blue (Image6 -> Image9) in turn draws one bar per level,
// in the channel's colour, standing on the bottom row: count / (largest >> 8)
// pixels high, capped at the pane's height, so the most frequent level always
// fills its column. A channel whose largest count is below 256 has no such
// divisor; its bars are count * 256 / largest pixels high instead. Each
// histogram pane keeps the counts it was drawn from as its readout (a
// HistogramReadout, with the channel's statistics) until the next run.
void DrawChannelHistograms(const Panes& panes);
