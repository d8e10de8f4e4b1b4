// SPDX-License-Identifier: MIT
#pragma once
// A bitmap of 8 bits per channel whose canvas the commands read and write pixel
// by pixel. A pane's bitmap always keeps the colours written to it exactly.
// The bitmap is the only owner of its pixels: its canvas holds a raw view of
// them, so no QImage that shares them ever leaves it; what it hands out are
// deep copies.

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"

class TBitmap : public TGraphic, private CanvasSurface {
public:
    TBitmap();
    ~TBitmap() override;

    [[gnu::always_inline]] TCanvas* GetCanvas() { return &canvas_; }
    Property<TBitmap, TCanvas*, &TBitmap::GetCanvas> Canvas{this};

    // Makes this bitmap a copy of the source's image (an empty bitmap when the
    // source is null).
    void Assign(const TBitmap* source);

    // Resizes to width x height; every pixel becomes white.
    void SetSize(int width, int height);

    int GetWidth() const override { return image_.width(); }
    int GetHeight() const override { return image_.height(); }

    // Writes a Windows bitmap (BMP) file, whatever the name's extension.
    void SaveToFile(const String& fileName) const override;
    void SaveToFile(WriteTarget target) const override;

    // A deep copy of the pixels: later writes to the bitmap do not show in it,
    // and keeping it does not pin the bitmap's memory.
    QImage DecodedImage() override;

    // Made anew at every call, never kept: the pixels may be written since. At
    // the bitmap's own size, without a copy, a read-only view of the pixels
    // themselves, for a draw to copy at once: it shows later writes and dies
    // with the bitmap, so whoever keeps it keeps a copy (QImage::copy).
    QImage StretchedImage(QSize size) override;

    // How many pixels hold each level of red, green and blue now, counted where
    // the pixels lie, without a copy.
    RgbLevelCounts LevelCounts() const;

    // Replaces the pixels with a copy of `image` converted to the bitmap's storage.
    void SetImage(const QImage& image);

private:
    PixelStore PixelView() override;
    void Paint(const std::function<void(QPainter&)>& paint) override;
    void adopt(QImage image);
    // `image` in memory with the room a bitmap keeps (kPixelRoom), or as it is
    // when it has that room; a deep copy in any case when `image` is shared.
    // Raises when there is no memory for it.
    QImage withRoom(QImage image, bool shared);
    // A width x height image in new memory with room, its pixels not yet
    // written (the caller writes them all). Raises when there is no memory.
    QImage roomyImage(int width, int height);

    // Never shared with another QImage (every copy is deep), so writes through the
    // canvas's raw view can reach no other image and the view stays valid until
    // the bitmap itself replaces the image, which refreshes the canvas.
    QImage image_;
    const uchar* roomyBits_ = nullptr; // the memory with room that image_ was given, if any
    TCanvas canvas_;
    // An empty bitmap's store: every row is this one row of room, its own so
    // that no other bitmap's writes meet it; never read unmasked.
    PixelWord emptyRoom_[kPixelRoom];
};
