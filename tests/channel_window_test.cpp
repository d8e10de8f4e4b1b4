// SPDX-License-Identifier: MIT
// The channel inspector, offscreen: how it opens from the main window and
// follows its loads; the view's frames (nearest squares above 1:1, the
// pyramid's box-filtered halvings below, zoom about a point, channels, tints
// and clipping marks); the figures of a region against scikit-image and numpy
// (tests/oracles/channels.py) on a real photograph, a 16-bit picture and one
// with transparency; the stored, as shown and sRGB figures of red, green and
// blue against numpy (full_depth.py, level_figures.py) and lcms2; a picture
// turned by each EXIF orientation against djpeg and Pillow's exif_transpose
// (orientation.py), read in stored coordinates; the pixel readout, the copied
// table, the histogram's range, the exports; and that every control is
// reachable and named.
#include "analysis/channel_figures.h"
#include "analysis/channel_view.h"
#include "analysis/picture_orientation.h"
#include "app/window/desktop_command_line.h"
#include "app/window/form1.h"
#include "app/window/channel_window.h"
#include "app/window/statistics_panel.h"
#include "fixtures.h"
#include "platform/controls/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QClipboard>
#include <QColorSpace>
#include <QComboBox>
#include <QXmlStreamReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointingDevice>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>

namespace {

// ------------------------------------------------------------- the pyramid

TEST(ViewPyramid, HalvesByTheMeansOfTwoByTwoBlocks)
{
    // 5 x 3: the odd column and row take the means of the pixels there are.
    QImage picture(5, 3, QImage::Format_Grayscale8);
    // The last column and row are picked to test the edges: 40 and 141 sum to an odd number, so
    // their mean of 90.5 shows which way halves round, and the lone 255 in the corner would come
    // out darker if missing neighbours were averaged in as zeros.
    const uchar levels[3][5] = {{0, 10, 20, 30, 40}, {100, 110, 120, 130, 141}, {7, 8, 9, 10, 255}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.scanLine(y)[x] = levels[y][x];
    ViewPyramid pyramid(picture);
    // Sides halve rounding up, 5 to 3 to 2 and 3 to 2 to 1. The count is checked first because the
    // calls below ask for levels 1 and 2.
    ASSERT_EQ(pyramid.LevelCount(), 3); // 5x3, 3x2, 2x1
    // This reference is still read after Level(2) has been asked for, so making a deeper level
    // must not move or free the ones before it.
    const QImage& half = pyramid.Level(1);
    ASSERT_EQ(half.size(), QSize(3, 2));
    EXPECT_EQ(half.constScanLine(0)[0], 55);  // (0 + 10 + 100 + 110) / 4
    EXPECT_EQ(half.constScanLine(0)[2], 91);  // (40 + 141) / 2, rounded
    EXPECT_EQ(half.constScanLine(1)[1], 10);  // (9 + 10) / 2, rounded up from 9.5
    EXPECT_EQ(half.constScanLine(1)[2], 255); // the corner alone
    EXPECT_EQ(pyramid.Level(2).size(), QSize(2, 1));
    // The picture itself is not counted, just the halvings. QImage pads rows to 4 bytes, so the 3
    // x 2 level takes 8 bytes and the 2 x 1 level takes 4.
    EXPECT_EQ(pyramid.ExtraBytes(), half.sizeInBytes() + pyramid.Level(2).sizeInBytes());
}

// Compares the address of the pixels to prove sharing, then the size of the halvings to bound the
// memory a view costs beyond the decoded picture.
TEST(ViewPyramid, SharesTheDecodedPictureAndKeepsAtMostAThirdBeside)
{
    const QImage photo = SyntheticPhoto(1024, 768).convertToFormat(QImage::Format_RGB888);
    ViewPyramid pyramid(photo);
    // Touches each level before the bytes are added up, so the bound below holds whether levels
    // are made ahead or on first use.
    for (int n = 0; n < pyramid.LevelCount(); ++n)
        pyramid.Level(n);
    // QImage shares its pixels until one of the holders writes, and constBits does not detach, so
    // equal addresses mean the same buffer. Calling bits on a shared image would make a copy and
    // spoil the comparison.
    EXPECT_EQ(pyramid.Level(0).constBits(), photo.constBits()) << "no copy of the picture";
    // Each halving has a quarter of the pixels of the one before, and 1/4 + 1/16 + ... approaches
    // 1/3. Here that is 2,359,296 / 3 = 786,432 bytes; the extra 64 KiB leaves room for row
    // padding and for odd sides, which round up.
    EXPECT_LE(pyramid.ExtraBytes(), photo.sizeInBytes() / 3 + 64 * 1024);
}

// One decoder format and the format its smaller levels must have. The table shows the rule: 8-bit
// grey for greys, RGB888 for opaque colour and palettes, ARGB32 wherever there is transparency.
struct SharedCase {
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits or underscores.
    const char* name;
    QImage::Format format;
    // Expected from level 1 down; level 0 keeps the picture's own format.
    QImage::Format halvings;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name in a failure.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const SharedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every format a decoder gives is viewed as it is, at full size: nothing is
// copied but the halvings, at 8 bits a sample.
const SharedCase kShared[] = {
    {"Grey8", QImage::Format_Grayscale8, QImage::Format_Grayscale8},
    {"Grey16", QImage::Format_Grayscale16, QImage::Format_Grayscale8},
    {"Rgb888", QImage::Format_RGB888, QImage::Format_RGB888},
    {"Rgb32", QImage::Format_RGB32, QImage::Format_RGB888},
    {"Argb32", QImage::Format_ARGB32, QImage::Format_ARGB32},
    {"Premultiplied32", QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32},
    {"Rgba8888", QImage::Format_RGBA8888, QImage::Format_ARGB32},
    {"Indexed8", QImage::Format_Indexed8, QImage::Format_RGB888},
    {"Rgbx64", QImage::Format_RGBX64, QImage::Format_RGB888},
    {"Rgba64", QImage::Format_RGBA64, QImage::Format_ARGB32},
    {"Premultiplied64", QImage::Format_RGBA64_Premultiplied, QImage::Format_ARGB32},
};

// Carries the parameter and no state; each test builds its own picture and pyramid.
class PyramidOf : public ::testing::TestWithParam<SharedCase> {};

// Makes a picture in the format under test, checks that it is shared and how its halvings are
// kept, then draws it at 1:1 and compares samples with Qt's own conversion to ARGB32 laid over
// white.
TEST_P(PyramidOf, SharesThePictureAndKeepsItsHalvingsAt8Bits)
{
    const SharedCase& c = GetParam();
    // An odd width and height make each of the first halvings deal with blocks cut short at an
    // edge.
    QImage photo =
        SyntheticPhoto(301, 203, c.format == QImage::Format_Grayscale8 || c.format == QImage::Format_Grayscale16);
    // A one-pixel image answers whether the format has alpha, which spares the table another
    // column.
    if (QImage(1, 1, c.format).hasAlphaChannel()) {
        photo = photo.convertToFormat(QImage::Format_ARGB32);
        // Alpha runs from 128 at (0, 0) to 255 where x + y is 127, then starts again. Staying at
        // 128 or more limits the loss of the premultiplied formats: dividing by alpha again at
        // most about doubles a rounding error.
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, (photo.pixel(x, y) & 0xFFFFFFu) | (uint(128 + (x + y) % 128) << 24));
    }
    photo = c.format == QImage::Format_Indexed8 ? photo.convertToFormat(c.format, Qt::ThresholdDither)
                                                : photo.convertToFormat(c.format);
    // Stops here if Qt gave another format, as the checks after it would then pass or fail for the
    // wrong format.
    ASSERT_EQ(photo.format(), c.format);
    ViewPyramid pyramid(photo);
    EXPECT_EQ(pyramid.Level(0).constBits(), photo.constBits()) << "no copy of the picture";
    // Starts at 1 because level 0 is the picture as decoded, which may be 16-bit, premultiplied or
    // indexed.
    for (int n = 1; n < pyramid.LevelCount(); ++n)
        EXPECT_EQ(pyramid.Level(n).format(), c.halvings) << n;
    // The allowance matters for Indexed8, with 1 byte a pixel in the picture and 3 in its RGB888
    // halvings: these come to about 62,000 bytes, well over a third of the picture's 61,712. The
    // 64 KiB on top brings the limit to about 86,000.
    EXPECT_LE(pyramid.ExtraBytes(), photo.sizeInBytes() / 3 + 64 * 1024);
    // At 1:1 the view shows the picture's colours, on white where it is
    // transparent, each sample at its nearest 8-bit level.
    const QImage frame = DrawView(pyramid, ViewGeometry{1, QPointF(0, 0)}, ViewStyle(), photo.size());
    // ARGB32 is not premultiplied, so the colours read from it still have to be weighted by alpha
    // before they can be compared with the frame.
    const QImage expected = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); y += 7)
        for (int x = 0; x < photo.width(); x += 5) {
            const QRgb e = expected.pixel(x, y), shown = frame.pixel(x, y);
            const int a = qAlpha(e);
            // The usual blend over a white ground, kept as a fraction. A sample of 100 at alpha
            // 128 gives (100 * 128 + 255 * 127) / 255 = 177.2, and an opaque sample comes back
            // unchanged.
            const auto onWhite = [a](int v) { return (v * a + 255 * (255 - a)) / 255.0; };
            // The tolerance covers two roundings, that of the sample to 8 bits and that of the
            // blend. An exact match would fail on the 16-bit and premultiplied formats.
            ASSERT_NEAR(qRed(shown), onWhite(qRed(e)), 1.5) << x << ", " << y;
            ASSERT_NEAR(qGreen(shown), onWhite(qGreen(e)), 1.5) << x << ", " << y;
            ASSERT_NEAR(qBlue(shown), onWhite(qBlue(e)), 1.5) << x << ", " << y;
        }
}

// The lambda names the instances by format, so a failure reads Formats/PyramidOf...Rgb888 and not
// a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, PyramidOf, ::testing::ValuesIn(kShared),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- frames

QImage Frame(ViewPyramid& pyramid, double zoom, QPointF origin, const ViewStyle& style, QSize size = {64, 48})
{
    // The origin is the picture point shown at the view's top left corner, in picture pixels and
    // not view pixels. It may be negative, which leaves background before the picture.
    return DrawView(pyramid, ViewGeometry{zoom, origin}, style, size);
}

// Checks that enlarging repeats pixels and does not blend them: a smooth scaling would fail at the
// first border between two unlike pixels.
TEST(ViewFrame, AboveOneToOneShowsEachPixelAsASharpSquare)
{
    const QImage photo = SyntheticPhoto(40, 30).convertToFormat(QImage::Format_RGB32);
    ViewPyramid pyramid(photo);
    // At zoom 4 the 64 x 48 frame spans 16 x 12 pixels from (3, 2), ending at (18, 13). That lies
    // inside the 40 x 30 picture, so no background enters the comparison.
    const QImage frame = Frame(pyramid, 4, QPointF(3, 2), ViewStyle());
    // The integer divisions give the square a view pixel falls in: x = 7 is in the second square,
    // so it shows column 3 + 1 = 4. Setting the top byte on both sides leaves alpha out of the
    // comparison.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ASSERT_EQ(frame.pixel(x, y) | 0xFF000000u, photo.pixel(3 + x / 4, 2 + y / 4) | 0xFF000000u)
                << x << ", " << y;
}

// Compares a reduced frame with the pyramid level it should be read from, using the mapping worked
// out here by hand.
TEST(ViewFrame, BelowOneToOneSamplesTheHalvingOfItsScale)
{
    const QImage photo = SyntheticPhoto(256, 192).convertToFormat(QImage::Format_RGB888);
    ViewPyramid pyramid(photo);
    // 0.3: scale 1 / 0.3 = 3.3, so the level halved once (2 <= 3.3 < 4).
    const QImage frame = Frame(pyramid, 0.3, QPointF(0, 0), ViewStyle(), QSize(60, 40));
    // The expected colours come from the pyramid itself, so this tests the choice of level and
    // pixel; the averaging has its own test above.
    const QImage& half = pyramid.Level(1);
    for (int x : {0, 17, 59})
        for (int y : {0, 11, 39}) {
            // From the centre of a view pixel to the picture by dividing by the zoom, then to the
            // halved level by dividing by 2. For x = 17: 17.5 / 0.3 = 58.3, and half of it is
            // 29.2, so column 29. Leaving out the half pixel would shift the sampling.
            const int column = static_cast<int>(std::floor((x + 0.5) / 0.3 / 2));
            const int row = static_cast<int>(std::floor((y + 0.5) / 0.3 / 2));
            EXPECT_EQ(frame.pixel(x, y) | 0xFF000000u, half.pixel(column, row) | 0xFF000000u) << x << ", " << y;
        }
    // Outside the picture: the background.
    const QImage beyond = Frame(pyramid, 1, QPointF(-10, 0), ViewStyle());
    // With an origin of -10 at 1:1 the first ten columns lie left of the picture, and the first
    // pixel is one of them.
    EXPECT_EQ(beyond.pixel(0, 0), ViewStyle().background);
}

// Takes one style through its settings step by step, from grey to tinted to marked to colour. Each
// step keeps what the earlier ones set, so their order matters.
TEST(ViewFrame, ShowsAChannelInGreyOrTintedAndMarksItsClippedPixels)
{
    // One pixel at each end of the range, one clear of both ends, and one that reaches both ends
    // at once in different channels.
    QImage photo(4, 1, QImage::Format_RGB32);
    photo.setPixel(0, 0, qRgb(0, 0, 0));
    photo.setPixel(1, 0, qRgb(255, 255, 255));
    photo.setPixel(2, 0, qRgb(200, 100, 50));
    photo.setPixel(3, 0, qRgb(255, 10, 0));
    ViewPyramid pyramid(photo);
    ViewStyle style;
    // The space and channel choose what is drawn once colour is off. The channel is left at its
    // default here, as luma is a space of a single value.
    style.colour = false;
    style.space = ColourSpace::Luma;
    const QImage luma = Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1));
    // qGray weights red, green and blue, but for a grey pixel its weights add up to one and it
    // returns the sample itself.
    EXPECT_EQ(qGray(luma.pixel(2, 0)), 124); // 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2
    EXPECT_EQ(qRed(luma.pixel(2, 0)), qBlue(luma.pixel(2, 0)));
    style.space = ColourSpace::Rgb;
    // Channels are counted from 0 in the order red, green, blue, so this is green; pixel 2 holds
    // 100 there.
    style.channel = 1;
    style.tinted = true;
    EXPECT_EQ(Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1)).pixel(2, 0), qRgb(0, 100, 0));
    style.tinted = false;
    // Tinting is switched off first, so that an unmarked pixel can be expected in plain grey
    // below.
    style.markLow = style.markHigh = true;
    const QImage marked = Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1));
    // The marks replace the shade of the pixels that sit exactly at an end of the selected
    // channel: green is 0 in the first pixel and 255 in the second, and 100 in the third stays as
    // it was.
    EXPECT_EQ(marked.pixel(0, 0), style.lowMark);
    EXPECT_EQ(marked.pixel(1, 0), style.highMark);
    EXPECT_EQ(marked.pixel(2, 0), qRgb(100, 100, 100));
    // In colour, a pixel where any channel clips.
    style.colour = true;
    const QImage colour = Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1));
    // This pixel has red at 255 and blue at 0, so both marks apply; the high one wins.
    EXPECT_EQ(colour.pixel(3, 0), style.highMark);
    EXPECT_EQ(colour.pixel(2, 0), qRgb(200, 100, 50));
}

// Goes through the channels of each colour space the program lists, so a space added to
// ColourSpaces() is tested without a change here.
TEST(ViewFrame, EveryChannelIsShadedAsItsExactValue)
{
    const QImage photo = SyntheticPhoto(48, 32).convertToFormat(QImage::Format_RGB32);
    ViewPyramid pyramid(photo);
    for (const ColourSpaceDescription& space : ColourSpaces())
        for (std::size_t c = 0; c < space.channels.size(); ++c) {
            // A fresh style for each channel, so nothing set for one can carry over to the next.
            ViewStyle style;
            style.colour = false;
            style.space = space.space;
            style.channel = c;
            const QImage frame = Frame(pyramid, 1, QPointF(0, 0), style, photo.size());
            for (int y = 0; y < photo.height(); y += 3)
                for (int x = 0; x < photo.width(); x += 5) {
                    const QRgb p = photo.pixel(x, y);
                    // The reference is computed in floating point from the same functions the
                    // figures use, then placed between the channel's low and high ends as a share
                    // from 0 to 1.
                    const double exact = UnitOfRange(
                        space.channels[c],
                        ChannelValuesOf(space.space, {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0}, 1)[c]);
                    // One shade of tolerance, plus a little for floating point, allows for a
                    // drawing that rounds by another route than this reference.
                    ASSERT_NEAR(qRed(frame.pixel(x, y)), exact * 255, 1.01)
                        << space.name << "-" << space.channels[c].name;
                }
        }
}

// Draws a grid of colours in each channel and holds two rules together: a shade is within one of
// the exact value, and black and white are kept for values that the figures count as clipped.
TEST(ViewFrame, EveryShadeOfEveryColourIsWithinAShadeAndClipsWhereTheFiguresDo)
{
    // The colours of the samples 0, 1, 2, 5, 10, ..., 250, 253, 254, 255.
    std::vector<int> samples{0, 1, 2};
    // Adds 50 samples, which with the three at each end make 56. The samples next to the ends are
    // there because clipping is decided there.
    for (int v = 5; v <= 250; v += 5)
        samples.push_back(v);
    samples.insert(samples.end(), {253, 254, 255});
    const int n = static_cast<int>(samples.size());
    // Holds 56 cubed = 175,616 colours, one a pixel: red and green share the column and blue is
    // the row. Red 5 (index 3) with green 1 (index 1) stands in column 3 * 56 + 1 = 169.
    QImage photo(n * n, n, QImage::Format_RGB32);
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                photo.setPixel(r * n + g, b, qRgb(samples[r], samples[g], samples[b]));
    ViewPyramid pyramid(photo);
    for (const ColourSpaceDescription& space : ColourSpaces())
        for (std::size_t c = 0; c < space.channels.size(); ++c) {
            ViewStyle style;
            style.colour = false;
            style.space = space.space;
            style.channel = c;
            const QImage frame = Frame(pyramid, 1, QPointF(0, 0), style, photo.size());
            // Channels read straight from the picture are counted here in 256 levels, derived ones
            // in 65,536, so a derived value clips in a much narrower band at each end.
            const int top = space.stored ? 255 : 65535; // the figures' levels
            for (int y = 0; y < photo.height(); ++y)
                for (int x = 0; x < photo.width(); ++x) {
                    const QRgb p = photo.pixel(x, y);
                    const double unit = UnitOfRange(
                        space.channels[c],
                        ChannelValuesOf(space.space, {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0}, 1)[c]);
                    const int shade = qRed(frame.pixel(x, y));
                    // The level the figures would count the value in. A derived value at 0.001 of
                    // its range is level 66 of 65,535, so it is not clipped, though 0.001 * 255
                    // would round to shade 0.
                    const long level = std::lround(unit * top);
                    // The tolerance has to be a whole shade because values near the ends are moved
                    // inwards: one at 0.255 is drawn as 1.
                    ASSERT_NEAR(shade, unit * 255, 1.0) << space.name << "-" << space.channels[c].name << " of "
                                                        << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                    // Holds in both directions: a black pixel must be counted at the lowest level,
                    // and a value counted there must be drawn black. Rounding the shade alone
                    // would break the first half.
                    ASSERT_EQ(shade == 0, level == 0) << space.name << "-" << space.channels[c].name << " of "
                                                      << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                    // The same at the top: a derived value at 0.999 of its range is level 65,469,
                    // so it must be drawn as 254 although 254.7 would round to 255.
                    ASSERT_EQ(shade == 255, level == top) << space.name << "-" << space.channels[c].name << " of "
                                                          << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                }
        }
}

// Draws one row of 16-bit greys plain and then marked, and compares the number of marked pixels
// with what the figures count at each end.
TEST(ViewFrame, MarksA16BitPictureWhereItsFiguresClip)
{
    // Samples next to the ends are shown at 1 and 254, not marked.
    const quint16 levels[] = {0, 1, 128, 32896, 65407, 65534, 65535, 0, 65535};
    QImage grey(9, 1, QImage::Format_Grayscale16);
    // The row is written as native 16-bit words, which is how QImage keeps Grayscale16.
    for (int x = 0; x < 9; ++x)
        reinterpret_cast<quint16*>(grey.scanLine(0))[x] = levels[x];
    ViewPyramid pyramid(grey);
    ViewStyle style;
    style.colour = false;
    const QImage plain = Frame(pyramid, 1, QPointF(0, 0), style, grey.size());
    // A 16-bit level is divided by 257 and kept off the ends unless it is exactly at one. 32896 /
    // 257 = 128; 128 / 257 = 0.498 would round to 0 and is held at 1; 65407 / 257 = 254.502 would
    // round to 255 and is held at 254.
    const int shades[] = {0, 1, 1, 128, 254, 254, 255, 0, 255};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(qRed(plain.pixel(x, 0)), shades[x]) << levels[x];
    style.markLow = style.markHigh = true;
    const QImage marked = Frame(pyramid, 1, QPointF(0, 0), style, grey.size());
    // The figures are taken from the 16-bit samples and not from the frame, so agreement means the
    // view marks by the real levels.
    const ChannelRegionFigures figures = FiguresOfChannel(grey, WholeOf(grey), ColourSpace::Rgb, 0);
    int low = 0, high = 0;
    for (int x = 0; x < 9; ++x) {
        // Each comparison adds 1 when the pixel has exactly the mark's colour. The marks must
        // therefore differ from the greys of the row.
        low += marked.pixel(x, 0) == style.lowMark;
        high += marked.pixel(x, 0) == style.highMark;
    }
    EXPECT_EQ(static_cast<std::uint64_t>(low), figures.atLow);
    EXPECT_EQ(static_cast<std::uint64_t>(high), figures.atHigh);
    // A fixed number as well, since two counts of zero would agree too: the seventh and ninth
    // samples are 65535.
    EXPECT_EQ(figures.atHigh, 2u);
}

// ------------------------------------------------------- orientation

TEST(PictureOrientation, MapsPixelsPointsAndRectanglesBothWays)
{
    // The sides differ and are odd, so swapped sides show up at once and there is a middle row and
    // column that a wrong offset would move.
    const QSize stored(5, 3);
    // EXIF defines orientations 1 to 8: 1 is upright, and from 5 on the sides change places.
    for (int o = 1; o <= 8; ++o) {
        const QSize shown = ShownSizeOf(stored, o);
        EXPECT_EQ(shown, o >= 5 ? QSize(3, 5) : stored) << o;
        std::set<std::pair<int, int>> reached;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // The lookup runs from screen to file, which is the direction drawing needs. Its
                // result must be inside the stored picture before it may be used to read a pixel.
                const QPoint pixel = StoredPixelOf(QPoint(x, y), stored, o);
                ASSERT_TRUE(QRect(QPoint(0, 0), stored).contains(pixel)) << o;
                // The inverse must lead back to the same shown pixel; the marker and the region
                // depend on going both ways without drift.
                EXPECT_EQ(ShownPixelOf(pixel, stored, o), QPoint(x, y)) << o;
                reached.insert({pixel.x(), pixel.y()});
                // A pixel's centre maps to the stored pixel's centre.
                EXPECT_EQ(StoredPointOf(QPointF(x + 0.5, y + 0.5), stored, o), QPointF(pixel) + QPointF(0.5, 0.5)) << o;
            }
        // There are 15 shown pixels too, so 15 different stored ones mean that none is skipped and
        // none is used twice.
        EXPECT_EQ(reached.size(), 15u) << "every stored pixel is shown once, " << o;
        // Placed off centre and not square, so a mirrored or turned rectangle cannot land on
        // itself by chance.
        const QRect rect(1, 0, 3, 2);
        EXPECT_EQ(StoredRectOf(ShownRectOf(rect, stored, o), stored, o), rect) << o;
        EXPECT_EQ(ShownRectOf(rect, stored, o).size(), o >= 5 ? QSize(2, 3) : QSize(3, 2)) << o;
    }
    EXPECT_EQ(StoredPixelOf(QPoint(0, 0), stored, 6), QPoint(0, 2)) << "turned clockwise: the bottom left comes first";
    EXPECT_EQ(ShownSizeOf(stored, 0), stored) << "an unknown orientation is none";
}

// A JPEG of 48 x 32 stored pixels carrying an orientation, Prism's decode of
// it, and what Pillow's exif_transpose makes of djpeg's decode of it.
struct TurnedJpeg {
    // Lies in the caller's temporary directory, which has to outlive the use of this path.
    QString path;
    // In stored order, not turned; the orientation travels beside it in kind.
    QImage decoded;
    PictureKind kind;
    // The reference for what a viewer should see, in RGB32 so that its pixels compare directly
    // with a drawn frame.
    QImage shown;
};

// Has the Python oracle write the JPEG, then has it write the upright picture as a PNG, and last
// loads the JPEG through the program's own reader. The order matters: the second and third steps
// read the file the first one makes.
TurnedJpeg MakeTurnedJpeg(const QTemporaryDir& dir, int orientation, QSize size = {48, 32})
{
    TurnedJpeg jpeg;
    jpeg.path = dir.filePath(QStringLiteral("turned-%1.jpg").arg(orientation));
    RunProgram(PYTHON_PROGRAM, {ORIENTATION_ORACLE, "make", jpeg.path, QString::number(size.width()),
                                QString::number(size.height()), QString::number(orientation)});
    const QString shown = dir.filePath(QStringLiteral("shown-%1.png").arg(orientation));
    RunProgram(PYTHON_PROGRAM, {ORIENTATION_ORACLE, "shown", jpeg.path, shown});
    TPicture picture;
    picture.LoadFromFile(jpeg.path);
    jpeg.decoded = picture.Graphic->DecodedImage();
    jpeg.kind = picture.Graphic->Kind();
    jpeg.shown = QImage(shown).convertToFormat(QImage::Format_RGB32);
    return jpeg;
}

// The parameter is the EXIF orientation, 1 to 8.
class TurnedView : public ::testing::TestWithParam<int> {};

// Compares frames of a turned picture with the oracle's at three zooms, then the written channels.
// The pyramid keeps the stored picture, and the turn is made through the geometry while drawing.
TEST_P(TurnedView, ShowsWhatExifTransposeShowsWithoutATurnedCopy)
{
    const int o = GetParam();
    QTemporaryDir dir;
    const TurnedJpeg jpeg = MakeTurnedJpeg(dir, o);
    // Checks that the orientation was read from the file, then that the sides agree. Without these
    // a picture that was not turned would fail later, pixel by pixel, with less to go on.
    ASSERT_EQ(jpeg.kind.orientation, o);
    ASSERT_EQ(jpeg.shown.size(), ShownSizeOf(jpeg.decoded.size(), o));
    ViewPyramid pyramid(jpeg.decoded);
    // Noted before the first frame, so that memory taken by drawing at 1:1 would show in the
    // comparison after it.
    const qint64 extra = pyramid.ExtraBytes();
    // 1:1, the whole picture.
    const QImage frame = DrawView(pyramid, ViewGeometry{1, QPointF(0, 0), o}, ViewStyle(), jpeg.shown.size());
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ASSERT_EQ(frame.pixel(x, y), jpeg.shown.pixel(x, y)) << x << ", " << y << " of orientation " << o;
    EXPECT_EQ(pyramid.ExtraBytes(), extra) << "no turned copy is kept";
    // Above 1:1, moved: squares of the shown pixels; beyond them the background.
    const QImage zoomed = DrawView(pyramid, ViewGeometry{3, QPointF(2, 1), o}, ViewStyle(), QSize(120, 160));
    for (int y = 0; y < zoomed.height(); y += 2)
        for (int x = 0; x < zoomed.width(); x += 2) {
            // The frame spans 40 columns and more than 53 rows of shown pixels from (2, 1), so it
            // runs past the picture's edge in each orientation. View pixel (10, 4) shows (2 + 3, 1
            // + 1) = (5, 2).
            const QPoint shown(2 + x / 3, 1 + y / 3);
            const QRgb expected = jpeg.shown.rect().contains(shown) ? jpeg.shown.pixel(shown) : ViewStyle().background;
            ASSERT_EQ(zoomed.pixel(x, y), expected) << x << ", " << y << " of orientation " << o;
        }
    // Below 1:1, the halving: the means of the shown 2 x 2 blocks (the sides
    // are even, so the stored and the shown blocks are the same).
    const QImage half = DrawView(pyramid, ViewGeometry{0.5, QPointF(0, 0), o}, ViewStyle(), jpeg.shown.size() / 2);
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            // Takes qRed, qGreen or qBlue as a function, so the three channels are averaged by the
            // same code.
            const auto mean = [&](int (*channel)(QRgb)) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += channel(jpeg.shown.pixel(2 * x + dx, 2 * y + dy));
                // Adding 2 before dividing rounds to the nearest with halves upwards, as the
                // pyramid does: a sum of 10 gives 3, where plain division would give 2.
                return (sum + 2) / 4;
            };
            const QRgb p = half.pixel(x, y);
            ASSERT_EQ(qRed(p), mean(qRed)) << x << ", " << y << " of orientation " << o;
            ASSERT_EQ(qGreen(p), mean(qGreen)) << x << ", " << y << " of orientation " << o;
            ASSERT_EQ(qBlue(p), mean(qBlue)) << x << ", " << y << " of orientation " << o;
        }
    // A channel written turned is the turned picture's channel; written
    // as stored (prism-batch's) it is the stored one.
    const QImage green = ChannelImage(jpeg.decoded, WholeOf(jpeg.decoded), ColourSpace::Rgb, 1, o);
    // Asserted before the loop because the loop takes its bounds from this image and reads the
    // reference at the same places.
    ASSERT_EQ(green.size(), jpeg.shown.size());
    for (int y = 0; y < green.height(); ++y)
        for (int x = 0; x < green.width(); ++x)
            ASSERT_EQ(green.pixel(x, y), qRgb(qGreen(jpeg.shown.pixel(x, y)), qGreen(jpeg.shown.pixel(x, y)),
                                              qGreen(jpeg.shown.pixel(x, y))))
                << x << ", " << y << " of orientation " << o;
    EXPECT_EQ(ChannelImage(jpeg.decoded, WholeOf(jpeg.decoded), ColourSpace::Rgb, 1).size(), jpeg.decoded.size());
    EXPECT_EQ(OrientedImage(jpeg.decoded, o).convertToFormat(QImage::Format_RGB32), jpeg.shown);
    // A 16-bit channel, of a region, the same way.
    const QRect region(5, 3, 17, 11);
    // The region is given in stored pixels, and derived channels such as luma are written at 16
    // bits.
    const QImage luma = ChannelImage(jpeg.decoded, region, ColourSpace::Luma, 0, o);
    EXPECT_EQ(luma.format(), QImage::Format_Grayscale16);
    // Cutting and computing come first and turning last, so the result must equal the stored
    // channel turned afterwards. From orientation 5 on, the 17 x 11 region comes out as 11 x 17.
    EXPECT_EQ(luma, OrientedImage(ChannelImage(jpeg.decoded, region, ColourSpace::Luma, 0), o)) << o;
}

// Range leaves out its end, so this runs 1 to 8.
INSTANTIATE_TEST_SUITE_P(EveryOrientation, TurnedView, ::testing::Range(1, 9),
                         [](const auto& info) { return "Orientation" + std::to_string(info.param); });

// ------------------------------------------------- figures against oracles

struct FiguresCase {
    const char* name;
    // Writes the picture into the directory given and returns its path. It runs inside the test,
    // so each case has files of its own.
    std::function<QString(const QTemporaryDir&)> make;
    ColourSpace space;
    // Counted from 0 within the space.
    std::size_t channel;
};

void PrintTo(const FiguresCase& c, std::ostream* out)
{
    *out << c.name;
}

// Leaves the file as the library ships it, so the program and the oracle read the same bytes.
QString RealPhotograph(const QTemporaryDir& dir)
{
    // A photograph skimage ships (its own public-domain data), as a JPEG.
    const QString path = dir.filePath("rocket.jpg");
    QFile::copy(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/rocket.jpg"), path);
    return path;
}

// The fixed seed makes ImageMagick draw the same plasma on each run. At 90 x 70 the picture is
// large enough for the region the tests measure, which ends at column 63 and row 47.
QString DeepPng(const QTemporaryDir& dir)
{
    RunProgram(CONVERT_PROGRAM, {"-size", "90x70", "-seed", "3", "plasma:", "-depth", "16", dir.filePath("deep.png")});
    return dir.filePath("deep.png");
}

// Alpha climbs by 5 a column and 3 a row and wraps at 256. The lower bound of 1 keeps pixels from
// being fully transparent, whose colour might not count; that case has its own picture further
// down.
QString TransparentPng(const QTemporaryDir& dir)
{
    QImage image = SyntheticPhoto(90, 70).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), std::max(1, (x * 5 + y * 3) % 256)));
        }
    return WritePng(dir, "transparent.png", image);
}

// The number picks the channel within its space: 2 of YCbCr is Cr, 3 of CMYK is black. Together
// the cases cover stored and derived channels, 8 and 16 bits, and alpha.
const FiguresCase kFigures[] = {
    {"PhotographLab", RealPhotograph, ColourSpace::Lab, 0},
    {"PhotographHue", RealPhotograph, ColourSpace::Hsv, 0},
    {"PhotographRed", RealPhotograph, ColourSpace::Rgb, 0},
    {"PhotographCr", RealPhotograph, ColourSpace::YCbCr, 2},
    {"DeepGreen", DeepPng, ColourSpace::Rgb, 1},
    {"DeepLuminance", DeepPng, ColourSpace::Luminance, 0},
    {"TransparentAlpha", TransparentPng, ColourSpace::Alpha, 0},
    {"TransparentBlack", TransparentPng, ColourSpace::Cmyk, 3},
};

class RegionFigures : public ::testing::TestWithParam<FiguresCase> {};

// Loads a picture through the program, measures one rectangle, and has the Python oracle measure
// the same rectangle of the same file. Exact agreement is asked for counts, and a small tolerance
// for figures that depend on rounding.
TEST_P(RegionFigures, AgreeWithNumpyOverTheSameRectangle)
{
    const FiguresCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = c.make(dir);
    TPicture picture;
    picture.LoadFromFile(path);
    const QImage decoded = picture.Graphic->DecodedImage();
    // The same four numbers are passed to the oracle as text below and have to be changed together
    // with these.
    const QRect region(11, 7, 53, 41);
    const ChannelRegionFigures figures = FiguresOfChannel(decoded, region, c.space, c.channel);
    const ColourSpaceDescription& space = DescriptionOf(c.space);
    const ProgramResult oracle =
        RunToEnd(PYTHON_PROGRAM, {CHANNELS_ORACLE, path, "11", "7", "53", "41", space.name, "--figures"});
    // The oracle's error output goes into the message. Without this check a failed run would give
    // an empty object, and each figure would be compared with 0.
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err.toStdString();
    // The oracle answers for the whole space, keyed by channel name, so the names in the space's
    // description must match those the oracle writes.
    const QJsonObject expected =
        QJsonDocument::fromJson(oracle.out).object()[QLatin1String(space.channels[c.channel].name)].toObject();
    EXPECT_EQ(figures.pixels, 53u * 41u);
    EXPECT_EQ(static_cast<qint64>(figures.pixels), expected["pixels"].toInteger());
    // Figures come either in levels or in the channel's own units, and the tolerance follows the
    // scale: one millionth is 0.000255 for levels up to 255 and 0.0001 for a channel running from
    // 0 to 100.
    const double range =
        figures.inLevels ? figures.TopLevel() : space.channels[c.channel].high - space.channels[c.channel].low;
    EXPECT_NEAR(figures.mean, expected["mean"].toDouble(), range * 1e-6);
    EXPECT_NEAR(figures.standardDeviation, expected["sd"].toDouble(), range * 1e-6);
    // Levels may differ by one where a value falls on a rounding edge.
    const auto level = [&](double units) {
        // Brings a figure in units to the oracle's levels. In a channel from 0 to 100 with a top
        // level of 65535, the value 50 becomes 32767.5; figures already in levels pass unchanged.
        return figures.inLevels ? units : (units - space.channels[c.channel].low) / range * figures.TopLevel();
    };
    EXPECT_NEAR(level(figures.minimum), expected["min"].toInt(), 1);
    EXPECT_NEAR(level(figures.maximum), expected["max"].toInt(), 1);
    EXPECT_NEAR(level(figures.median), expected["median"].toInt(), 1);
    // The percentiles are compared without conversion, as they are kept in levels even where the
    // mean is in units.
    for (std::size_t p = 0; p < kPercentileNames.size(); ++p)
        EXPECT_NEAR(figures.percentiles[p], expected["percentiles"].toArray()[static_cast<qsizetype>(p)].toInt(), 1)
            << kPercentileNames[p];
    // No tolerance here: a pixel is at an end or it is not, and a difference of one would mean
    // another rule for clipping.
    EXPECT_EQ(static_cast<qint64>(figures.atLow), expected["atLow"].toInteger());
    EXPECT_EQ(static_cast<qint64>(figures.atHigh), expected["atHigh"].toInteger());
}

INSTANTIATE_TEST_SUITE_P(Pictures, RegionFigures, ::testing::ValuesIn(kFigures),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds the counts by hand, so the expected answers follow from a few pixels and no picture is
// needed.
TEST(RegionFigures, ARangeOfLevelsGivesItsCountShareMeanAndCumulativeShare)
{
    ChannelRegionFigures figures;
    figures.inLevels = true;
    figures.counts.assign(256, 0);
    figures.counts[10] = 3;
    figures.counts[20] = 1;
    figures.counts[200] = 4;
    figures.pixels = 8;
    // Both ends belong to the range, so the pixel at level 20 counts. The mean is (3 * 10 + 1 *
    // 20) / 4 = 12.5, and the share is 4 of 8. The cumulative share is the same because no pixel
    // lies below level 5.
    const LevelRange range = RangeOf(figures, 5, 20);
    EXPECT_EQ(range.pixels, 4u);
    EXPECT_DOUBLE_EQ(range.share, 0.5);
    EXPECT_DOUBLE_EQ(range.mean, 12.5);
    EXPECT_DOUBLE_EQ(range.cumulativeShare, 0.5);
    EXPECT_DOUBLE_EQ(RangeOf(figures, 0, 255).cumulativeShare, 1);
    // The range begins just above the last level in use, so it is empty, and counting it must cope
    // with no pixels.
    EXPECT_EQ(RangeOf(figures, 201, 255).pixels, 0u);
}

// ------------------------------------------------------------ the window

class Inspector : public ::testing::Test {
protected:
    // Errors that the application would report to the user are collected as text, so a test can
    // assert at its end that none came up.
    Inspector()
    {
        form.show();
        Application->OnException = [this](TObject*, Exception* E) { reported << E->Message; };
    }
    ~Inspector() override
    {
        // The handler points into this fixture, so it has to go before the members it writes to
        // are destroyed.
        Application->OnException = nullptr;
        // Inspector windows are top-level widgets and may be hidden but alive after a close. They
        // are deleted here while the form still exists, because members are destroyed after this
        // body. The list is a copy, so deleting a window does not disturb the loop over it.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<ChannelWindow*>(window))
                delete window;
    }

    // Loads a picture as a user would, with the file dialog's answer supplied by a function.
    // Returning true stands for accepting the dialog.
    void Load(const QString& path)
    {
        // The path is captured by value because the function stays with the dialog after this call
        // has returned.
        form.OpenPictureDialog1->Chooser = [path](String& name) {
            name = path;
            return true;
        };
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }

    // Finds the inspector among the top-level windows, or gives null. Closed ones are skipped by
    // their visibility, so null means that none is on screen.
    static ChannelWindow* Open()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* inspector = dynamic_cast<ChannelWindow*>(window); inspector && inspector->isVisible())
                return inspector;
        return nullptr;
    }

    // Declared before the form and so destroyed after it: the pictures are still on disk for as
    // long as the form may use them.
    QTemporaryDir dir;
    TForm1 form{nullptr};
    // Declared after the form and so destroyed before it, which is another reason for the
    // destructor to take the handler away first.
    QStringList reported;
};

// Opens the window by each of its routes, closing it in between, and then loads another picture to
// see the open window change over.
TEST_F(Inspector, OpensFromTheKeyThePaneAndThePanelAndFollowsLoads)
{
    Load(WritePng(dir, "a.png", SyntheticPhoto(120, 80)));
    // Loading alone must not open the window; it also proves that the window found below comes
    // from the key.
    EXPECT_EQ(Open(), nullptr);
    form.activateWindow();
    // Shortcuts go to the active window, and activation arrives later as an event. A key sent too
    // early would be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_I, Qt::ControlModifier);
    ChannelWindow* inspector = Open();
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->windowTitle().contains("a.png"));
    EXPECT_TRUE(inspector->View()->Style().colour);
    inspector->close();
    // Lets the events of the closing be handled before the next route is tried.
    QApplication::processEvents();

    QTest::mouseDClick(form.Image5, Qt::LeftButton);
    inspector = Open();
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->View()->Style().colour);
    EXPECT_EQ(inspector->View()->Style().space, ColourSpace::Rgb);
    EXPECT_EQ(inspector->View()->Style().channel, 1u) << "the green pane opens on green";
    QTest::mouseDClick(form.Image1, Qt::LeftButton);
    EXPECT_TRUE(Open()->View()->Style().colour) << "the source pane on the colour picture";
    inspector->close();
    QApplication::processEvents();

    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ViewsText().contains("Inspect the channels")) << panel->ViewsText().toStdString();
    // Emits the label's signal directly, which spares the test finding the link's place on the
    // screen.
    emit panel->Views()->linkActivated(QStringLiteral("inspect"));
    inspector = Open();
    ASSERT_NE(inspector, nullptr);

    Load(WritePng(dir, "b.png", SyntheticPhoto(60, 50)));
    EXPECT_TRUE(inspector->windowTitle().contains("b.png")) << "a new Load is followed";
    // The row of pixel counts with its two columns, region and whole picture. With no region drawn
    // both are 60 * 50 = 3000, and the old picture's 9600 would show a window that had not
    // followed.
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000\t3000\n")) << inspector->FiguresText().toStdString();
    EXPECT_TRUE(reported.isEmpty());
}

// Follows the picture point under the pointer through a wheel step, then runs the zoom to its
// limit, pans, and returns to fitting.
TEST_F(Inspector, ZoomsAboutThePointerFromFitTo32TimesAndPans)
{
    Load(WritePng(dir, "a.png", SyntheticPhoto(1600, 1200)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(1000, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    EXPECT_TRUE(view->Fitting());
    // Kept to compare with at the end: fitting again must give exactly this value for the same
    // window and picture.
    const double fit = view->Zoom();
    EXPECT_LT(fit, 1);
    // Past fitting in both directions, so that no edge holds the picture back.
    view->ZoomAbout(1, QPointF(view->viewport()->rect().center()));
    const QPointF pointer(120, 90);
    // The picture point under the pointer before the step. Zooming has to move the origin so that
    // the same view point still maps to it.
    const QPointF under = view->Geometry().PictureAt(pointer);
    // 120 in the angle delta is one notch of an ordinary wheel, and one notch multiplies the zoom
    // by 1.25.
    QWheelEvent wheel(pointer, view->viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_NEAR(view->Zoom(), 1.25, 1e-9);
    EXPECT_NEAR(view->Geometry().PictureAt(pointer).x(), under.x(), 1e-9) << "the point under the pointer stays";
    EXPECT_NEAR(view->Geometry().PictureAt(pointer).y(), under.y(), 1e-9);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    // Equality and not nearness: the last step must land on the limit itself, however far it would
    // have gone.
    EXPECT_EQ(view->Zoom(), InspectorView::kMostZoom);
    const QPointF before = view->Geometry().origin;
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_GT(view->Geometry().origin.x(), before.x());
    view->Fit();
    EXPECT_EQ(view->Zoom(), fit);
    // Drawn frames are of the view's size, whatever the zoom.
    view->viewport()->repaint();
    // The frame is measured in device pixels and the viewport in logical ones, so the ratio comes
    // in on screens with scaling.
    EXPECT_EQ(view->Frame().size(), view->viewport()->size() * view->viewport()->devicePixelRatioF());
}

// The same rule as for the wheel, this time for a trackpad gesture that carries its own position
// and amount.
TEST_F(Inspector, PinchingZoomsAboutTheGesturesPoint)
{
    Load(WritePng(dir, "a.png", SyntheticPhoto(1600, 1200)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(1000, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    // Past fitting in both directions, so that no edge holds the picture back.
    view->ZoomAbout(1, QPointF(view->viewport()->rect().center()));
    const auto pinch = [&](double value, QPointF at) {
        // The value of a native zoom gesture is a relative change, 0.5 for half as large again.
        // The same point is given in local and in global coordinates, as a real event would have
        // it.
        QNativeGestureEvent gesture(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                    view->viewport()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(view->viewport(), &gesture);
        return gesture.isAccepted();
    };
    // Starting from 1, the zoom goes to 1.5, then 1.2, then 2.4. The negative value tests closing
    // the fingers, and the point moves each time, so a remembered centre would be found out.
    for (const auto& [value, at] :
         {std::pair(0.5, QPointF(130, 95)), std::pair(-0.2, QPointF(400, 300)), std::pair(1.0, QPointF(10, 420))}) {
        const double before = view->Zoom();
        const QPointF under = view->Geometry().PictureAt(at);
        EXPECT_TRUE(pinch(value, at));
        EXPECT_NEAR(view->Zoom(), before * (1 + value), 1e-9) << value;
        EXPECT_NEAR(view->Geometry().PictureAt(at).x(), under.x(), 1e-9) << "the point under the fingers stays";
        EXPECT_NEAR(view->Geometry().PictureAt(at).y(), under.y(), 1e-9);
    }
    // A zoom chosen by hand ends the fitting, so a later resize is not taken as a wish to fit
    // again.
    EXPECT_FALSE(view->Fitting());
    // No further than 32x.
    for (int i = 0; i < 20; ++i)
        pinch(1.0, QPointF(200, 200));
    // A value of 1.0 doubles the zoom, so from 2.4 the fourth pinch would give 38.4 and is held at
    // 32; the rest must leave it there.
    EXPECT_EQ(view->Zoom(), InspectorView::kMostZoom);
}

// Waits for the figures being measured; false when they never come.
bool WaitForFigures(ChannelWindow* inspector)
{
    // Waits by handling events and not by sleeping alone, since the window can take over finished
    // figures just when its own thread runs its event loop. It gives up after a minute so that a
    // stuck count fails the test and does not hang it.
    QElapsedTimer timer;
    timer.start();
    while (inspector->Measuring() && timer.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return !inspector->Measuring();
}

// Starts counts and overtakes them with newer requests, recording the header of each table shown.
// The record tells whether a result that was out of date ever reached the window.
TEST_F(Inspector, MeasuresALargePictureOnAWorkerThreadAndShowsOnlyTheNewestFigures)
{
    // 3,000,000 pixels make the counting long enough to be caught in progress; a small picture is
    // counted at once, as the end of this test shows.
    Load(WritePng(dir, "large.png", SyntheticPhoto(2000, 1500)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    // The first count is let finish before the recording starts, so its table is not in the
    // record.
    ASSERT_TRUE(WaitForFigures(inspector));
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000000\t3000000\n")) << inspector->FiguresText().toStdString();
    QStringList shown; // the header of every table shown
    inspector->OnFigures = [&] { shown << inspector->FiguresText().section('\n', 0, 0); };
    const QList<QLabel*> labels = inspector->findChildren<QLabel*>();
    const auto clipping =
        std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->accessibleName() == "Clipped pixels"; });
    ASSERT_NE(clipping, labels.end());

    // A change of channel returns before its figures are counted; the
    // window's thread goes on handling events and drawing meanwhile.
    inspector->ShowChannel(ColourSpace::Lab, 0);
    EXPECT_TRUE(inspector->Measuring());
    // The old table is cleared at once. Left standing, it would show the figures of one channel
    // under the name of another.
    EXPECT_TRUE(inspector->FiguresText().isEmpty());
    EXPECT_EQ((*clipping)->text(), QString::fromUtf8("Measuring\u2026"));
    bool fired = false;
    // A timer of 0 fires on the next pass of the event loop, so it cannot fire if ShowChannel or
    // the count holds this thread.
    QTimer::singleShot(0, inspector, [&] { fired = true; });
    QElapsedTimer timer;
    timer.start();
    while (!fired && timer.elapsed() < 5000)
        QApplication::processEvents();
    EXPECT_TRUE(fired);
    // The count must still be running after the timer has fired; otherwise the event might merely
    // have waited for it to end.
    EXPECT_TRUE(inspector->Measuring()) << "an event was handled while the figures were counted";
    inspector->View()->ZoomBy(2);
    inspector->View()->viewport()->repaint();
    EXPECT_FALSE(inspector->View()->Frame().isNull());

    // A newer channel supersedes the figures of the older.
    inspector->ShowChannel(ColourSpace::Lab, 1);
    ASSERT_TRUE(WaitForFigures(inspector));
    // One header and no more: the count of L* was overtaken, so its table must not have been
    // shown, not even briefly.
    EXPECT_EQ(shown, QStringList{"figure\t" + dir.filePath("large.png") + " lab a region 0 0 2000x1500\t" +
                                 dir.filePath("large.png") + " lab a whole picture"});
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000000\t3000000\n"));
    EXPECT_TRUE((*clipping)->text().startsWith("a*: ")) << (*clipping)->text().toStdString();

    // A region, then the whole picture again while it is counted.
    inspector->SetRegion(QRect(0, 0, 1500, 1000));
    EXPECT_TRUE(inspector->Measuring());
    ASSERT_TRUE(WaitForFigures(inspector));
    // The first column is the region's 1500 * 1000 pixels, the second still the whole picture's.
    EXPECT_TRUE(inspector->FiguresText().contains("pixels\t1500000\t3000000\n"))
        << inspector->FiguresText().toStdString();

    // A new Load supersedes what the last picture was still counting.
    shown.clear();
    inspector->ShowChannel(ColourSpace::Lab, 0);
    EXPECT_TRUE(inspector->Measuring());
    // The new picture arrives while the old one's count is running, so the stale result is
    // finished later, with another picture in the window.
    Load(WritePng(dir, "small.png", SyntheticPhoto(60, 50)));
    EXPECT_FALSE(inspector->Measuring()) << "a small picture is counted at once";
    timer.restart();
    // Goes on handling events for a second and a half, which gives a late result of the old
    // picture the chance to turn up and be recorded.
    while (timer.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Needed for the loop after it, which would pass over an empty list without checking a thing.
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& header : shown)
        EXPECT_TRUE(header.contains("small.png")) << header.toStdString();
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000\t3000\n"));
    EXPECT_TRUE(reported.isEmpty());
}

// Goes through what can be read and copied as text, with the expected numbers taken from the
// synthetic picture.
TEST_F(Inspector, ReadsThePixelTheRegionAndTheHistogramAndCopiesThem)
{
    const QImage photo = SyntheticPhoto(90, 60);
    Load(WritePng(dir, "photo.png", photo));
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Rgb, std::size_t{0}));
    inspector->View()->SetMarker(QPoint(5, 7));
    const QString pixel = inspector->PixelText();
    EXPECT_TRUE(pixel.startsWith("x 5, y 7\n")) << pixel.toStdString();
    // A single pixel is shown with two decimals like a mean, so the whole sample is followed by
    // .00.
    EXPECT_TRUE(pixel.contains(QStringLiteral("Red %1.00").arg(qRed(photo.pixel(5, 7))))) << pixel.toStdString();
    inspector->SetAveraging(3);
    EXPECT_TRUE(inspector->PixelText().startsWith("x 5, y 7 (mean of 3 x 3)\n"));
    EXPECT_TRUE(inspector->CopyPixel());
    EXPECT_EQ(QApplication::clipboard()->text(), inspector->PixelText());

    inspector->SetRegion(QRect(10, 20, 30, 15));
    EXPECT_EQ(inspector->View()->Region(), QRect(10, 20, 30, 15));
    // The table ends in a line break, which would otherwise add an empty row to the count.
    const QStringList rows = inspector->FiguresText().split('\n', Qt::SkipEmptyParts);
    // A header, 11 rows of figures and 9 of percentiles. This is also why the first percentile is
    // expected in row 12.
    ASSERT_EQ(rows.size(), 1 + 11 + 9);
    EXPECT_EQ(rows[0], "figure\t" + dir.filePath("photo.png") + " rgb R region 10 20 30x15\t" +
                           dir.filePath("photo.png") + " rgb R whole picture");
    // 30 * 15 = 450 pixels in the region against 90 * 60 = 5400 in the picture.
    EXPECT_EQ(rows[1], "pixels\t450\t5400");
    EXPECT_TRUE(rows[12].startsWith("percentile 0.1\t"));
    QTest::keyClick(inspector, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), inspector->FiguresText());

    InspectorHistogram* histogram = inspector->Histogram();
    histogram->SetRange(0, 255);
    // With a region set, the histogram's range counts the region, so the full range holds its 450
    // pixels and not the picture's 5400.
    EXPECT_TRUE(inspector->RangeText().startsWith("Levels 0 to 255: 450 pixels, 100.000% of all"))
        << inspector->RangeText().toStdString();
    // With Shift held, the arrow moves the upper end and leaves the lower one in place.
    QTest::keyClick(histogram, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(histogram->Range(), std::pair(0, 254));
    EXPECT_TRUE(inspector->ClippingText().startsWith("Red: ")) << inspector->ClippingText().toStdString();
}

// Loads a grey picture and then a coloured one into the same window, so the list of channels has
// to shrink and grow again.
TEST_F(Inspector, AGreyPictureHasOneChannel)
{
    Load(WritePng(dir, "grey.png", SyntheticPhoto(60, 40, true).convertToFormat(QImage::Format_Grayscale8)));
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Rgb, std::size_t{0}));
    QList<QComboBox*> boxes = inspector->findChildren<QComboBox*>();
    // Found by the name given to screen readers, which does not depend on the order in which the
    // boxes are made.
    const auto named =
        std::find_if(boxes.begin(), boxes.end(), [](QComboBox* b) { return b->accessibleName() == "Channel"; });
    ASSERT_NE(named, boxes.end());
    EXPECT_EQ((*named)->count(), 1);
    EXPECT_EQ((*named)->itemText(0), "Grey");
    Load(WritePng(dir, "colour.png", SyntheticPhoto(60, 40)));
    inspector->ShowChannel(ColourSpace::Rgb, 2);
    EXPECT_EQ((*named)->count(), 3) << "a colour picture has three again";
    EXPECT_EQ(inspector->View()->Style().channel, 2u);
}

// A grey JPEG has two forms here, the stored grey and a dithered picture for the panes. The test
// checks that view, export and default figures use the first, and that the second comes in just
// for the figures as shown.
TEST_F(Inspector, AGreyJpegIsShownAndMeasuredByItsStoredGreyNotItsDitheredDisplay)
{
    const QString path = MakeJpeg(dir, "grey.jpg", SyntheticPhoto(160, 120, true), {"-grayscale"});
    Load(path);
    // djpeg with the floating-point DCT is the independent decode of the stored samples.
    const QImage stored = DjpegDecode(path, {"-dct", "float"}).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(stored.size(), QSize(160, 120));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(1000, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    // At 1:1 a view pixel stands for one picture pixel, so the frame can be compared without
    // scaling.
    view->ZoomAbout(1, QPointF(view->viewport()->rect().center()));
    view->viewport()->repaint();
    const QImage frame = view->Frame();
    ASSERT_FALSE(frame.isNull());
    const QPointF origin = view->Geometry().origin;
    int compared = 0, differing = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // The picture pixel under the centre of a view pixel. The origin is negative where the
            // picture is smaller than the view: with an origin of -420, view column 420 gives
            // floor(0.5) = 0.
            const QPoint at(static_cast<int>(std::floor(origin.x() + x + 0.5)),
                            static_cast<int>(std::floor(origin.y() + y + 0.5)));
            // The view is larger than the picture, so much of the frame is background.
            if (!stored.rect().contains(at))
                continue;
            ++compared;
            differing += qRed(frame.pixel(x, y)) != stored.pixelColor(at).red();
        }
    // Proves that the whole picture was in view, 19,200 pixels. Without it, no differences could
    // mean that little was compared.
    EXPECT_EQ(compared, 160 * 120);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
    // The channel written and its figures are of the same samples.
    inspector->ShowChannel(ColourSpace::Rgb, 0);
    inspector->ExportChannel(dir.filePath("grey.png"));
    EXPECT_TRUE(QImage(dir.filePath("grey.png")).convertToFormat(QImage::Format_Grayscale8) == stored);
    double sum = 0;
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            sum += stored.constScanLine(y)[x];
    const QStringList rows = inspector->FiguresText().split('\n');
    // Looked up by the start of its row and read from its last column, which is the whole
    // picture's.
    const auto mean = std::find_if(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith("mean\t"); });
    ASSERT_NE(mean, rows.end()) << inspector->FiguresText().toStdString();
    EXPECT_NEAR(mean->split('\t').last().toDouble(), sum / (160 * 120), 1e-4);
    EXPECT_EQ(inspector->ValuesUsed(), FigureValues::Stored);
    // "As shown" is of the dithered picture the panes show, as the statistics
    // panel has it; the view goes on showing the stored grey.
    inspector->SetValues(FigureValues::Shown);
    ASSERT_EQ(inspector->ValuesUsed(), FigureValues::Shown);
    const QImage dithered = form.Image1->Picture->GetGraphic()->DecodedImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(dithered.size(), stored.size());
    double shownSum = 0;
    for (int y = 0; y < dithered.height(); ++y)
        for (int x = 0; x < dithered.width(); ++x)
            shownSum += qRed(dithered.pixel(x, y));
    // If dithering had left the sum alone, the next check could not tell the two sets of values
    // apart.
    ASSERT_NE(shownSum, sum) << "the dithering moves some samples";
    EXPECT_NEAR(inspector->WholeFigures()->mean, shownSum / (160 * 120), 1e-4);
    inspector->ShowColour();
    view->viewport()->repaint();
    EXPECT_EQ(view->Frame(), frame) << "the stored grey whatever the figures are of";
}

// Reads the written files back: the channel against the library function that makes it, the bitmap
// histogram by its size, and the SVG by its structure.
TEST_F(Inspector, ExportsTheChannelAndTheHistogram)
{
    const QImage photo = SyntheticPhoto(70, 40);
    Load(WritePng(dir, "photo.png", photo));
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Lab, std::size_t{1}));
    inspector->ExportChannel(dir.filePath("a.png"));
    const QImage written(dir.filePath("a.png"));
    // A derived channel goes out at 16 bits, which keeps more of it than the 256 shades on the
    // screen.
    EXPECT_EQ(written.format(), QImage::Format_Grayscale16);
    EXPECT_EQ(written, ChannelImage(photo, WholeOf(photo), ColourSpace::Lab, 1));
    inspector->ExportHistogram(dir.filePath("h.png"));
    EXPECT_EQ(QImage(dir.filePath("h.png")).size(), QSize(640, 320));
    inspector->ExportHistogram(dir.filePath("h.svg"));
    QFile svg(dir.filePath("h.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    std::map<QString, int> elements;
    QString root;
    // Reads the file to its end, so that an error anywhere in the XML is found, and counts the
    // elements by name. The first one to start is the root.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (root.isEmpty())
                root = xml.name().toString();
            ++elements[xml.name().toString()];
        }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    // One title for each of the nine percentiles, and no others in the drawing.
    EXPECT_EQ(elements["title"], 9) << "the percentiles are marked";
    EXPECT_GE(elements["text"], 9) << "ticks and labels";
}

// Keeps two systems of coordinates apart: what is seen and pointed at is in shown pixels, while
// readouts, marker, region and table are in stored ones. Each step below converts by the same
// formula.
TEST_F(Inspector, ShowsAPictureTurnedByItsOrientationAndReadsItInStoredCoordinates)
{
    // 48 x 32 stored, turned 90 degrees clockwise to 32 x 48: the shown
    // pixel (u, v) is the stored (v, 31 - u).
    const TurnedJpeg jpeg = MakeTurnedJpeg(dir, 6);
    Load(jpeg.path);
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(900, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    EXPECT_EQ(view->Orientation(), 6);
    EXPECT_EQ(view->ShownSize(), QSize(32, 48));
    const auto orientation = [&] {
        for (QLabel* label : inspector->findChildren<QLabel*>())
            if (label->accessibleName() == "Orientation")
                return label;
        // The cast gives this return the same type as the one in the loop, which a lambda without
        // a declared return type requires.
        return static_cast<QLabel*>(nullptr);
    }();
    ASSERT_NE(orientation, nullptr);
    EXPECT_TRUE(orientation->isVisibleTo(inspector));
    EXPECT_TRUE(orientation->text().contains("EXIF orientation 6")) << orientation->text().toStdString();

    // What the view draws is the turned picture.
    view->ZoomAbout(4, QPointF(0, 0));
    view->viewport()->repaint();
    const QImage frame = view->Frame();
    const ViewGeometry& geometry = view->Geometry();
    for (int y = 0; y < frame.height(); y += 7)
        for (int x = 0; x < frame.width(); x += 7) {
            // The geometry answers in shown coordinates, measured from the centre of a view pixel,
            // so the result can be looked up directly in the upright reference.
            const QPointF at = geometry.PictureAt(QPointF(x + 0.5, y + 0.5));
            const QPoint shown(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
            if (jpeg.shown.rect().contains(shown)) {
                ASSERT_EQ(frame.pixel(x, y), jpeg.shown.pixel(shown)) << x << ", " << y;
            }
        }

    // The pointer over a shown pixel reads the stored one, and says both.
    const auto viewPoint = [&](QPoint shown) {
        // The reverse of PictureAt for the centre of a shown pixel. It reads the geometry on each
        // call, so it stays right after the zoom has changed.
        return ((QPointF(shown) + QPointF(0.5, 0.5) - view->Geometry().origin) * view->Zoom()).toPoint();
    };
    view->Fit();
    // Shown (3, 40) is stored (40, 31 - 3) = (40, 28).
    QTest::mouseMove(view->viewport(), viewPoint(QPoint(3, 40)));
    EXPECT_TRUE(inspector->PixelText().startsWith("x 40, y 28 stored, x 3, y 40 as shown\n"))
        << inspector->PixelText().toStdString();
    const QRgb stored = jpeg.decoded.pixel(40, 28);
    EXPECT_TRUE(inspector->PixelText().contains(QStringLiteral("Red %1.00").arg(qRed(stored))))
        << inspector->PixelText().toStdString();
    EXPECT_EQ(jpeg.shown.pixel(3, 40), stored | 0xFF000000u);

    // The marker is stored too, and the arrows move it across the screen.
    view->SetMarker(QPoint(5, 7));
    // Stored (5, 7) is shown at column 31 - 7 = 24 and row 5.
    EXPECT_TRUE(inspector->PixelText().startsWith("x 5, y 7 stored, x 24, y 5 as shown\n"))
        << inspector->PixelText().toStdString();
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    // One step right takes the shown column from 24 to 25, so the stored row becomes 31 - 25 = 6.
    EXPECT_EQ(view->Marker(), QPoint(5, 6)) << "right on the screen is up in the stored picture";
    QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view->Marker(), QPoint(6, 6));

    // A region drawn on the turned picture is the stored rectangle of its
    // pixels; it is drawn turned, and typed ones are stored.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, viewPoint(QPoint(2, 3)));
    QTest::mouseMove(view->viewport(), viewPoint(QPoint(10, 20)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, viewPoint(QPoint(10, 20)));
    // Both corners belong to the region, so it is 9 x 18 as shown. Shown rows 3 to 20 become
    // stored columns 3 to 20, and shown columns 2 to 10 become stored rows 31 - 10 = 21 to 31 - 2
    // = 29.
    EXPECT_EQ(view->Region(), QRect(3, 21, 18, 9));
    EXPECT_EQ(view->ShownRegion(), QRect(2, 3, 9, 18));
    EXPECT_TRUE(inspector->FiguresText().contains(" region 3 21 18x9\t")) << inspector->FiguresText().toStdString();
    // 18 * 9 = 162 pixels of 48 * 32 = 1536.
    EXPECT_TRUE(inspector->FiguresText().contains("\npixels\t162\t1536\n")) << inspector->FiguresText().toStdString();
    inspector->SetRegion(QRect(40, 0, 8, 4));
    EXPECT_EQ(view->Region(), QRect(40, 0, 8, 4));
    // Stored rows 0 to 3 are the last four shown columns, 28 to 31, and stored columns 40 to 47
    // are the last eight rows.
    EXPECT_EQ(view->ShownRegion(), QRect(28, 40, 4, 8));

    // Exports look as the view shows them: the region turned, the colour
    // picture turned.
    inspector->ShowChannel(ColourSpace::Rgb, 0);
    inspector->ExportChannel(dir.filePath("red.png"));
    const QImage red(dir.filePath("red.png"));
    ASSERT_EQ(red.size(), QSize(4, 8));
    // The offsets are those of the shown region, since the file is written the way the view has
    // it.
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            ASSERT_EQ(qGray(red.pixel(x, y)), qRed(jpeg.shown.pixel(28 + x, 40 + y))) << x << ", " << y;
    inspector->ShowColour();
    // Pressed through the button because that is what removes the region, which the next export
    // would otherwise be cut to.
    for (QPushButton* button : inspector->findChildren<QPushButton*>())
        if (button->text() == "Whole &picture")
            button->click();
    EXPECT_EQ(view->Region(), std::nullopt);
    inspector->ExportChannel(dir.filePath("colour.png"));
    EXPECT_EQ(QImage(dir.filePath("colour.png")).convertToFormat(QImage::Format_RGB32), jpeg.shown);
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
}

// The figures of a channel against an oracle's (full_depth.py, level_figures.py).
void ExpectFiguresOf(const ChannelRegionFigures* figures, const QJsonObject& expected, const std::string& what)
{
    // A failed ASSERT leaves this helper and not the test that called it; it guards the reads
    // below from a null pointer.
    ASSERT_NE(figures, nullptr) << what;
    ASSERT_FALSE(expected.isEmpty()) << what << ": no oracle figures";
    EXPECT_TRUE(figures->inLevels) << what;
    EXPECT_EQ(static_cast<qint64>(figures->pixels), expected["pixels"].toInteger()) << what;
    // The tolerance grows with the depth, about 0.000066 for a top level of 65535, and is far
    // below what one misplaced pixel would change.
    EXPECT_NEAR(figures->mean, expected["mean"].toDouble(), 1e-9 * figures->TopLevel()) << what;
    EXPECT_NEAR(figures->standardDeviation, expected["sd"].toDouble(), 1e-9 * figures->TopLevel()) << what;
    EXPECT_EQ(figures->minimum, expected["min"].toInt()) << what;
    EXPECT_EQ(figures->maximum, expected["max"].toInt()) << what;
    EXPECT_EQ(figures->median, expected["median"].toInt()) << what;
    EXPECT_EQ(figures->mode, expected["mode"].toInt()) << what;
    EXPECT_EQ(static_cast<qint64>(figures->atLow), expected["at0"].toInteger()) << what;
    // The two oracles name this count differently, so the key is chosen by what the answer holds.
    EXPECT_EQ(static_cast<qint64>(figures->atHigh),
              expected[expected.contains("at_top") ? "at_top" : "at255"].toInteger())
        << what;
    for (std::size_t p = 0; p < kPercentileNames.size(); ++p)
        EXPECT_EQ(figures->percentiles[p], expected["percentiles"][QLatin1String(kPercentileNames[p])].toInt())
            << what << " percentile " << kPercentileNames[p];
}

// ImageMagick's 16-bit PAM of the picture (or of a rectangle of it) read by an
// oracle with its options.
QJsonObject OracleOfPam(const QString& path, const QString& crop, const char* oracle, const QString& options)
{
    // A shell is needed for the pipe. The crop and the options stand without quotes so that they
    // split into separate arguments, and an empty crop vanishes. The arguments are filled in by
    // one call, so a percent sign in the path is not taken for a placeholder.
    return QJsonDocument::fromJson(
               RunProgram("sh", {"-c", QStringLiteral("convert '%1' %2 -depth 16 pam:- | '%3' '%4' %5")
                                           .arg(path, crop, PYTHON_PROGRAM, QLatin1String(oracle), options)}))
        .object();
}

// Takes three pictures through the choices of values: a 16-bit one, one with transparency and one
// with a wide colour profile. For each, the table is compared with an independent count of the
// same pixels.
TEST_F(Inspector, RedGreenAndBlueOfferTheStoredValuesAsShownAndInSrgbAsThePanelDoes)
{
    const QRect region(11, 7, 53, 41);
    // The same rectangle in ImageMagick's notation, size first and then offset. The repage drops
    // the old canvas, so the oracle sees a plain 53 x 41 picture.
    const QString crop = QStringLiteral("-crop 53x41+11+7 +repage");

    // A 16-bit picture: stored at its own depth, as shown at 8 bits.
    const QString deep = DeepPng(dir);
    Load(deep);
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Rgb, std::size_t{1}));
    inspector->SetRegion(region);
    // Values is what has been chosen, and ValuesUsed is what the figures are really of. They can
    // differ, so both are checked.
    ASSERT_EQ(inspector->Values(), FigureValues::Stored) << "stored values first, as the panel";
    ASSERT_EQ(inspector->ValuesUsed(), FigureValues::Stored);
    EXPECT_EQ(inspector->WholeFigures()->TopLevel(), 65535);
    ExpectFiguresOf(inspector->RegionFigures(), OracleOfPam(deep, crop, FULL_DEPTH_ORACLE, "pam -")["green"].toObject(),
                    "16-bit region, stored");
    ExpectFiguresOf(inspector->WholeFigures(), OracleOfPam(deep, {}, FULL_DEPTH_ORACLE, "pam -")["green"].toObject(),
                    "16-bit whole, stored");
    EXPECT_TRUE(inspector->FiguresText().startsWith("figure\t" + deep + " rgb G stored values region 11 7 53x41\t"))
        << inspector->FiguresText().toStdString();
    inspector->SetValues(FigureValues::Shown);
    // The top level drops to 255 because the picture as shown has 8 bits a sample.
    EXPECT_EQ(inspector->WholeFigures()->TopLevel(), 255);
    ExpectFiguresOf(inspector->RegionFigures(), OracleOfPam(deep, crop, LEVEL_FIGURES_ORACLE, {})["green"].toObject(),
                    "16-bit region, as shown");
    ExpectFiguresOf(inspector->WholeFigures(), OracleOfPam(deep, {}, LEVEL_FIGURES_ORACLE, {})["green"].toObject(),
                    "16-bit whole, as shown");
    EXPECT_TRUE(inspector->FiguresText().contains(" rgb G as shown region 11 7 53x41\t"));
    inspector->SetValues(FigureValues::Stored);
    inspector->SetRegion(QRect(0, 0, 90, 70));
    ASSERT_NE(inspector->RegionFigures(), nullptr);
    // Compares the counts level by level, which is stricter than comparing figures drawn from
    // them.
    EXPECT_EQ(inspector->RegionFigures()->counts, inspector->WholeFigures()->counts) << "all of it: the whole's";
    EXPECT_EQ(inspector->RegionFigures()->region, QRect(0, 0, 90, 70));
    inspector->SetRegion(region);
    // The derived channels are of the stored samples whatever is chosen.
    inspector->ShowChannel(ColourSpace::Lab, 0);
    // Empty and not Stored: the choice between stored, as shown and sRGB has no meaning outside
    // red, green and blue.
    EXPECT_EQ(inspector->ValuesUsed(), std::nullopt);
    EXPECT_EQ(inspector->RegionFigures()->TopLevel(), 65535);

    // Partly transparent, some pixels fully: the stored colour of the others,
    // alpha of every pixel; as shown on white.
    QImage image = SyntheticPhoto(90, 70).convertToFormat(QImage::Format_ARGB32);
    // Alpha values below 20 become 0, so (3, 0) with 15 is fully transparent and (4, 0) keeps its
    // 20. Other pixels stay partly transparent.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y,
                           qRgba(qRed(p), qGreen(p), qBlue(p), (x * 5 + y * 3) % 256 < 20 ? 0 : (x * 5 + y * 3) % 256));
        }
    const QString transparent = WritePng(dir, "some-transparent.png", image);
    Load(transparent);
    inspector->ShowChannel(ColourSpace::Rgb, 0);
    inspector->SetRegion(region);
    ASSERT_EQ(inspector->ValuesUsed(), FigureValues::Stored) << "a new picture starts at the stored values";
    const QJsonObject storedRegion = OracleOfPam(transparent, crop, LEVEL_FIGURES_ORACLE, "--stored");
    const QJsonObject storedWhole = OracleOfPam(transparent, {}, LEVEL_FIGURES_ORACLE, "--stored");
    // Makes sure that the region holds fully transparent pixels; without them the rule that leaves
    // out their colour would go untested.
    ASSERT_GT(storedRegion["transparent"].toInt(), 0);
    ExpectFiguresOf(inspector->RegionFigures(), storedRegion["stored"]["red"].toObject(), "transparent region, stored");
    ExpectFiguresOf(inspector->WholeFigures(), storedWhole["stored"]["red"].toObject(), "transparent whole, stored");
    // Looks the label up on each call, so it gives the text of the moment after each change.
    const auto note = [&] {
        for (QLabel* label : inspector->findChildren<QLabel*>())
            if (label->accessibleName() == "What the figures are of")
                return label->text();
        return QString();
    };
    EXPECT_TRUE(note().contains(QStringLiteral("%1 fully transparent pixels").arg(storedWhole["transparent"].toInt())))
        << note().toStdString();
    inspector->SetValues(FigureValues::Shown);
    ExpectFiguresOf(inspector->RegionFigures(),
                    OracleOfPam(transparent, crop, LEVEL_FIGURES_ORACLE, {})["red"].toObject(),
                    "transparent region, as shown");
    EXPECT_TRUE(note().startsWith("As shown: on white")) << note().toStdString();
    inspector->SetValues(FigureValues::Srgb);
    // A request for values that the picture does not offer is ignored, and the earlier choice
    // stays.
    EXPECT_EQ(inspector->Values(), FigureValues::Shown) << "no profile: sRGB is not offered";
    inspector->ShowChannel(ColourSpace::Alpha, 0);
    EXPECT_EQ(inspector->ValuesUsed(), std::nullopt);
    // Alpha is counted over each pixel, the fully transparent ones included, so its pixel count is
    // larger than that of the stored colour.
    ExpectFiguresOf(inspector->RegionFigures(), storedRegion["alpha"].toObject(), "transparent region, alpha");
    ExpectFiguresOf(inspector->WholeFigures(), storedWhole["alpha"].toObject(), "transparent whole, alpha");

    // A profile other than sRGB: its figures in sRGB as the panel gives them.
    QImage wide = SyntheticPhoto(90, 70);
    QColorSpace adobe(QColorSpace::AdobeRgb);
    adobe.setDescription("Adobe RGB (1998)");
    wide.setColorSpace(adobe);
    const QString profiled = WritePng(dir, "adobe.png", wide);
    Load(profiled);
    inspector->ShowChannel(ColourSpace::Rgb, 2);
    inspector->SetRegion(region);
    inspector->SetValues(FigureValues::Srgb);
    ASSERT_EQ(inspector->ValuesUsed(), FigureValues::Srgb);
    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    ASSERT_NE(panel, nullptr);
    const std::optional<PictureStatistics> statistics = StatisticsOfPanes(form.Image1, form.Image2);
    // Both the statistics and their sRGB part are optional; this is checked before the part is
    // read.
    ASSERT_TRUE(statistics && statistics->srgb);
    // Exact equality with the statistics of the panes: the two must not give different numbers for
    // one picture.
    EXPECT_EQ(inspector->WholeFigures()->mean, (*statistics->srgb)[2].statistics.mean);
    const QJsonObject means =
        QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {SRGB_MEANS_ORACLE, profiled})).object();
    // The tolerance is wider here because another colour engine does the conversion and rounds in
    // its own way.
    EXPECT_NEAR(inspector->WholeFigures()->mean, means["blue"].toDouble(), 0.75) << "lcms2 through Pillow's ImageCms";
    EXPECT_TRUE(inspector->FiguresText().contains(" rgb B in sRGB region 11 7 53x41\t"))
        << inspector->FiguresText().toStdString();
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
}

// For some pictures the stored values are known just as counts of the whole, which cannot be cut
// down to a rectangle. With a region set, the window falls back to the values as shown and says
// so, and returns when the region is gone.
TEST_F(Inspector, ARegionIsAsShownWhereOnlyTheWholePicturesDecodeCountsItsStoredValues)
{
    const QString path = MakeJpeg(dir, "grey.jpg", SyntheticPhoto(80, 60, true), {"-grayscale"});
    Load(path);
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Rgb, std::size_t{0}));
    ASSERT_EQ(inspector->ValuesUsed(), FigureValues::Stored);
    // The grey before the dithering: djpeg's.
    const QJsonObject djpeg = OracleStoredFigures(DJPEG_PROGRAM, {"-dct", "float", path});
    ExpectFiguresOf(inspector->WholeFigures(), djpeg["stored"]["red"].toObject(), "grey JPEG, stored");
    inspector->SetRegion(QRect(5, 5, 20, 10));
    // The choice itself is left alone; that is what lets the stored values come back later without
    // being chosen again.
    EXPECT_EQ(inspector->Values(), FigureValues::Stored);
    EXPECT_EQ(inspector->ValuesUsed(), FigureValues::Shown) << "both columns as shown, said so";
    EXPECT_TRUE(inspector->FiguresText().contains(" rgb R as shown region 5 5 20x10\t"));
    for (QPushButton* button : inspector->findChildren<QPushButton*>())
        if (button->text() == "Whole &picture")
            button->click();
    EXPECT_EQ(inspector->ValuesUsed(), FigureValues::Stored) << "the whole picture's own again";
    ExpectFiguresOf(inspector->WholeFigures(), djpeg["stored"]["red"].toObject(), "grey JPEG, stored again");

    // A grey map of 12 bits: its 4096 levels, counted as it is read, for the
    // whole picture; its region as shown.
    QByteArray pgm("P5\n40 30\n4095\n");
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Each column adds 4095 / 39 = 105 and each row 37, wrapped to 12 bits. The top right
            // pixel is 4095, and the one below it is 4132 - 4096 = 36.
            const int v = (x * 4095 / 39 + y * 37) % 4096;
            // A map with a maximum above 255 holds two bytes a sample, the high one first: 4095 is
            // written as 0x0F, 0xFF.
            pgm.append(char(v >> 8)).append(char(v & 0xFF));
        }
    const QString deep = WriteFile(dir, "deep.pgm", pgm);
    Load(deep);
    ASSERT_EQ(inspector->ValuesUsed(), FigureValues::Stored);
    // The levels end at the map's own maximum and are not stretched to 16 bits.
    EXPECT_EQ(inspector->WholeFigures()->TopLevel(), 4095);
    ExpectFiguresOf(inspector->WholeFigures(),
                    QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {FULL_DEPTH_ORACLE, "pnm", deep}))
                        .object()["red"]
                        .toObject(),
                    "12-bit grey map, stored");
    inspector->SetRegion(QRect(3, 4, 20, 10));
    EXPECT_EQ(inspector->ValuesUsed(), FigureValues::Shown);
    // With a region the figures are those of the picture as shown, in 256 levels.
    EXPECT_EQ(inspector->RegionFigures()->TopLevel(), 255);
    EXPECT_EQ(inspector->RegionFigures()->pixels, 200u);
}

// Looks through the widgets of the window, so a control of these kinds added later is checked
// without a change here.
TEST_F(Inspector, EveryControlIsReachableAndNamed)
{
    Load(WritePng(dir, "photo.png", SyntheticPhoto(70, 40)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    for (QWidget* widget : inspector->findChildren<QWidget*>()) {
        // Buttons, lists and number boxes are found by type; the view and the histogram are the
        // window's own widgets and are added by name.
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QSpinBox*>(widget) || widget == inspector->View() ||
                             widget == inspector->Histogram();
        if (!control)
            continue;
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << widget->metaObject()->className();
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        // A button may be named by its visible text. Other controls have no text of their own and
        // need the accessible name.
        EXPECT_FALSE((button ? button->text() : QString()).isEmpty() && widget->accessibleName().isEmpty())
            << widget->metaObject()->className() << " has no name";
    }
}

} // namespace

namespace {

// Calls the command line reader directly with argument lists, so no window is opened.
TEST(InspectorCommandLine, InspectNeedsAFileAndMayStandAnywhereBeforeIt)
{
    const char* withFile[] = {"prism", "--inspect", "photo.jpg"};
    const DesktopCommandLine line = ReadDesktopCommandLine(3, withFile);
    EXPECT_EQ(line.action, DesktopCommandLine::Action::Run);
    EXPECT_TRUE(line.inspect);
    EXPECT_EQ(line.file, "photo.jpg");
    // The option also works after the file and when shortened to an unmistakable beginning.
    const char* after[] = {"prism", "photo.jpg", "--insp"};
    EXPECT_TRUE(ReadDesktopCommandLine(3, after).inspect);
    const char* alone[] = {"prism", "--inspect"};
    const DesktopCommandLine missing = ReadDesktopCommandLine(2, alone);
    // Without a file the reader reports a usage error and does not go on to run with an empty
    // window.
    EXPECT_EQ(missing.action, DesktopCommandLine::Action::UsageError);
    EXPECT_EQ(missing.error, "option '--inspect' needs a picture FILE to inspect");
    const char* plain[] = {"prism", "photo.jpg"};
    EXPECT_FALSE(ReadDesktopCommandLine(2, plain).inspect);
}

} // namespace
