// SPDX-License-Identifier: MIT
#include "analysis/negative_command.h"

#include "analysis/colour_model.h"

void MakeNegative(const Panes& panes)
{
    TImage* Image3 = panes.Image3;
    // Asked for once: the pane notes every hand-out (image.h).
    TCanvas* const canvas = Image3->Canvas;

    for (int y = 0; y < Image3->Height; y++) {
        for (int x = 0; x < Image3->Width; x++) {
            const TColor v = canvas->Pixels[x][y];
            canvas->Pixels[x][y] = NegativeOf(v);
        }
    }
}
