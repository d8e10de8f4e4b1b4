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

    TGraphic* GetGraphic() const { return graphic_.get(); }
    Property<TPicture, TGraphic*, &TPicture::GetGraphic> Graphic{this};

    // The graphic as a bitmap. A picture holding no bitmap gets a new, empty one,
    // which replaces what it held.
    TBitmap* GetBitmap();
    Property<TPicture, TBitmap*, &TPicture::GetBitmap> Bitmap{this};

    // The graphic when it is a bitmap, else null; never changes the picture.
    TBitmap* BitmapOrNull() const { return bitmap_; }

    // Reads the file with the reader registered for its extension (any case) and
    // makes the result this picture's graphic. Raises, naming the file, when the
    // extension has no reader or the file cannot be read; the picture then keeps
    // the graphic it had.
    void LoadFromFile(const String& fileName);

    // Writes the graphic in its own format (a bitmap as a Windows bitmap, whatever
    // the extension). Raises when there is no graphic or it cannot be written.
    void SaveToFile(const String& fileName) const;

    // Replaces the graphic (null clears the picture).
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    // Called after the graphic is replaced; the pane showing the picture repaints.
    std::function<void()> OnChange;

private:
    std::unique_ptr<TGraphic> graphic_;
    TBitmap* bitmap_ = nullptr;
};
