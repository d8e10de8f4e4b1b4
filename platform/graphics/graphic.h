// SPDX-License-Identifier: MIT
#pragma once
// A picture of some format held in memory: what a pane's TPicture holds.

#include "platform/graphics/exceptions.h"
#include "platform/graphics/property.h"

#include <QImage>

class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    virtual ~TGraphic();

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    Property<TGraphic, int, &TGraphic::GetWidth> Width{this};
    Property<TGraphic, int, &TGraphic::GetHeight> Height{this};
    bool Empty() const { return GetWidth() <= 0 || GetHeight() <= 0; }

    // Reads the file into this graphic. Raises, naming the file, when it cannot;
    // on failure the graphic is left as it was.
    virtual void LoadFromFile(const String& fileName);

    // Writes this graphic in its own format. Formats Prism only reads raise.
    virtual void SaveToFile(const String& fileName) const;

    // The pixels at the graphic's own size, decoded on first use and kept.
    // Raises EInvalidGraphic when they cannot be decoded. An empty graphic gives
    // a null image. Given by value: a graphic whose pixels change (a bitmap)
    // gives a deep copy, one that never changes them may share them.
    virtual QImage DecodedImage() = 0;

    // As DecodedImage, but never raises: a graphic that cannot be drawn gives a
    // null image. For painting, which must not fail.
    QImage DecodedImageOrNull() noexcept;

    // Whether the pixels may be written after they were decoded (a bitmap's
    // are), so that a stretch of them cannot be kept for later draws.
    virtual bool PixelsChangeInPlace() const { return false; }
};
