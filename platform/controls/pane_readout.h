// SPDX-License-Identifier: MIT
#pragma once
// What a pane tells about the point under the pointer, below its hint: image
// panes their pixel's levels, histogram panes the level under the pointer.

#include "platform/graphics/exceptions.h"

#include <memory>

class TImage;

class TPaneReadout {
public:
    virtual ~TPaneReadout();

    // The text for the pane pixel (x, y), inside the pane; empty when there is
    // nothing to tell there. Never raises.
    virtual String TextAt(TImage& pane, int x, int y) const = 0;
};

// The readout of a pane that shows a picture: "x 12, y 40: red 200, green 100,
// blue 50" for the picture's pixel under the pointer, with x and y counted in the
// picture at its own size, so a stretched picture is read through the stretch.
// Empty while the pane holds no picture or one that cannot be drawn.
std::shared_ptr<const TPaneReadout> PixelLevelsReadout();
