// SPDX-License-Identifier: MIT
// The statistics of the whole picture: counting levels in every pixel format,
// the figures made from counts, what a JPEG header tells about the picture,
// libjpeg's warnings, and prism-batch's stats and counts against numpy's own
// count over djpeg's and ImageMagick's pixels of the same files.
#include "analysis/picture_statistics.h"
#include "app/batch/batch_statistics.h"
#include "fixtures.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/jpeg/jpeg_metadata.h"
#include "platform/graphics/picture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <functional>
#include <random>
#include <gtest/gtest.h>

namespace {

// ---- Counting levels

// The levels a test expects of one pixel, through Qt's per-pixel access and
// the whole-number blend over white, one pixel at a time.
RgbLevelCounts CountedPixelByPixel(const QImage& image)
{
    RgbLevelCounts counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const QRgb rgba = c.rgba(); // 8 bits a sample, not premultiplied
            const int a = qAlpha(rgba);
            const int levels[] = {qRed(rgba), qGreen(rgba), qBlue(rgba)};
            for (int i = 0; i < 3; ++i) {
                // c * a / 255 + 255 - a, rounded: the two whole-number halves never tie.
                const int numerator = levels[i] * a + 255 * (255 - a);
                // Adding 255 before dividing by 510 rounds numerator / 255 to the nearest whole
                // number without floating point. Level 100 at alpha 128 gives 12800 + 32385 =
                // 45185, then 90625 / 510, which is 177. With alpha 0 the numerator is 65025
                // whatever the colour, so the pixel counts as 255, plain white.
                counts.channels[i][(2 * numerator + 255) / 510] += 1;
            }
        }
    return counts;
}

// A small picture in the format with every kind of pixel the format can hold:
// levels spread over 0 to 255, partly transparent where it has alpha, odd sizes.
QImage Filled(QImage::Format format, int width, int height)
{
    QImage source(width, height, QImage::Format_ARGB32);
    // A fixed seed makes the same picture on each run, so a failure can be repeated. The step
    // below relies on unsigned 32-bit arithmetic wrapping round.
    quint32 noise = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Pixels on each fourth diagonal are fully opaque and the others take their alpha from
            // the noise, so the opaque and the blended paths of a counter both get work.
            const int alpha = (x + y) % 4 == 0 ? 255 : int((noise >> 8) % 256);
            source.setPixel(x, y, qRgba(int(noise >> 24), (x * 37 + y) % 256, (y * 53) % 256, alpha));
        }
    // The indexed picture is built by hand because convertToFormat would choose the colour table
    // itself. Here the table is shorter than 256 entries, and each third entry has its own index
    // as alpha: entry 0 is fully transparent, entry 99 partly so.
    if (format == QImage::Format_Indexed8) {
        QImage indexed(width, height, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 200; ++i) // indices 200 to 255 lie past the table
            table << qRgba(i, 255 - i, (i * 7) % 256, i % 3 ? 255 : i);
        indexed.setColorTable(table);
        // An index that would fall past the table is replaced by 3. At x = 15, y = 0 the index is
        // 195 and stays; at x = 15, y = 1 it is 202 and becomes 3.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indexed.setPixel(x, y, uint((x * 13 + y * 7) % 256) < 200 ? (x * 13 + y * 7) % 256 : 3);
        return indexed;
    }
    // Conversion may lose colour or alpha, as grey and one-bit formats do. That does no harm,
    // since the expected counts are taken from the converted picture and not from the source.
    return source.convertToFormat(format);
}

// One pixel format to run the counting test on. The name becomes part of the GoogleTest name, so
// it must be unique in its list and hold only letters, digits and underscores.
struct FormatCase {
    const char* name;
    QImage::Format format;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class CountLevelsOf : public ::testing::TestWithParam<FormatCase> {};

// Counts one picture in three ways, whole, in bands and as rows arrive, and holds each result
// against the slow count made pixel by pixel. A fast path for a format can therefore change freely
// as long as the three still agree with it.
TEST_P(CountLevelsOf, EveryPixelAtItsLevelOnWhiteInAnyBands)
{
    // Odd sizes bring out mistakes in row layout. A 37-pixel row of RGB888 is 111 bytes, which
    // QImage pads to 112, and a one-bit row ends after 5 bits of its fifth byte.
    const QImage image = Filled(GetParam().format, 37, 23);
    ASSERT_EQ(image.format(), GetParam().format);
    const RgbLevelCounts expected = CountedPixelByPixel(image);
    const RgbLevelCounts whole = CountLevels(image);
    EXPECT_EQ(whole.Pixels(), 37u * 23u);
    EXPECT_TRUE(whole == expected);

    // Bands in any order, one of a single row, and ranges past the image clamped.
    RgbLevelCounts banded;
    // Clamped to the 23 rows, these ranges are row 10, rows 11 to 22, rows 0 to 9 and nothing: 1 +
    // 12 + 10 + 0 rows, each counted once. The calls add to the same counts, so an overlap would
    // count pixels twice.
    for (auto [top, bottom] : {std::pair{10, 11}, std::pair{11, 40}, std::pair{-5, 10}, std::pair{30, 50}})
        CountLevels(image, top, bottom, banded);
    EXPECT_TRUE(banded == expected);

    // Row by row as a decoder reports them: unevenly, some reports repeated,
    // the last rows left to Finish.
    TRowLevelCounter counter(image.constBits(), image.bytesPerLine(), image.size(), image.format(), image.colorTable());
    // Each report is the total of rows ready so far, not the number of new ones. These add 0, 1,
    // 0, 4, 12, 0 and 3 rows, which makes 20 and leaves 3 of the 23 for Finish.
    for (int rows : {0, 1, 1, 5, 17, 17, 20})
        counter.RowsReady(rows);
    EXPECT_TRUE(counter.Finish() == expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, CountLevelsOf,
                         ::testing::Values(FormatCase{"rgb888_jpeg_colour", QImage::Format_RGB888},
                                           FormatCase{"indexed8_jpeg_grey_and_gif", QImage::Format_Indexed8},
                                           FormatCase{"grayscale8", QImage::Format_Grayscale8},
                                           FormatCase{"rgb32", QImage::Format_RGB32},
                                           FormatCase{"rgbx8888_bitmap", QImage::Format_RGBX8888},
                                           FormatCase{"argb32_alpha", QImage::Format_ARGB32},
                                           FormatCase{"argb32_premultiplied", QImage::Format_ARGB32_Premultiplied},
                                           FormatCase{"rgba8888_alpha", QImage::Format_RGBA8888},
                                           FormatCase{"rgba64_sixteen_bits", QImage::Format_RGBA64},
                                           FormatCase{"grayscale16", QImage::Format_Grayscale16},
                                           FormatCase{"bgr888", QImage::Format_BGR888},
                                           FormatCase{"mono", QImage::Format_Mono}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A figure is Qt's 'g' form with the fewest digits from 6 on that reads back:
// the text every stats line and table has given, kept to the byte. Means,
// deviations and shares of every size, values at the edges of the double
// format and values whose 6-digit form is short of reading back.
TEST(FigureText, IsTheFewestDigitsFromSixThatReadBack)
{
    // The list includes the smallest and largest finite doubles above zero and values that are
    // close neighbours of rounder ones. 254.99999999999997 is the double just below 255: with 16
    // digits it still prints as 255, so it needs all 17.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.5,
                                  1.0 / 3,
                                  2.0 / 3,
                                  255.0,
                                  254.99999999999997,
                                  0.1,
                                  1e-7,
                                  1e-300,
                                  5e-324,
                                  1.7976931348623157e308,
                                  123456.5,
                                  1234567.0,
                                  0.0001,
                                  0.000123456789,
                                  9.999995,
                                  9.9999950000000001,
                                  127.5};
    // The generator has a fixed seed, so the values do not change from one run to the next on the
    // same standard library.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> level(0.0, 255.0);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        values.push_back(level(random));
        values.push_back(share(random) / (i % 7 + 1));
        // Scaling by powers of two from 2^-100 to 2^99 brings in very small and very large values,
        // and with them the exponent form of the text.
        values.push_back(std::ldexp(share(random), int(i % 200) - 100));
    }
    for (double value : values) {
        // Seventeen significant digits are enough to tell any double from its neighbours, so this
        // is the answer when none of the shorter forms reads back.
        QString expected = QString::number(value, 'g', 17);
        for (int digits = 6; digits < 17; ++digits) {
            const QString text = QString::number(value, 'g', digits);
            // The comparison is exact on purpose, and stopping at the first match gives the fewest
            // digits. 0.5 matches at once with 6 digits, while 1.0 / 3 needs 16.
            if (text.toDouble() == value) {
                expected = text;
                break;
            }
        }
        // ASSERT stops at the first wrong value, which the message gives in full, instead of
        // reporting thousands of them.
        ASSERT_EQ(FigureText(value), expected) << QString::number(value, 'g', 17).toStdString();
    }
}

// A null image has no rows even when ten are asked for, and a range whose top equals its bottom
// holds none. Both calls must leave the counts they were handed as they were.
TEST(CountLevels, NullImageAndEmptyRangeCountNothing)
{
    RgbLevelCounts counts;
    CountLevels(QImage(), 0, 10, counts);
    CountLevels(Filled(QImage::Format_RGB888, 5, 5), 3, 3, counts);
    EXPECT_EQ(counts.Pixels(), 0u);
}

// ---- Figures from counts

struct FiguresCase {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> counts; // level, pixels
    ChannelStatistics expected;
};

void PrintTo(const FiguresCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case is a sparse list of levels with their pixel counts and the figures worked out for it
// by hand.
class FiguresFromCounts : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(FiguresFromCounts, AreThoseOfThePixelsCounted)
{
    // The braces set all levels to zero, so those a case does not list count no pixels.
    LevelCountTable table{};
    for (auto [level, pixels] : GetParam().counts)
        table[level] = pixels;
    const ChannelStatistics s = StatisticsOf(table);
    const ChannelStatistics& e = GetParam().expected;
    EXPECT_EQ(s.pixels, e.pixels);
    // Mean and deviation come from floating-point sums, so EXPECT_DOUBLE_EQ allows them a few
    // units in the last place. The other figures must match exactly.
    EXPECT_DOUBLE_EQ(s.mean, e.mean);
    EXPECT_DOUBLE_EQ(s.standardDeviation, e.standardDeviation);
    EXPECT_EQ(s.minimum, e.minimum);
    EXPECT_EQ(s.maximum, e.maximum);
    EXPECT_EQ(s.median, e.median);
    EXPECT_EQ(s.mode, e.mode);
    EXPECT_EQ(s.atZero, e.atZero);
    EXPECT_EQ(s.at255, e.at255);
}

// The deviation divides by the number of pixels, not by one less: for 10, 20, 30 it is the root of
// 200 / 3, about 8.165. In mode_not_lowest the levels sum to 5 + 27 + 750 = 782 over 7 pixels, the
// fourth in order is 9, and 9 wins the tie with 250 as the lower level.
INSTANTIATE_TEST_SUITE_P(
    Tables, FiguresFromCounts,
    ::testing::Values(
        // pixels, mean, sd, median, min, max, mode, at0, at255
        FiguresCase{"no_pixels", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        FiguresCase{"one_level", {{200, 40337}}, {40337, 200, 0, 200, 200, 200, 200, 0, 0}},
        // Of 0, 0, 255, 255 the lower median is 0; of equal counts the mode is the lowest level.
        FiguresCase{"even_split_lower_median", {{0, 2}, {255, 2}}, {4, 127.5, 127.5, 0, 0, 255, 0, 2, 2}},
        FiguresCase{"odd_count_middle", {{10, 1}, {20, 1}, {30, 1}}, {3, 20, 8.16496580927726, 20, 10, 30, 10, 0, 0}},
        FiguresCase{
            "mode_not_lowest", {{5, 1}, {9, 3}, {250, 3}}, {7, 782.0 / 7, 119.76609857278869, 9, 5, 250, 9, 0, 0}},
        // Counts past 2^32, as a picture of 256 megapixels could hold at one level in a sum.
        FiguresCase{"large_counts",
                    {{0, 1ULL << 33}, {255, 1ULL << 33}},
                    {1ULL << 34, 127.5, 127.5, 0, 0, 255, 0, 1ULL << 33, 1ULL << 33}}),
    [](const ::testing::TestParamInfo<FiguresCase>& info) { return std::string(info.param.name); });

// ---- What a JPEG header tells

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, just as an empty file does, so a failure
    // shows only in the checks that use the bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct OrientationCase {
    const char* name;
    QByteArray app1;
    int expected;
};

void PrintTo(const OrientationCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case hands ExifOrientation the contents of an APP1 segment directly, without a JPEG around
// it.
class ExifOrientationOf : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(ExifOrientationOf, ReadsTheTagOrSaysNormal)
{
    EXPECT_EQ(ExifOrientation(GetParam().app1), GetParam().expected);
}

// Whatever cannot be read as an orientation from 1 to 8 comes back as 1, the normal one: 8 is
// kept, 9 is not, and a 6 stored in a type other than short is refused. The literals with zero
// bytes are given their length, since a plain C string would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Markers, ExifOrientationOf,
    ::testing::Values(OrientationCase{"little_endian_6", ExifWithOrientation(6, true), 6},
                      OrientationCase{"big_endian_8", ExifWithOrientation(8, false), 8},
                      OrientationCase{"normal", ExifWithOrientation(1, true), 1},
                      OrientationCase{"out_of_range", ExifWithOrientation(9, true), 1},
                      OrientationCase{"not_a_short", ExifWithOrientation(6, true, 4), 1},
                      OrientationCase{"cut_inside_the_entries", ExifWithOrientation(6, true).left(30), 1},
                      OrientationCase{"cut_inside_the_header", QByteArray("Exif\0\0II*", 9), 1},
                      OrientationCase{"not_exif", QByteArray("http://ns.adobe.com/xap/1.0/\0", 29), 1},
                      OrientationCase{"empty", QByteArray(), 1}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return std::string(info.param.name); });

struct KindCase {
    const char* name;
    QStringList cjpegOptions;
    bool grey;
    std::function<QByteArray(const QByteArray&)> patch; // null: the file as cjpeg wrote it
    QString description;
    bool colourProfile;
    int orientation;
};

void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case is a JPEG written by cjpeg with the given options and, where needed, patched
// afterwards with a segment.
class JpegKindOf : public ::testing::TestWithParam<KindCase> {};

TEST_P(JpegKindOf, TellsColourSpaceSamplingScansProfileAndOrientation)
{
    const KindCase& c = GetParam();
    QTemporaryDir dir;
    QString path = MakeJpeg(dir, "made.jpg", SyntheticPhoto(40, 30, c.grey), c.cjpegOptions);
    if (c.patch)
        path = WriteFile(dir, "patched.jpg", c.patch(ReadAll(path)));
    TPicture picture;
    picture.LoadFromFile(path);
    // Kind is asked for before any call for the decoded image, so its answers have to come from
    // the header. The null Levels at the end shows that neither the load nor Kind has counted
    // pixels.
    const PictureKind kind = picture.Graphic->Kind();
    EXPECT_EQ(kind.format, "jpeg");
    EXPECT_EQ(kind.description, c.description);
    EXPECT_EQ(kind.colourProfile, c.colourProfile);
    EXPECT_EQ(kind.orientation, c.orientation);
    EXPECT_EQ(picture.Graphic->Levels(), nullptr) << "counted only once decoded";
}

// Fourteen bytes open an ICC segment in APP2: the identifier with its zero byte, then chunk 1 of
// 1. The 128 bytes after it are only filler, so these cases depend on the segment being recognised
// and not on a usable profile.
const auto kIccProfile = [](const QByteArray& jpeg) {
    return WithJpegSegment(jpeg, 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(128, '\0'));
};

// The short sampling names hold where both chroma components are sampled alike: 2x2 for luma
// against 1x1 for chroma is 4:2:0. In unusual_sampling the two chroma factors differ, so all three
// are written out. The last case uses the same APP2 marker as an ICC profile with another
// identifier, so the marker alone must not count as a profile.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegKindOf,
    ::testing::Values(
        KindCase{"baseline_420", {"-sample", "2x2"}, false, nullptr, "JPEG, YCbCr 4:2:0, sequential", false, 1},
        KindCase{"baseline_422", {"-sample", "2x1"}, false, nullptr, "JPEG, YCbCr 4:2:2, sequential", false, 1},
        KindCase{"baseline_444", {"-sample", "1x1"}, false, nullptr, "JPEG, YCbCr 4:4:4, sequential", false, 1},
        KindCase{"baseline_440", {"-sample", "1x2"}, false, nullptr, "JPEG, YCbCr 4:4:0, sequential", false, 1},
        KindCase{"unusual_sampling",
                 {"-sample", "2x2,2x1,1x1"},
                 false,
                 nullptr,
                 "JPEG, YCbCr sampling 2x2 2x1 1x1, sequential",
                 false,
                 1},
        KindCase{"progressive",
                 {"-sample", "2x2", "-progressive"},
                 false,
                 nullptr,
                 "JPEG, YCbCr 4:2:0, progressive",
                 false,
                 1},
        KindCase{"arithmetic",
                 {"-sample", "1x1", "-arithmetic"},
                 false,
                 nullptr,
                 "JPEG, YCbCr 4:4:4, sequential, arithmetic coding",
                 false,
                 1},
        KindCase{"greyscale", {"-grayscale"}, true, nullptr, "JPEG, greyscale, sequential", false, 1},
        KindCase{"rgb", {"-rgb", "-sample", "1x1"}, false, nullptr, "JPEG, RGB 4:4:4, sequential", false, 1},
        KindCase{"icc_profile", {"-sample", "2x2"}, false, kIccProfile, "JPEG, YCbCr 4:2:0, sequential", true, 1},
        KindCase{"exif_rotated",
                 {"-sample", "2x2"},
                 false,
                 [](const QByteArray& jpeg) { return WithJpegSegment(jpeg, 0xE1, ExifWithOrientation(6, false)); },
                 "JPEG, YCbCr 4:2:0, sequential",
                 false,
                 6},
        KindCase{"app2_not_a_profile",
                 {"-sample", "2x2"},
                 false,
                 [](const QByteArray& jpeg) { return WithJpegSegment(jpeg, 0xE2, "MPF\0 something else"); },
                 "JPEG, YCbCr 4:2:0, sequential",
                 false,
                 1}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// ---- Completeness, through the Load command

struct CompletenessCase {
    const char* name;
    std::function<QByteArray(const QByteArray&)> damage;
    // Kept apart from warned because the two can differ: a file may raise warnings and still run
    // to its proper end.
    bool complete;
    bool warned;
};

void PrintTo(const CompletenessCase& c, std::ostream* out)
{
    *out << c.name;
}

// LoadTest already brings the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would bring that base in a second time.
class JpegCompleteness : public LoadTest, public ::testing::WithParamInterface<CompletenessCase> {};

// Where the coded data of the only scan starts: after the SOS segment.
qsizetype ScanData(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    // The two bytes after the marker hold the segment length, high byte first, counting themselves
    // but not the marker. A scan of three components has length 12, so its data starts 14 bytes
    // after the marker begins. The casts keep bytes above 127 from turning negative where char is
    // signed. The input must contain an SOS marker.
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

// Damages a sound JPEG, loads it as the Load command would and checks what was noted about it. The
// load must not throw, and the count must still cover all 19200 pixels, however much of the scan
// is gone.
TEST_P(JpegCompleteness, WarningsAndAnEarlyEndAreCountedNotShown)
{
    const CompletenessCase& c = GetParam();
    const QByteArray whole = ReadAll(MakeJpeg(dir, "whole.jpg", SyntheticPhoto(160, 120), {"-sample", "2x2"}));
    Choose(WriteFile(dir, "file.jpg", c.damage(whole)));
    ASSERT_NO_THROW(Load()) << "warnings stay silent";
    const PictureLevels* levels = set[1]->Picture->Graphic->Levels();
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->completeness.Complete(), c.complete);
    EXPECT_EQ(levels->completeness.warnings > 0, c.warned);
    EXPECT_EQ(levels->counts.Pixels(), 160u * 120u) << "the rows libjpeg fills count like the others";
}

// Removing just the two bytes of the end marker already makes a file incomplete. The offsets of
// 200 and 300 bytes must stay inside the coded data, so a much smaller or plainer test picture
// could make these cases meaningless.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegCompleteness,
    ::testing::Values(CompletenessCase{"whole", [](const QByteArray& f) { return f; }, true, false},
                      CompletenessCase{"cut_inside_the_scan",
                                       [](const QByteArray& f) { return f.left(ScanData(f) + 300); }, false, true},
                      CompletenessCase{"no_end_marker", [](const QByteArray& f) { return f.left(f.size() - 2); }, false,
                                       true},
                      // A restart marker where none belongs: libjpeg resynchronises and warns.
                      CompletenessCase{"stray_marker_in_the_scan",
                                       [](const QByteArray& f) {
                                           QByteArray damaged = f;
                                           const qsizetype at = ScanData(f) + 200;
                                           // Two bytes are overwritten, not inserted, so the file
                                           // keeps its length and its end marker. That is why this
                                           // case warns and still counts as complete.
                                           damaged[at] = char(0xFF);
                                           damaged[at + 1] = char(0xD3);
                                           return damaged;
                                       },
                                       true, true}),
    [](const ::testing::TestParamInfo<CompletenessCase>& info) { return std::string(info.param.name); });

// Unlike the JPEG cases, nothing here asks for the decoded image first: Levels is there straight
// after the load. A cut bitmap is told by Complete alone, as its warnings stay at 0, and its count
// is still the full 2000 pixels.
TEST(RasterCompleteness, ACutOffBitmapIsNotCompleteAndItsPixelsAllCount)
{
    QTemporaryDir dir;
    const QByteArray bmp = Encoded(SyntheticPhoto(50, 40), "BMP");
    struct {
        const char* name;
        QByteArray bytes;
        bool complete;
    } cases[] = {{"whole.bmp", bmp, true}, {"cut.bmp", bmp.left(bmp.size() / 2), false}};
    for (const auto& c : cases) {
        TPicture picture;
        picture.LoadFromFile(WriteFile(dir, c.name, c.bytes));
        const PictureLevels* levels = picture.Graphic->Levels();
        ASSERT_NE(levels, nullptr) << c.name;
        EXPECT_EQ(levels->completeness.Complete(), c.complete) << c.name;
        EXPECT_EQ(levels->completeness.warnings, 0) << c.name;
        EXPECT_EQ(levels->counts.Pixels(), 50u * 40u) << c.name;
    }
}

// ---- The JSON form

TEST(StatisticsJson, NamesOutsideUtf8GetTheirBytesInHex)
{
    PictureStatistics statistics;
    statistics.kind.format = "png";
    struct {
        QByteArray name;
        QByteArray written; // the start of the line
    } cases[] = {
        {"plain.png", R"({"file":"plain.png","width":0,)"},
        {"quote\"back\\slash\ttab.png", R"({"file":"quote\"back\\slash\u0009tab.png","width":0,)"},
        {"caf\xC3\xA9.png", "{\"file\":\"caf\xC3\xA9.png\",\"width\":0,"},
        {"n\xFFx.png", "{\"file\":\"n\xEF\xBF\xBDx.png\",\"file_bytes\":\"6eff782e706e67\",\"width\":0,"},
        // An overlong form and a surrogate are not UTF-8 either: every such byte is replaced.
        {"\xC0\xAF\xED\xA0\x80", "{\"file\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
                                 "\"file_bytes\":\"c0afeda080\",\"width\":0,"},
        {"cut\xE2\x82", "{\"file\":\"cut\xEF\xBF\xBD\xEF\xBF\xBD\",\"file_bytes\":\"637574e282\",\"width\":0,"},
    };
    // The expected text runs on to the width key, which also proves that file_bytes is absent for
    // names in valid UTF-8 and directly follows the name for others. In the hex form the byte FF
    // survives as ff, though the readable name shows only the replacement character.
    for (const auto& c : cases) {
        const QByteArray json = StatisticsJson(statistics, c.name);
        EXPECT_TRUE(json.startsWith(c.written)) << json.left(80).toStdString();
        // Each picture is one line of output, so a line break inside the JSON would split its
        // record.
        EXPECT_FALSE(json.contains('\n'));
    }
}

TEST(StatisticsJson, KeysInTheirOrderWholeNumbersAsSuchAndFractionsThatReadBack)
{
    PictureStatistics s;
    s.width = 3;
    s.height = 1;
    s.kind.format = "jpeg";
    // The true, not the 2, is what makes complete false in the output: warnings alone leave a
    // picture complete.
    s.completeness = {2, true};
    LevelCountTable counts{};
    counts[0] = 1;
    counts[10] = 2;
    // Only the picture channels are filled. The working channels keep their defaults, so the
    // checks below also show how a set without pixels is written.
    for (auto& channel : s.picture)
        channel = {counts, StatisticsOf(counts), PercentilesOf(counts)};
    const QByteArray json = StatisticsJson(s, "a.jpg");

    EXPECT_TRUE(json.startsWith(R"({"file":"a.jpg","width":3,"height":1,"format":"jpeg","complete":false,)"
                                R"("warnings":2,"picture":{"red":{"pixels":3,"mean":6.666666666666667,)"
                                R"("sd":4.714045207910317,"min":0,"max":10,"median":10,"mode":10,"at0":1,)"
                                R"("at255":0,"counts":[1,0,0,0,0,0,0,0,0,0,2,0,)"))
        << json.left(300).toStdString();
    // Each channel's percentiles after its counts: of levels 0, 10, 10.
    const QByteArray percentiles = R"(],"percentiles":{"0.1":0,"1":0,"5":0,"25":0,"50":10,"75":10,"95":10,"99":10,)"
                                   R"("99.9":10}})";
    // A percentile is the first level at which enough pixels have been reached. Of three pixels,
    // 25 percent is 0.75, met by the one at level 0; 50 percent is 1.5, met only at level 10.
    EXPECT_TRUE(json.contains(percentiles + R"(,"green":{"pixels":3,)"));
    EXPECT_TRUE(json.contains(percentiles + R"(},"working":{"red":{"pixels":0,"mean":0,"sd":0,"min":0,"max":0,)"
                                            R"("median":0,"mode":0,"at0":0,"at255":0,"counts":[0,0,)"));
    // Only the format of the kind was set, so the rest of this object shows its defaults, with
    // null where there is no subsampling or profile.
    EXPECT_TRUE(json.endsWith(R"(0],"percentiles":{"0.1":0,"1":0,"5":0,"25":0,"50":0,"75":0,"95":0,"99":0,)"
                              R"("99.9":0}}},"kind":{"colour_space":"rgb","subsampling":null,"progressive":false,)"
                              R"("depth":8,"alpha":false,"frames":1,"profile":null,"orientation":1}})"))
        << json.right(300).toStdString();

    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(parsed["picture"]["blue"]["counts"].toArray().size(), 256);
    // Exact equality is meant here: the mean is written with enough digits to read back as the
    // very same double.
    EXPECT_EQ(parsed["picture"]["red"]["mean"].toDouble(), 20.0 / 3);
}

} // namespace

namespace {

// A picture that prism-batch decoded ahead of its load keeps what the load
// would have found: its kind and its counts, with its completeness.
TEST(DecodedAhead, KeepsTheKindTheCountsAndTheCompleteness)
{
    QTemporaryDir dir;
    const QByteArray whole = ReadAll(MakeJpeg(dir, "whole.jpg", SyntheticPhoto(120, 90), {"-sample", "2x1"}));
    const QString cut = WriteFile(dir, "cut.jpg", whole.left(whole.size() - 400));

    TPicture direct;
    direct.LoadFromFile(cut);
    // A JPEG has no levels until it is decoded, so the reference picture is decoded explicitly
    // before its counts are used.
    direct.Graphic->DecodedImage();
    ASSERT_NE(direct.Graphic->Levels(), nullptr);

    DecodeOptions options;
    // The argument is evaluated before the assignment, so DecodeAhead receives the options while
    // ahead does not yet point to it. It must be given the same path as the load that follows.
    options.ahead = std::make_shared<DecodeAhead>(cut, options);
    TPicture ahead;
    ahead.LoadFromFile(cut, options);
    // DecodedImage is not called on this picture, so the levels can only come from the work done
    // ahead.
    const PictureLevels* levels = ahead.Graphic->Levels();
    ASSERT_NE(levels, nullptr) << "counted before the load took the picture over";
    EXPECT_TRUE(levels->counts == direct.Graphic->Levels()->counts);
    EXPECT_FALSE(levels->completeness.Complete());
    // Comparing with the direct load, not with a fixed number, keeps the check independent of how
    // many warnings libjpeg raises for the cut.
    EXPECT_EQ(levels->completeness.warnings, direct.Graphic->Levels()->completeness.warnings);
    EXPECT_EQ(ahead.Graphic->Kind().description, "JPEG, YCbCr 4:2:2, sequential");
}

} // namespace
