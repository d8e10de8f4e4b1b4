// SPDX-License-Identifier: MIT
#pragma once
// A picture of some format held in memory: what a pane's TPicture holds.

#include "platform/graphics/exceptions.h"
#include "platform/graphics/level_counts.h"
#include "platform/graphics/property.h"

#include <QImage>
#include <optional>

class TCanvas;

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

    // The pixels stretched to `size`, as ResampleImage stretches them, for a
    // graphic that keeps them instead of its pixels at its own size; null for
    // every other graphic and size. Raises as DecodedImage.
    virtual QImage StretchedImage(QSize size)
    {
        (void)size;
        return QImage();
    }

    // As DecodedImage, but never raises: a graphic that cannot be drawn gives a
    // null image. For painting, which must not fail.
    QImage DecodedImageOrNull() noexcept;

    // Whether the pixels may be written after they were decoded (a bitmap's
    // are), so that a stretch of them cannot be kept for later draws.
    virtual bool PixelsChangeInPlace() const { return false; }

    // The canvas on the graphic's own pixels when they are opaque and stored as
    // a bitmap stores them, so that a draw of them at their size copies them
    // without a decoded copy first; null for every other graphic.
    virtual const TCanvas* StoredPixels() const { return nullptr; }

    // The levels of every pixel of DecodedImage, as the picture shows on white,
    // counted when it was decoded, with whether the data were whole; null before
    // the pixels are decoded and when they cannot be. Asking never decodes.
    const PictureLevels* Levels() const { return levels_ ? &*levels_ : nullptr; }

    // What kind of picture this is, for describing it; known once it is loaded.
    virtual PictureKind Kind() const;

    // The name of the file it was read from, as given to TPicture::LoadFromFile;
    // empty for a picture made in memory.
    String FileName() const { return fileName_; }
    void SetFileName(const String& fileName) { fileName_ = fileName; }

protected:
    void SetLevels(std::optional<PictureLevels> levels) { levels_ = std::move(levels); }

private:
    std::optional<PictureLevels> levels_;
    String fileName_;
};
