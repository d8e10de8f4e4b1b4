// SPDX-License-Identifier: MIT
#pragma once
// The nine panes of the main window, as the commands see them.

#include "platform/controls/image.h"

struct Panes {
    TImage* Image1; // source: the picture as loaded
    TImage* Image2; // working image, 193 x 209
    TImage* Image3; // output image: Negative and Save act on it
    TImage* Image4; // red channel
    TImage* Image5; // green channel
    TImage* Image6; // blue channel
    TImage* Image7; // red histogram, 256 x 256
    TImage* Image8; // green histogram
    TImage* Image9; // blue histogram
};
