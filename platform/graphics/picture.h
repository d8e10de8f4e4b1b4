// SPDX-License-Identifier: MIT
#pragma once
// What a pane holds: at most one graphic, read from a file by the reader that
// its extension names.

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"

#include <functional>
#include <memory>

class TPicture {
public:
    TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    ~TPicture();

    TGraphic* GetGraphic() const { return spareHidden() ? nullptr : graphic_.get(); }
    Property<TPicture, TGraphic*, &TPicture::GetGraphic> Graphic{this};

    // The graphic as a bitmap. A picture holding no bitmap gets a new, empty one,
    // which replaces what it held.
    TBitmap* GetBitmap();
    Property<TPicture, TBitmap*, &TPicture::GetBitmap> Bitmap{this};

    // The graphic when it is a bitmap, else null; never changes the picture.
    TBitmap* BitmapOrNull() const { return spareHidden() ? nullptr : bitmap_; }

    // A spare: a white bitmap of width x height, made ready in a picture that
    // holds no graphic but not its graphic yet (Graphic stays null) until
    // the pane notes that it handed out its canvas. A pane keeps one so that handing out its canvas the first
    // time needs nothing made: Pixels loops then hold no call. Makes a new spare
    // only when the picture holds no graphic or a spare of another size. Gives
    // the spare's canvas, or null when the picture holds a graphic.
    TCanvas* KeepSpare(int width, int height);

    // Asks the pane showing this picture whether it handed out the canvas. From
    // then on, a kept spare counts as the picture's graphic. The pane's canvas
    // getter stays free of calls, so it only notes the hand-out in the pane, and
    // this asks for the note only when the graphic is asked for.
    void SetCanvasNote(std::function<bool()> handedOut) { canvasNote_ = std::move(handedOut); }

    // Makes a kept spare the picture's graphic for good (from then on an
    // ordinary bitmap); the pane calls it before it clears its note.
    void RevealSpare() { spareHidden_ = false; }

    // Reads the file with the reader registered for its extension (any case) and
    // makes the result this picture's graphic, to be decoded as `options` say.
    // Raises, naming the file, when the extension has no reader or the file
    // cannot be read; the picture then keeps the graphic it had.
    void LoadFromFile(const String& fileName, const DecodeOptions& options = DecodeOptions());

    // Writes the graphic in its own format (a bitmap as a Windows bitmap, whatever
    // the extension). Raises when there is no graphic or it cannot be written.
    void SaveToFile(const String& fileName) const;
    void SaveToFile(WriteTarget target) const;

    // Replaces the graphic (null clears the picture).
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    // Called after the graphic is replaced; the pane showing the picture repaints.
    std::function<void()> OnChange;

private:
    std::unique_ptr<TGraphic> graphic_;
    TBitmap* bitmap_ = nullptr;
    bool spareHidden_ = false; // graphic_ is a spare, revealed once noted
    std::function<bool()> canvasNote_;
    bool spareHidden() const { return spareHidden_ && !(canvasNote_ && canvasNote_()); }
};
