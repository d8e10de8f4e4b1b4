// SPDX-License-Identifier: MIT
#pragma once
// One libjpeg decompression object reading a JPEG file held in memory: the
// libjpeg side of TJPEGImage. libjpeg's error exit longjmps, and no C++
// exception may unwind through its C frames, so every step runs behind its own
// setjmp and reports failure by its return value; the caller throws once the
// step has returned.

#include "platform/graphics/decode_cancellation.h"
#include "platform/graphics/picture_limits.h"

#include <QByteArray>
#include <csetjmp>
#include <functional>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

// Scans a file may hold before it is refused: real files have a few dozen at
// most, while a small hostile file with thousands of scans over a large declared
// size takes seconds to decode.
constexpr int kMaxJpegScans = 500;

// What libjpeg's colour quantiser reduces to when asked.
constexpr int kQuantisedColours = 236;

class JpegDecompressor {
public:
    // `file` is read in place and must outlive the decompressor, as must
    // `cancel` (may be null), which a long decode asks now and then.
    explicit JpegDecompressor(const QByteArray& file, const DecodeCancelToken* cancel = nullptr);
    // Destroys the libjpeg object, whatever step it reached or failed in.
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    // Creates the object and reads the header up to the first scan, an image
    // required, and whether more scans follow. An empty file fails here with
    // JERR_INPUT_EMPTY. With `keepMetadata`, the APP1 (EXIF) and APP2 (ICC
    // profile) markers are kept in Info().marker_list.
    bool ReadHeader(bool keepMetadata = false);

    // After ReadHeader: full size, floating-point IDCT, block smoothing, fancy
    // upsampling, one pass; four-component files come out as CMYK. With
    // `quantise`, libjpeg quantises to kQuantisedColours with Floyd-Steinberg
    // dithering, two-pass where it has one (colour). Starts decompressing, which
    // reads a multi-scan file whole; a file of more than kMaxJpegScans scans
    // fails. libjpeg allocates at most `memoryLimit` bytes for its whole-image
    // buffers and the rest (LibjpegMemoryLimit: what a picture of this size
    // needs), and fails with JERR_NO_BACKING_STORE past it.
    bool Start(bool quantise, long memoryLimit);

    // After Start: reads every row, one per call, row y into `first + y * stride`
    // (output_width * 3 bytes, or one byte per pixel when quantised), or, with
    // `bandRows`, into `first + (y % bandRows) * stride`: a band of rows reused
    // from top to bottom, each row to be taken before it is written over. CMYK
    // rows go through `cmykRow` (output_width * 4 bytes) and are stored as RGB.
    // Then ends the decompression. `rowsDone`, when given, is told after each
    // row how many rows are complete; it must not throw.
    bool ReadRows(unsigned char* first, qsizetype stride, unsigned char* cmykRow,
                  const std::function<void(int)>& rowsDone = {}, int bandRows = 0);

    const jpeg_decompress_struct& Info() const { return info_; }
    bool MultipleScans() const { return multipleScans_; }

    // After a failed step: whether the progress monitor stopped a file of too
    // many scans, or a decode the person cancelled (DecodeCancellation), and
    // otherwise libjpeg's message code.
    bool TooManyScans() const { return tooManyScans_; }
    bool Cancelled() const { return cancelled_; }
    int ErrorCode() const { return errors_.msg_code; }

    // The warnings libjpeg met and passed over so far (corrupt data, a missing
    // end), and whether one of them was the data ending before the picture: the
    // memory source then ends the data with an end marker, and the rows still
    // missing come out as libjpeg fills them.
    int Warnings() const { return warnings_; }
    bool DataEndedEarly() const { return dataEndedEarly_; }

private:
    static void errorExit(j_common_ptr info);
    static void emitMessage(j_common_ptr info, int level);
    static void outputMessage(j_common_ptr info);
    static void monitorProgress(j_common_ptr info);

    // Only plain C data: a longjmp leaves these as the interrupted call left them.
    const QByteArray& file_;
    jpeg_decompress_struct info_{};
    jpeg_error_mgr errors_{};
    jpeg_progress_mgr progress_{};
    std::jmp_buf jump_;
    bool multipleScans_ = false;
    bool tooManyScans_ = false;
    DecodeCancellation cancellation_;
    bool cancelled_ = false;
    int warnings_ = 0;
    bool dataEndedEarly_ = false;
};

// The most libjpeg needs for decoding the file whose header `info` holds: the
// DCT coefficients of a whole multi-scan image (two bytes a sample, the MCU
// padding included), the two-pass quantiser's whole-image buffer (three bytes a
// pixel), and room for its tables and the row buffers, which grow with the width.
long LibjpegMemoryLimit(const jpeg_decompress_struct& info);

// What decoding the file whose header `info` holds takes (DecodeMemoryNeed):
// the bitmap (a byte a pixel for greyscale and quantised colour, three for
// colour), the file, which the picture keeps, and, for a file of several scans,
// the coefficients of every block, or for quantised colour the two-pass
// quantiser's whole-image buffer.
DecodeHeader JpegDecodeHeader(const jpeg_decompress_struct& info, bool multipleScans, bool quantiseColour,
                              qint64 fileBytes);

// Browsers' reading of Adobe's inverted CMYK (as Photoshop and ImageMagick
// write it): R = C * K / 255, G = M * K / 255, B = Y * K / 255 on the stored
// values, rounded. `cmyk` holds 4 bytes a pixel, `rgb` receives 3.
void InvertedCmykToRgb(const unsigned char* cmyk, unsigned char* rgb, unsigned width);
