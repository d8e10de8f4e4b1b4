// SPDX-License-Identifier: MIT
#pragma once
// The Negative command: turns the output pane into its colour negative in place.

#include "analysis/panes.h"

// Every level l of every pixel of Image3 becomes 255 - l; a second run restores
// the image. An output pane that holds nothing yet is white, so it turns black.
void MakeNegative(const Panes& panes);
