// SPDX-License-Identifier: MIT
#pragma once
// A bitmap of 8 bits per channel whose canvas the commands read and write pixel
// by pixel. A pane's bitmap always keeps the colours written to it exactly.

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    TCanvas* GetCanvas() { return &canvas_; }
    Property<TBitmap, TCanvas*, &TBitmap::GetCanvas> Canvas{this};

    // Makes this bitmap a copy of the source's image (an empty bitmap when the
    // source is null).
    void Assign(const TBitmap* source);

    // Resizes to width x height; every pixel becomes white.
    void SetSize(int width, int height);

    int GetWidth() const override { return static_cast<int>(store().width); }
    int GetHeight() const override { return static_cast<int>(store().height); }

    // Writes a Windows bitmap (BMP) file, whatever the name's extension.
    void SaveToFile(const String& fileName) const override;

    const QImage& DecodedImage() override { return image_; }
    const QImage& Image() const { return image_; }

    // Replaces the pixels with a copy of `image` converted to the bitmap's storage.
    void SetImage(const QImage& image);

private:
    friend class TCanvas;
    void adopt(QImage image);
    const PixelStore& store() const { return canvas_.Pixels.store_; }

    // Never shared with another QImage (every copy is deep), so writes through the
    // canvas's raw pointer can reach no other image.
    QImage image_;
    TCanvas canvas_;
};
