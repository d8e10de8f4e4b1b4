// SPDX-License-Identifier: MIT
#pragma once
// JPEG pictures, decoded with libjpeg-turbo in two stages: loading copies the file
// into memory and reads only its header; the first draw decodes the pixels once
// and keeps them for every later draw.

#include "platform/graphics/graphic.h"
#include "platform/graphics/picture_limits.h"

#include <QByteArray>
#include <QColorSpace>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class JpegDecompressor;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;

    // Copies the file into memory and reads its header (an empty file loads
    // without error), keeping `options` for the decode; or takes over the
    // picture decoded ahead (options.ahead) when it is of this file, unchanged.
    // Raises EJPEG "JPEG error #<code>" when libjpeg rejects the header, and
    // EInvalidGraphic for pictures Prism does not open (too large, an
    // unsupported component count, more scans than its size allows:
    // CheckJpegDecodeWork).
    void LoadFromFile(const String& fileName, const DecodeOptions& options) override;
    using TGraphic::LoadFromFile;

    std::optional<DecodeHeader> ReadDecodeHeader(const String& fileName) const override;

    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    bool Grayscale() const { return grayscale_; }
    bool ProgressiveEncoding() const { return multipleScans_; }

    // Colour space, chroma subsampling, progressive or not, an ICC profile, the
    // EXIF orientation: from the header read at load.
    PictureKind Kind() const override { return kind_; }

    // Decodes on the first call: full size, floating-point IDCT, block smoothing,
    // fancy upsampling, one pass. Greyscale (and, with the options' display of 8
    // bits per pixel or fewer, colour) is quantised to 236 colours with
    // Floyd-Steinberg dithering into an 8-bit image; colour otherwise keeps
    // libjpeg's samples in a 24-bit image. Raises EJPEG on a decoding error,
    // EInvalidGraphic when the decode was cancelled (DecodeOptions::cancel),
    // again on every later call. Counts the levels of the decoded pixels, with
    // libjpeg's warnings (see Levels); stretches the rows to the options'
    // stretchSizes as they come (StretchedImage).
    QImage DecodedImage() override;

    // With DecodeOptions::onlyStretches, for a picture of a megapixel or more
    // and one of the options' stretchSizes: the first call decodes the rows
    // through bands of a few rows (DecodeOptions::onlyStretches), stretching
    // and counting them as they come, and keeps the stretches and the counts
    // but none of the rows. A later
    // DecodedImage decodes it again, whole. Otherwise as TGraphic's.
    QImage StretchedImage(QSize size) override;

    // A greyscale picture's grey samples before the dithering, as djpeg writes
    // them, in a Grayscale8 image: decoded again. DecodedImage for colour.
    QImage StoredImage() override;

private:
    friend class DecodeAhead;
    // LoadFromFile's own work, with the stamp of the file read.
    void readFile(const String& fileName, const DecodeOptions& options, FileStamp* stamp);
    void adopt(TJPEGImage& picture, const DecodeOptions& options);
    // Decodes whole, or `throughBand` for the stretches alone; keeps the
    // pixels and the stretches, the levels or the error.
    void decodeOnce(bool throughBand);
    // Sets `counts` where the decode counted the levels itself.
    QImage decode(DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts, bool throughBand,
                  std::vector<QImage>& stretches, std::optional<RgbLevelCounts>& srgb) const;
    void decodeThroughBand(JpegDecompressor& jpeg, const QImage& band, unsigned char* cmykRow,
                           DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts,
                           std::vector<QImage>& stretches, std::optional<RgbLevelCounts>& srgb) const;
    // Whether the levels are also counted in sRGB: a profile Qt reads, of colour, not sRGB.
    bool convertsToSrgb() const;
    // The grey samples of a greyscale picture before their dithering.
    StoredLevels storedGrey() const;
    // Reads the header and starts a decode of the samples as stored, with no dithering.
    void startUndithered(JpegDecompressor& jpeg) const;
    [[noreturn]] void raiseDecodeError() const;
    EInvalidGraphic cancelled() const;

    String fileName_;
    DecodeOptions options_; // without the decode ahead, once loaded
    QByteArray data_;
    int width_ = 0;
    int height_ = 0;
    bool grayscale_ = false;
    bool multipleScans_ = false;
    PictureKind kind_;
    QColorSpace colourSpace_; // of its ICC profile; invalid without one Qt reads
    bool decoded_ = false;
    bool onlyStretched_ = false; // decoded through a band: the stretches kept, no pixels
    bool decoding_ = false;
    QImage image_;
    String decodeError_;                  // the message of a failed decode, raised again on later draws
    bool decodeErrorFromLibjpeg_ = false; // raised as EJPEG, else as EInvalidGraphic
};

// A JPEG picture read and decoded on a thread of its own, ahead of its load,
// while the job that loads it starts up. A load whose options hold the handle
// (DecodeOptions::ahead) takes the picture over when the file it opens is the
// one read ahead, unchanged since; whatever fails ahead is left to that load
// and its draw, which then do their work and report as without it.
class DecodeAhead {
public:
    // Starts reading and decoding `fileName` as `options` say, stretched to
    // each of their stretchSizes. Their cancellation token is left out: no one
    // waits for this decode yet.
    DecodeAhead(const String& fileName, DecodeOptions options);
    // Waits for the thread.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The picture, for a load of `fileName` with `options`, once the decode
    // ended: null when it is another name, when the file that name opens now
    // is not the one read (another device, inode, size, modification or change
    // time), when anything failed ahead, when it was taken already, or when
    // the options ask for another display depth's colours.
    std::unique_ptr<TJPEGImage> Take(const String& fileName, const DecodeOptions& options);

    // Waits until the file is read and decoded (or failed). For the one that
    // takes the picture, on that one's thread.
    void Wait();

private:
    String fileName_;
    int displayBitsPerPixel_;
    std::mutex mutex_;
    std::optional<FileStamp> stamp_;      // of the file read, set by the thread
    std::unique_ptr<TJPEGImage> picture_; // set once read and decoded without error
    std::thread thread_;
};
