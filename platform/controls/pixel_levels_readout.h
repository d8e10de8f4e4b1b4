// SPDX-License-Identifier: MIT
#pragma once
// The readout of the panes that show pictures.

#include "platform/controls/pane_readout.h"

#include <memory>

// The readout of a pane that shows a picture: "x 12, y 40: red 200, green 100,
// blue 50" for the picture's pixel under the pointer, with x and y counted in the
// picture at its own size, so a stretched picture is read through the stretch.
// Empty while the pane holds no picture or one that cannot be drawn. Numbers are
// written as the pane's locale writes them.
std::shared_ptr<const TPaneReadout> PixelLevelsReadout();
