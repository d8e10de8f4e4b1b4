// SPDX-License-Identifier: MIT
#pragma once
// How many pixels of a picture hold each of the 256 levels of red, green and
// blue: the whole picture's statistics are made from these counts alone.

#include "platform/graphics/exceptions.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// How many pixels of one channel hold each level 0 to 255 (the index). The
// Histogram command keeps its own 32-bit table of a pane's levels
// (HistogramCounts, analysis/histogram_bars.h); every other count is this one.
using LevelCountTable = std::array<std::uint64_t, 256>;

struct RgbLevelCounts {
    // Red, green and blue, in that order.
    std::array<LevelCountTable, 3> channels{};

    // The pixels counted (every channel counts each pixel once).
    std::uint64_t Pixels() const;
    bool operator==(const RgbLevelCounts&) const = default;
};

// Adds the levels of rows [top, bottom) of `image` (clamped to the image) to
// `counts`, as the picture shows on white: a pixel of alpha a and level c counts
// at round(c * a / 255 + 255 - a), exactly, an opaque one at c (a premultiplied
// image at p + 255 - a, its premultiplied p being rounded). Indexed images count
// through their colour table, 16-bit samples as Qt reduces them to 8 bits.
// Bands may be counted in any order, on any thread, each into its own counts:
// the sum of the bands' counts is the image's.
void CountLevels(const QImage& image, int top, int bottom, RgbLevelCounts& counts);

// Every row of the image; a large one in bands on Qt's thread pool.
RgbLevelCounts CountLevels(const QImage& image);

// Counts added a few rows at a time, from any images (of any formats): for a
// decoder that passes its rows through a small band and keeps none of them.
// Gives what CountLevels gives for the rows added, as one picture.
class TLevelTally {
public:
    TLevelTally();
    ~TLevelTally();
    TLevelTally(const TLevelTally&) = delete;
    TLevelTally& operator=(const TLevelTally&) = delete;

    // Adds rows [top, bottom) of `image`, clamped to it.
    void Add(const QImage& image, int top, int bottom) noexcept;

    // The counts of every row added.
    RgbLevelCounts Counts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The counts of an image being filled top to bottom, made row by row as the
// rows are completed, by the thread that fills them: while a row is still in
// its cache, counting it costs no pass over memory. Gives what CountLevels
// gives for the finished image.
class TRowLevelCounter {
public:
    // The rows being filled, `first + y * stride`, of a picture of `size` in
    // `format` (with `colorTable` for an indexed one); they must outlive the
    // counter.
    TRowLevelCounter(const uchar* first, qsizetype stride, QSize size, QImage::Format format,
                     const QList<QRgb>& colorTable);
    ~TRowLevelCounter();
    TRowLevelCounter(const TRowLevelCounter&) = delete;
    TRowLevelCounter& operator=(const TRowLevelCounter&) = delete;

    // Rows [0, rows) hold their final pixels.
    void RowsReady(int rows) noexcept;

    // Every row is final: the counts of the whole image.
    RgbLevelCounts Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the picture the counts were made of is whole, as its reader found it.
struct DecodeCompleteness {
    // Warnings the decoder met and passed over (libjpeg's corrupt data, data
    // ending early); 0 for readers that report none.
    int warnings = 0;
    // The data ended before the picture did; the rows the decoder made up for the
    // missing data are counted like the others.
    bool endedEarly = false;

    bool Complete() const { return !endedEarly; }
};

// The stored values of a picture where they differ from the levels it shows:
// of a picture with transparency, the unassociated colour values of the pixels
// whose stored alpha is above 0, with alpha's own levels; of a greyscale JPEG,
// its grey samples before the dithering (in all three channels). Samples of
// more than 8 bits count at their nearest 8-bit level, round(x / 257).
struct StoredLevels {
    RgbLevelCounts colour;
    bool hasAlpha = false;
    LevelCountTable alpha{};       // every pixel's, with hasAlpha
    std::uint64_t transparent = 0; // pixels of stored alpha 0, not in `colour`
};

// The stored levels of an image with transparency (some pixel of alpha below
// its maximum), or nullopt for an opaque one.
std::optional<StoredLevels> CountStoredLevels(const QImage& image);

// The counts of a picture of more than 8 bits a sample at its own depth: each
// channel's pixels at each of `levels` levels (65536 for 16-bit samples,
// maxval + 1 for a grey or pix map), of the pixels `stored` counts when the
// picture has transparency, of every pixel otherwise. Grey keeps one channel.
struct FullDepthLevels {
    int levels = 0;
    bool grey = false;
    std::vector<std::vector<std::uint64_t>> channels; // red, green, blue; or grey alone

    const std::vector<std::uint64_t>& Channel(int c) const { return channels[grey ? 0 : c]; }
};

// The full-depth counts of an image of 16-bit samples (Grayscale16, RGBA64,
// RGBX64 and their premultiplied forms, counted unassociated); nullopt for
// images of 8 bits or fewer.
std::optional<FullDepthLevels> CountFullDepthLevels(const QImage& image);

// What the counts of a decoded picture are of, kept with the picture.
struct PictureLevels {
    RgbLevelCounts counts;
    DecodeCompleteness completeness;
    std::optional<StoredLevels> stored;
    std::optional<FullDepthLevels> fullDepth;
    // After conversion from a colour profile other than sRGB (TSrgbTally).
    std::optional<RgbLevelCounts> srgb;
};
