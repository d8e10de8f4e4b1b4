// SPDX-License-Identifier: MIT
#pragma once
// Pictures read by Qt's image readers: every raster format but JPEG (BMP, PNG,
// GIF, ICO, the PBM family, ...), except TGA and grey and pix maps of a maxval
// other than 255, which Prism reads itself (tga_image.h, pnm_levels.h).
// Transparency is kept, so drawing leaves what is under transparent pixels.

#include "platform/graphics/graphic.h"
#include "platform/graphics/pnm_levels.h"
#include "platform/graphics/raster_refusal.h"

#include <atomic>
#include <functional>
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
    // before their pixels are allocated, and counts its levels (see Levels). A
    // Windows bitmap shorter than its header says is counted as ended early. A
    // grey or pix map of a maxval other than 255 is read by Prism itself, each
    // sample at its nearest level (pnm_levels.h).
    void LoadFromFile(const String& fileName, const DecodeOptions& options) override;
    using TGraphic::LoadFromFile;

    std::optional<DecodeHeader> ReadDecodeHeader(const String& fileName) const override;

    QImage DecodedImage() override { return image_; }

    // The format's name; whether a colour space, a rotation or more than 8 bits a
    // sample were declared; of an animation, its frames.
    PictureKind Kind() const override { return kind_; }

private:
    // A grey or pix map whose samples Qt's reader would round down (pnm_levels.h).
    void loadScaledPnm(const String& fileName, const PnmHeader& header, const DecodeOptions& options);
    // A TGA file, every kind the format defines, with or without the footer
    // Qt's reader needs (tga_image.h).
    void loadTga(const String& fileName, const DecodeOptions& options);
    // A TIFF of CMYK in 16-bit samples, which Qt's reader does not read
    // (tiff_cmyk.h); stops at the next row once `stop` is set.
    void loadCmykTiff(const String& fileName, const TiffDirectory& directory, const DecodeOptions& options,
                      const std::atomic<bool>& stop);
    // A zeroed picture for Prism's own readers; raises where there is no memory.
    static QImage newPicture(const String& fileName, int width, int height, QImage::Format format,
                             const DecodeOptions& options);
    // Runs `load` of a fresh graphic of this format on a helper thread while
    // the window's Escape can stop it (RunCancellably, whose `stop` the load
    // may look at), then takes what it read; raises the cancellation's
    // message, this graphic unchanged.
    void whileEscapeCan(const String& fileName, const DecodeOptions& options,
                        const std::function<void(TRasterImage&, const std::atomic<bool>& stop)>& load);
    static EInvalidGraphic cancelledLoad(const String& fileName);
    // The kind every reader starts from: the format, named by its extension.
    PictureKind plainKind() const;
    // Takes the read picture: counts its levels (at its own depth too, when its
    // samples have 16 bits) and forgets the stretches of the last.
    void keep(QImage image, PictureKind kind, const DecodeCompleteness& completeness);
    // With the full-depth counts its reader made itself.
    void keep(QImage image, PictureKind kind, const DecodeCompleteness& completeness,
              std::optional<FullDepthLevels> fullDepth);

    QByteArray format_;
    PictureKind kind_;
    QImage image_;
};
