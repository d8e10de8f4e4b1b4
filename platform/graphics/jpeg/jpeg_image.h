// SPDX-License-Identifier: MIT
#pragma once
// JPEG pictures, decoded with libjpeg-turbo in two stages: loading copies the file
// into memory and reads only its header; the first draw decodes the pixels once
// and keeps them for every later draw.

#include "platform/graphics/graphic.h"

#include <QByteArray>

class JpegDecompressor;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;

    // Copies the file into memory and reads its header (an empty file loads
    // without error). Raises EJPEG "JPEG error #<code>" when libjpeg rejects the
    // header, and EInvalidGraphic for pictures Prism does not open (too large,
    // an unsupported component count, more scans than its size allows:
    // CheckJpegDecodeWork).
    void LoadFromFile(const String& fileName) override;

    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    bool Grayscale() const { return grayscale_; }
    bool ProgressiveEncoding() const { return multipleScans_; }

    // Colour space, chroma subsampling, progressive or not, an ICC profile, the
    // EXIF orientation: from the header read at load.
    PictureKind Kind() const override { return kind_; }

    // Decodes on the first call: full size, floating-point IDCT, block smoothing,
    // fancy upsampling, one pass. Greyscale (and, on a display of 8 bits per pixel
    // or fewer, colour) is quantised to 236 colours with Floyd-Steinberg dithering
    // into an 8-bit image; colour otherwise keeps libjpeg's samples in a 24-bit
    // image. Raises EJPEG on a decoding error, EInvalidGraphic when the person
    // cancelled the decode (DecodeCancellation), again on every later call. Counts
    // the levels of the decoded pixels, with libjpeg's warnings (see Levels).
    QImage DecodedImage() override;

    // Once KeepOnlyStretches was called, and for a picture of a megapixel or
    // more: the first call decodes the rows through a band of a few rows,
    // stretching them to `size` and counting them as they come, and keeps the
    // stretch and the counts but none of the rows. Gives that stretch, for that
    // size only; null otherwise, when the draw decodes the picture whole. A
    // later DecodedImage decodes it again, whole. Raises as DecodedImage.
    QImage StretchedImage(QSize size) override;

    // For a process whose pictures are drawn at one size and never shown at
    // their own (prism-batch without a step that draws the window): from now on
    // large pictures hold their stretch, not their pixels (StretchedImage).
    static void KeepOnlyStretches(bool keep = true);

    // The display's bits per pixel (times colour planes), read once at start-up;
    // 24 until then. Tests set it to cover the quantised colour path.
    static void SetDisplayBitsPerPixel(int bits);
    static int DisplayBitsPerPixel();

    // Starts reading and decoding `fileName` on a thread of its own, for the
    // first LoadFromFile of that name to take over when the file is unchanged
    // since; whatever fails there is left to that load and its draw, which then
    // do their work and report as without it. With `stretchTo`, the rows are
    // stretched to that size as they come, for a draw at that size to find.
    static void DecodeAhead(const String& fileName, QSize stretchTo = QSize());

private:
    bool takeDecodedAhead(const String& fileName);
    // Decodes whole, or with `onlyStretchedTo` through a band for its stretch
    // alone; keeps the pixels or the stretch, the levels or the error.
    void decodeOnce(QSize onlyStretchedTo);
    // Sets `counts` where the decode counted the levels itself. With
    // `onlyStretchedTo`, gives a null image and sets `stretched` instead.
    QImage decode(DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts, QSize onlyStretchedTo,
                  QImage& stretched) const;
    QImage decodeThroughBand(JpegDecompressor& jpeg, const QImage& band, unsigned char* cmykRow, QSize stretchTo,
                             DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts,
                             QImage& stretched) const;
    [[noreturn]] void raiseDecodeError() const;
    EInvalidGraphic cancelled() const;

    String fileName_;
    QByteArray data_;
    int width_ = 0;
    int height_ = 0;
    bool grayscale_ = false;
    bool multipleScans_ = false;
    PictureKind kind_;
    bool decoded_ = false;
    bool decoding_ = false;
    QImage image_;
    QImage stretch_; // of a picture kept only as its stretch (StretchedImage)
    String decodeError_; // the message of a failed decode, raised again on later draws
    bool decodeErrorFromLibjpeg_ = false; // raised as EJPEG, else as EInvalidGraphic
};
