// SPDX-License-Identifier: MIT
#include "analysis/load_command.h"

#include <algorithm>
#include <memory>

namespace {

// The options with the size the picture is drawn at among their stretches.
DecodeOptions StretchedTo(DecodeOptions options, QSize size)
{
    // The options came by value, so the added size stays out of the caller's list. A size already
    // named is not added twice.
    if (std::find(options.stretchSizes.begin(), options.stretchSizes.end(), size) == options.stretchSizes.end())
        options.stretchSizes.push_back(size);
    return options;
}

} // namespace

void LoadAndSplit(const Panes& panes, TOpenPictureDialog* OpenPictureDialog1, const DecodeOptions& options)
{
    TImage* Image1 = panes.Image1;
    TImage* Image2 = panes.Image2;
    TImage* Image3 = panes.Image3;
    TImage* Image4 = panes.Image4;
    TImage* Image5 = panes.Image5;
    TImage* Image6 = panes.Image6;

    if (OpenPictureDialog1->Execute())
        Image1->Picture->LoadFromFile(OpenPictureDialog1->FileName,
                                      StretchedTo(options, QSize(Image2->Width, Image2->Height)));

    // The order matters from here on: the output pane and the snapshot both copy the working pane,
    // so it has to be drawn first.
    Image2->Canvas->FillRect(Rect(0, 0, Image2->Width, Image2->Height));
    Image2->Canvas->StretchDraw(Rect(0, 0, Image2->Width, Image2->Height), Image1->Picture->Graphic);
    Image3->Canvas->Draw(0, 0, Image2->Picture->Bitmap);

    // The split reads from a copy of the working bitmap, which is freed on return and also when
    // something raises.
    const auto snapshot = std::make_unique<TBitmap>();
    snapshot->Assign(Image2->Picture->Bitmap);
    // Asked for once: a pane notes every hand-out of its canvas (image.h).
    TCanvas* const red = Image4->Canvas;
    TCanvas* const green = Image5->Canvas;
    TCanvas* const blue = Image6->Canvas;
    for (int y = 0; y < Image4->Height; y++) {
        for (int x = 0; x < Image4->Width; x++) {
            // Red is the lowest byte and blue the third. 0xC08040 splits into 0x000040, 0x008000
            // and 0xC00000, so each level stays in its own byte and the pane shows it in its own
            // colour.
            const TColor v = snapshot->Canvas->Pixels[x][y];
            red->Pixels[x][y] = v & 0x0000FF;
            green->Pixels[x][y] = v & 0x00FF00;
            blue->Pixels[x][y] = v & 0xFF0000;
        }
    }
}

void LoadAndSplit(const Panes& panes, TOpenPictureDialog* OpenPictureDialog1)
{
    LoadAndSplit(panes, OpenPictureDialog1, DecodeOptions());
}

void LoadAndSplitFile(const Panes& panes, const String& fileName, const DecodeOptions& options)
{
    TOpenPictureDialog chosen;
    // The name is held by reference; it outlives the dialog, which is a local of this call.
    chosen.Chooser = [&fileName](String& name) {
        name = fileName;
        return true;
    };
    LoadAndSplit(panes, &chosen, options);
}

void LoadWithoutPanes(const String& fileName, TPicture& source, TBitmap& working, int width, int height,
                      const DecodeOptions& options)
{
    // Loading comes first, so a file that cannot be read raises before the working bitmap is
    // resized or cleared.
    source.LoadFromFile(fileName, StretchedTo(options, QSize(width, height)));
    // A fresh pane's white bitmap, and then the two draws of LoadAndSplit.
    working.SetSize(width, height);
    working.Canvas->FillRect(Rect(0, 0, width, height));
    working.Canvas->StretchDraw(Rect(0, 0, width, height), source.Graphic);
}
