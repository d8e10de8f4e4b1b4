// SPDX-License-Identifier: MIT
#pragma once
// The figures of the loaded picture, read from the panes without changing
// them: the whole picture at its own size (the counts its graphic kept when it
// was decoded) beside the working pane's 193 x 209 pixels.

#include "analysis/channel_statistics.h"
#include "analysis/percentiles.h"
#include "analysis/panes.h"
#include "platform/graphics/picture_kind.h"

#include <QRect>
#include <array>
#include <memory>
#include <optional>
#include <vector>

struct ChannelFigures {
    LevelCountTable counts{};
    ChannelStatistics statistics;
    PercentileLevels percentiles{}; // kPercentileNames' shares, from the counts
};

// The figures of the stored values where they differ from those shown
// (StoredLevels): red, green and blue (for grey, three times the grey), with
// alpha's own and the pixels left out as fully transparent.
struct StoredFigures {
    std::array<ChannelFigures, 3> colour;
    std::optional<ChannelFigures> alpha;
    std::uint64_t transparent = 0;
};

// A channel's figures at the picture's own depth (FullDepthLevels).
struct FullDepthChannel {
    std::shared_ptr<const std::vector<std::uint64_t>> counts; // a count a level
    ChannelStatistics statistics;                             // at255: at the top level
    PercentileLevels percentiles{};
};

struct FullDepthFigures {
    int levels = 0; // 65536, maxval + 1
    bool grey = false;
    std::array<FullDepthChannel, 3> channels; // red, green, blue; grey: the same three times
};

struct PictureStatistics {
    String fileName; // as given to Load
    int width = 0;
    int height = 0;
    PictureKind kind;
    DecodeCompleteness completeness;
    std::array<ChannelFigures, 3> picture;             // red, green, blue of the whole picture, or of the region
    std::array<ChannelFigures, 3> working;             // of the working pane as it stands
    std::optional<StoredFigures> stored;               // where they differ from `picture`
    std::optional<FullDepthFigures> fullDepth;         // of more than 8 bits a sample
    std::optional<std::array<ChannelFigures, 3>> srgb; // after conversion from a profile other than sRGB
    std::optional<QRect> region; // the rectangle `picture` is of, in stored coordinates; none: all
};

// The figures of the source pane's picture and of the working pane, or nullopt
// when the source pane holds no picture or its pixels were never decoded (a
// failed Load). A working pane that holds no bitmap yet counts no pixels. Reads
// only: no pane changes.
std::optional<PictureStatistics> StatisticsOfPanes(TImage* sourcePane, TImage* workingPane);
inline std::optional<PictureStatistics> StatisticsOfPanes(const Panes& panes)
{
    return StatisticsOfPanes(panes.Image1, panes.Image2);
}

// The same figures of a picture and a working image held outside panes (a
// picture read and drawn as Load reads and draws it: LoadWithoutPanes); a null
// working image counts no pixels.
std::optional<PictureStatistics> StatisticsOfPicture(const TGraphic* picture, const TBitmap* working);

// Raises Exception, saying so, unless the rectangle lies inside a picture of
// that size (and holds a pixel); the message names the picture's file.
void RequireRegionInside(const QRect& region, int width, int height, const String& fileName);

// The figures of the picture's rectangle in place of the whole picture's,
// counted from its decoded pixels as the whole picture's were: `picture` is the
// region's, `working` the working image's. Nullopt as StatisticsOfPicture;
// raises as RequireRegionInside, and as the graphic's DecodedImage.
std::optional<PictureStatistics> StatisticsOfRegion(TGraphic* picture, const TBitmap* working, const QRect& region);

// Why StatisticsOfPanes gave nothing, as a clause for a message:
// "no picture is loaded", "the picture \"NAME\" could not be decoded".
String NoStatisticsReason(TImage* sourcePane);
String NoStatisticsReason(const TGraphic* picture);

// Which of the picture's figures a view of them shows: the stored values (of
// a picture whose stored values differ from those shown, those; else the
// picture's), the picture as shown, or the picture in sRGB.
enum class FiguresShown { Stored, AsShown, Srgb };

// The figures as tab-separated text: a row naming the file ("file", its name as
// the window shows it), a header row ("figure", the three channels of the
// picture, then of the working image) and one row a figure, lines ending in
// "\n". Shares are fractions (0 to 1), other numbers as in prism-batch's stats:
// plain digits, whatever the locale. Then, each after an empty line and headed
// by a row naming it and its columns, the sections of all else there is:
//   "figure": the percentiles of the same six columns, "percentile 0.1" to
//     "percentile 99.9";
//   "kind": how the file stores the picture, what the first table is of and
//     which figures `shown` names, one value a row;
//   "stored values" (where they differ from those shown): the colour channels,
//     or one grey, then alpha, with the figures and percentiles and the pixels
//     left out as fully transparent;
//   "at N bits" (samples of more than 8 bits): the same figures on the
//     picture's own scale, at its top level in place of 255;
//   "in sRGB" (a colour profile other than sRGB): after conversion to sRGB.
String StatisticsTable(const PictureStatistics& statistics, FiguresShown shown = FiguresShown::Stored);

// The counts as tab-separated text: the file row, a header row ("level", then
// the columns of StatisticsTable) and a row for each level 0 to 255, in plain
// digits.
String CountsTable(const PictureStatistics& statistics);

// A cell of tab-separated text: as it is, or, holding a tab, a line break or a
// leading quote, in double quotes with its quotes doubled, as spreadsheets
// read it.
String TabSeparatedCell(const String& text);

// The working pane's counts alone (every channel's 256 levels), as the panel
// and the statistics count them; all zero for a pane without a bitmap.
std::array<LevelCountTable, 3> WorkingPaneCounts(TImage* workingPane);

// A number with at least 6 significant digits and no more than it needs to
// read back exactly: how every figure that is not a whole number is written.
String FigureText(double value);
