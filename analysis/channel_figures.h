// SPDX-License-Identifier: MIT
#pragma once
// The figures of one channel of any colour space over a rectangle of the
// picture, as the inspector gives them, and the value of every space at a
// pixel or averaged about it. The levels are those prism-batch's "channels"
// step writes: 256 for a stored channel of an 8-bit picture, else 65536 over
// the channel's range; mean and deviation are of the exact values. A stored
// channel (R, G, B, alpha) is given in the levels of its depth (0 to 255 or 0
// to 65535), as the statistics panel gives it; a derived one in its units.

#include "analysis/channel_images.h"
#include "analysis/percentiles.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

struct PictureStatistics;

struct ChannelRegionFigures {
    ColourSpace space = ColourSpace::Rgb;
    std::size_t channel = 0;
    QRect region;
    std::vector<std::uint64_t> counts; // a level each, 256 or 65536
    std::uint64_t pixels = 0;
    bool inLevels = false;                                 // a stored channel: units are its levels
    double mean = 0;                                       // in the channel's own units
    double standardDeviation = 0;                          // of the whole population
    double minimum = 0, maximum = 0, median = 0, mode = 0; // in units, from the levels
    std::uint64_t atLow = 0;                               // pixels at the bottom level (clipped)
    std::uint64_t atHigh = 0;                              // at the top level
    PercentileLevels percentiles{};                        // as levels

    // A level in the channel's own units.
    double UnitsOf(int level) const;
    int TopLevel() const { return static_cast<int>(counts.size()) - 1; }
};

// The figures of the channel over the rectangle (cut to the picture), counted
// in bands on Qt's thread pool. Once `stop` is set the bands left are not
// counted: the figures are then of part of the region, for throwing away.
ChannelRegionFigures FiguresOfChannel(const QImage& picture, const QRect& region, ColourSpace space,
                                      std::size_t channel, const std::atomic<bool>* stop = nullptr);

// Which values the figures of red, green and blue are of, as the statistics
// panel offers them: the stored values (at the picture's own depth, with the
// fully transparent pixels left out: StoredFigures, FullDepthFigures), the
// picture as the window shows it (on white, at 8 bits, a greyscale JPEG after
// its dithering), or the picture converted to sRGB from its colour profile.
// Alpha and the derived channels are always of every pixel's stored samples.
enum class FigureValues { Stored, Shown, Srgb };

// How the window names them: "Stored values", "As shown", "In sRGB".
QString FigureValuesTitle(FigureValues values);

// The values a picture's figures offer beyond the stored ones: as shown where
// they differ (transparency, a grey JPEG's dithering, more than 8 bits), in
// sRGB for a profile other than sRGB. Stored values come first.
std::vector<FigureValues> FigureValuesOffered(const PictureStatistics& whole);

// The figures of red, green or blue (0 to 2) of those values, made from the
// counts of the whole picture's statistics (StatisticsOfPicture) or a
// region's (StatisticsOfRegion, with `whole` the whole picture's): a stored
// channel in the levels of the picture's own depth, the others in 8-bit
// levels. Nullopt where the statistics do not hold them: no sRGB figures, or a
// region whose stored values only the decode of the whole picture counts (a
// greyscale JPEG's grey before its dithering, a grey map's levels over 255).
std::optional<ChannelRegionFigures> ColourFiguresOf(const PictureStatistics& statistics, FigureValues values,
                                                    std::size_t channel, const PictureStatistics* whole = nullptr);

// What a range of levels [first, last] of the figures holds: its pixels, their
// share of all, their mean in units, and the share of all pixels at or below
// `last`.
struct LevelRange {
    std::uint64_t pixels = 0;
    double share = 0;
    double mean = 0;
    double cumulativeShare = 0;
};
LevelRange RangeOf(const ChannelRegionFigures& figures, int first, int last);

// The figures of a region beside the whole picture's, as tab-separated text:
// a header row naming the file, space, channel, the values when they are
// named ("stored values", "as shown", "in sRGB") and region, then a row a
// figure ("pixels", "mean", ..., "share at top", "percentile 0.1", ...), the
// region's column first; lines end in "\n".
QString ChannelFiguresTable(const QString& fileName, const ChannelRegionFigures& region,
                            const ChannelRegionFigures& whole, const QString& values = {});

// The mean samples of the square of `size` pixels (1, 3, 5 or 9) centred on
// the pixel, cut to the picture.
PixelSample MeanSampleAt(const QImage& picture, QPoint pixel, int size);

// The sample's values in every space, one line a space: "RGB  R 0.5  G ...".
// `deep` writes the stored channels' levels at 16 bits, else at 8.
QString SampleValuesText(const PixelSample& sample, bool deep);
