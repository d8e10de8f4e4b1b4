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
