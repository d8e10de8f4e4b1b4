// SPDX-License-Identifier: MIT
#pragma once
// Pictures read by Qt's image readers: every raster format but JPEG (BMP, PNG,
// GIF, ICO, the PBM family, ...). Transparency is kept, so drawing leaves what
// is under transparent pixels.

#include "platform/graphics/graphic.h"

#include <vector>

struct RasterFormat {
    String extension;
    String description;
};

// The raster formats Qt's readers on this machine read, JPEG and vector formats
// left out, with a plain description each.
std::vector<RasterFormat> RasterImageFormats();

class TRasterImage : public TGraphic {
public:
    // `format` is the extension whose reader reads this picture; the bytes must
    // be of that format (contents never choose another reader).
    explicit TRasterImage(const String& format);

    int GetWidth() const override { return image_.width(); }
    int GetHeight() const override { return image_.height(); }

    // Reads the first image of the file, refusing pictures over the size limit
    // before their pixels are allocated.
    void LoadFromFile(const String& fileName) override;

    QImage DecodedImage() override { return image_; }

private:
    QByteArray format_;
    QImage image_;
};
