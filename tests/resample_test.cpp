// SPDX-License-Identifier: MIT
// Scaling into a pane, against a reference that works from the definition in
// exact rationals: along a shrinking axis each source pixel weighs the share
// of the target pixel it covers, along a growing one the two source centres
// around the target centre weigh their nearness, a kept axis copies. The
// stretch must give the exact value rounded to nearest, ties to even, so its
// error is at most half a level and its mean error on noise close to zero.
#include "fixtures.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/raster_image.h"
#include "platform/graphics/resample.h"

#include <QTemporaryDir>

#include <QRandomGenerator>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One source pixel's weight along an axis: numerator over the axis's denominator.
struct Weight {
    int source;
    std::int64_t numerator;
};

struct AxisWeights {
    std::vector<std::vector<Weight>> targets; // for each target pixel
    std::int64_t denominator;
};

// The weights of each target pixel, computed pixel pair by pixel pair from the
// intervals they cover: written apart from the stretch, sharing nothing with it.
AxisWeights ReferenceWeights(int source, int target)
{
    AxisWeights axis;
    axis.targets.resize(target);
    if (source == target) {
        axis.denominator = 1;
        for (int j = 0; j < target; ++j)
            axis.targets[j] = {{j, 1}};
    } else if (source > target) {
        // Scaled by source * target, source pixel i covers [i*target, (i+1)*target)
        // and target pixel j covers [j*source, (j+1)*source).
        axis.denominator = source;
        for (int j = 0; j < target; ++j)
            for (int i = 0; i < source; ++i) {
                const std::int64_t low = std::max<std::int64_t>(std::int64_t(i) * target, std::int64_t(j) * source);
                const std::int64_t high =
                    std::min<std::int64_t>(std::int64_t(i + 1) * target, std::int64_t(j + 1) * source);
                if (high > low)
                    axis.targets[j].push_back({i, high - low});
            }
    } else {
        // The target centre (j + 1/2) * source / target - 1/2, in halves of
        // 1/target: (2j + 1) * source - target over 2 * target.
        axis.denominator = 2 * std::int64_t(target);
        for (int j = 0; j < target; ++j) {
            const std::int64_t centre = (2 * std::int64_t(j) + 1) * source - target;
            const std::int64_t lowest = 0;
            const std::int64_t highest = std::int64_t(source - 1) * axis.denominator;
            const std::int64_t clamped = std::clamp(centre, lowest, highest);
            const int left = static_cast<int>(clamped / axis.denominator);
            const std::int64_t towardsRight = clamped - left * axis.denominator;
            axis.targets[j].push_back({left, axis.denominator - towardsRight});
            if (towardsRight > 0)
                axis.targets[j].push_back({left + 1, towardsRight});
        }
    }
    return axis;
}

// The exact stretch of one channel of a picture given as levels, as
// numerators over one denominator.
struct ExactChannel {
    std::vector<__int128> numerators; // row by row
    std::int64_t denominator;
    double at(int x, int y, int width) const
    {
        return static_cast<double>(numerators[std::size_t(y) * width + x]) / static_cast<double>(denominator);
    }
};

ExactChannel ReferenceStretch(const std::vector<int>& levels, QSize source, QSize target)
{
    const AxisWeights across = ReferenceWeights(source.width(), target.width());
    const AxisWeights down = ReferenceWeights(source.height(), target.height());
    ExactChannel exact{std::vector<__int128>(std::size_t(target.width()) * target.height()),
                       across.denominator * down.denominator};
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            __int128 sum = 0;
            for (const Weight& row : down.targets[y])
                for (const Weight& column : across.targets[x])
                    sum += __int128(row.numerator) * column.numerator *
                           levels[std::size_t(row.source) * source.width() + column.source];
            exact.numerators[std::size_t(y) * target.width() + x] = sum;
        }
    return exact;
}

int RoundedHalfToEven(__int128 numerator, std::int64_t denominator)
{
    __int128 quotient = numerator / denominator;
    const __int128 twiceRemainder = 2 * (numerator - quotient * denominator);
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 == 1))
        ++quotient;
    return static_cast<int>(quotient);
}

enum class Content { Noise, NoisyGradient, SharpEdges };

// Opaque pictures of each content, in RGB888 as JPEG pictures decode.
QImage Picture(Content content, QSize size, std::uint32_t seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            int levels[3] = {};
            for (int c = 0; c < 3; ++c) {
                switch (content) {
                case Content::Noise:
                    levels[c] = random.bounded(256);
                    break;
                case Content::NoisyGradient: {
                    const int ramp = (c == 0   ? x * 200 / std::max(1, size.width())
                                      : c == 1 ? y * 200 / std::max(1, size.height())
                                               : (x + y) * 100 / std::max(1, size.width() + size.height()));
                    levels[c] = std::clamp(ramp + 20 + random.bounded(-20, 21), 0, 255);
                    break;
                }
                case Content::SharpEdges:
                    // Checks of 7 x 5 pixels and a diagonal: every target pixel
                    // straddles edges of full contrast.
                    levels[c] = c == 2 ? ((x > y) ? 255 : 0) : (((x / 7) + (y / 5) + c) % 2 ? 255 : 0);
                    break;
                }
            }
            row[3 * x] = uchar(levels[0]);
            row[3 * x + 1] = uchar(levels[1]);
            row[3 * x + 2] = uchar(levels[2]);
        }
    }
    return image;
}

// The levels of one channel (0 red, 1 green, 2 blue, 3 alpha) of a picture in
// Format_ARGB32_Premultiplied or Format_RGB32.
std::vector<int> Levels(const QImage& image, int channel)
{
    std::vector<int> levels;
    levels.reserve(std::size_t(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            levels.push_back(channel == 0   ? qRed(pixel)
                             : channel == 1 ? qGreen(pixel)
                             : channel == 2 ? qBlue(pixel)
                                            : qAlpha(pixel));
        }
    }
    return levels;
}

struct Errors {
    int mismatches = 0; // pixels that differ from the exact value rounded half to even
    double largest = 0; // largest distance to the exact value, in levels
    double mean = 0;    // mean signed distance to the exact value
};

// Compares `stretched` with the exact stretch of `levelsSource` (the source's
// levels as the stretch must read them) channel by channel.
std::vector<Errors> Compare(const QImage& stretched, const QImage& levelsSource, int channels)
{
    std::vector<Errors> all;
    for (int c = 0; c < channels; ++c) {
        const ExactChannel exact = ReferenceStretch(Levels(levelsSource, c), levelsSource.size(), stretched.size());
        const std::vector<int> got = Levels(stretched, c);
        Errors errors;
        double sum = 0;
        for (int y = 0; y < stretched.height(); ++y)
            for (int x = 0; x < stretched.width(); ++x) {
                const std::size_t at = std::size_t(y) * stretched.width() + x;
                const double error = got[at] - exact.at(x, y, stretched.width());
                sum += error;
                errors.largest = std::max(errors.largest, std::abs(error));
                if (got[at] != RoundedHalfToEven(exact.numerators[at], exact.denominator))
                    ++errors.mismatches;
            }
        errors.mean = sum / (double(stretched.width()) * stretched.height());
        all.push_back(errors);
    }
    return all;
}

struct StretchCase {
    const char* name;
    QSize source;
    QSize target;
};

std::ostream& operator<<(std::ostream& out, const StretchCase& c)
{
    return out << c.name;
}

class ExactStretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(ExactStretch, IsTheExactValueRoundedHalfToEvenOnEveryContent)
{
    const StretchCase& c = GetParam();
    for (const Content content : {Content::Noise, Content::NoisyGradient, Content::SharpEdges}) {
        SCOPED_TRACE(testing::Message() << "content " << int(content));
        const QImage picture = Picture(content, c.source, 1234);
        const QImage stretched = ResampleImage(picture, c.target);
        ASSERT_EQ(stretched.size(), c.target);
        ASSERT_EQ(stretched.format(), QImage::Format_RGB32);
        const std::vector<Errors> errors = Compare(stretched, AsRgb32(picture), 3);
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(testing::Message() << "channel " << channel);
            EXPECT_EQ(errors[channel].mismatches, 0);
            EXPECT_LE(errors[channel].largest, 0.5);
            // Bias: the mean error stays near zero where values do not pile up
            // on halves and there are pixels enough for a mean to settle.
            if (content != Content::SharpEdges && c.target.width() * c.target.height() >= 10000) {
                EXPECT_LT(std::abs(errors[channel].mean), 0.05);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMixOfShrinkingGrowingAndKeeping, ExactStretch,
                         ::testing::Values(StretchCase{"Photo3000x2000", {3000, 2000}, {193, 209}},
                                           StretchCase{"Tall300x4000", {300, 4000}, {193, 209}},
                                           StretchCase{"Wide4000x300", {4000, 300}, {193, 209}},
                                           StretchCase{"ExactHalving386x418", {386, 418}, {193, 209}},
                                           StretchCase{"OnePixel", {1, 1}, {193, 209}},
                                           StretchCase{"Kept193x209", {193, 209}, {193, 209}},
                                           StretchCase{"GrowBoth100x100", {100, 100}, {193, 209}},
                                           StretchCase{"KeepAcrossShrinkDown", {193, 1000}, {193, 209}},
                                           StretchCase{"ShrinkAcrossKeepDown", {1000, 209}, {193, 209}},
                                           StretchCase{"GrowAcrossShrinkDown", {100, 1000}, {193, 209}},
                                           StretchCase{"ShrinkAcrossGrowDown", {1000, 100}, {193, 209}},
                                           StretchCase{"KeepAcrossGrowDown", {193, 50}, {193, 209}},
                                           StretchCase{"GrowAcrossKeepDown", {50, 209}, {193, 209}},
                                           StretchCase{"ThinAndTall", {3, 100000}, {193, 209}},
                                           StretchCase{"TwoByThreeToOdd", {2, 3}, {7, 11}},
                                           StretchCase{"SmallToSmall", {13, 11}, {7, 5}},
                                           StretchCase{"ToOnePixel", {640, 480}, {1, 1}}),
                         [](const testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

TEST(Resample, ExactHalvingRoundsTiesToEvenSoItHasNoBias)
{
    // 2 x 2 blocks summing to 4k + 2 average to k + 1/2: half of them must round
    // down and half up, by the parity of k, not all up.
    QImage blocks(4, 2, QImage::Format_RGB32);
    blocks.setPixel(0, 0, qRgb(1, 1, 1));
    blocks.setPixel(1, 0, qRgb(2, 2, 2));
    blocks.setPixel(0, 1, qRgb(1, 1, 1));
    blocks.setPixel(1, 1, qRgb(2, 2, 2)); // 1.5 -> 2
    blocks.setPixel(2, 0, qRgb(2, 2, 2));
    blocks.setPixel(3, 0, qRgb(3, 3, 3));
    blocks.setPixel(2, 1, qRgb(2, 2, 2));
    blocks.setPixel(3, 1, qRgb(3, 3, 3)); // 2.5 -> 2
    const QImage half = ResampleImage(blocks, QSize(2, 1));
    EXPECT_EQ(qRed(half.pixel(0, 0)), 2);
    EXPECT_EQ(qRed(half.pixel(1, 0)), 2);
}

TEST(Resample, EverySourceFormatGivesTheStretchOfItsColours)
{
    // The same colours held in the formats readers give: JPEG's RGB888 and
    // quantised Indexed8, Qt's RGB32, a pane's RGBX8888, and one Qt converts.
    const QImage photo = Picture(Content::NoisyGradient, {611, 1033}, 99);
    QImage indexed(photo.size(), QImage::Format_Indexed8);
    QList<QRgb> greys;
    for (int level = 0; level < 236; ++level)
        greys << qRgb((255 * level + 117) / 235, (255 * level + 117) / 235, (255 * level + 117) / 235);
    indexed.setColorTable(greys);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            indexed.setPixel(x, y, (x * 7 + y * 3) % 236);
    for (const QImage& source : {photo, AsRgb32(photo), photo.convertToFormat(QImage::Format_RGBX8888),
                                 photo.convertToFormat(QImage::Format_RGB555), indexed}) {
        SCOPED_TRACE(testing::Message() << "format " << source.format());
        const QImage stretched = ResampleImage(source, QSize(193, 209));
        const std::vector<Errors> errors = Compare(stretched, AsRgb32(source), 3);
        for (const Errors& channel : errors)
            EXPECT_EQ(channel.mismatches, 0);
    }
}

TEST(Resample, TransparentPicturesAverageTheirPremultipliedColours)
{
    QImage icon(300, 100, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            icon.setPixel(x, y,
                          qRgba(random.bounded(256), random.bounded(256), random.bounded(256),
                                x < 100   ? 0
                                : x < 200 ? random.bounded(256)
                                          : 255));
    for (const QSize size : {QSize(193, 209), QSize(600, 50), QSize(300, 100)}) {
        const QImage stretched = ResampleImage(icon, size);
        ASSERT_EQ(stretched.format(), QImage::Format_ARGB32_Premultiplied);
        const std::vector<Errors> errors =
            Compare(stretched, icon.convertToFormat(QImage::Format_ARGB32_Premultiplied), 4);
        for (const Errors& channel : errors)
            EXPECT_EQ(channel.mismatches, 0);
    }
}

TEST(Resample, EachAxisOnItsOwn)
{
    // Columns that vary only along x and rows only along y: shrinking x must not
    // change any row's level, and the other way about.
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 0));
    const QImage narrow = ResampleImage(image, QSize(100, 300));
    for (int y = 0; y < 300; ++y)
        ASSERT_EQ(qGreen(narrow.pixel(37, y)), y % 256);
    const QImage low = ResampleImage(image, QSize(400, 75));
    for (int x = 0; x < 400; ++x)
        ASSERT_EQ(qRed(low.pixel(x, 20)), x % 256);
}

TEST(Resample, RowsPushedOneByOneGiveWhatTheWholePictureGives)
{
    const QImage photo = SyntheticPhoto(611, 1033).convertToFormat(QImage::Format_RGB888);
    for (const QSize size : {QSize(193, 209), QSize(800, 2000), QSize(1000, 100), QSize(611, 1033)}) {
        TRowResampler rows(photo.size(), photo.format(), {}, size);
        ASSERT_TRUE(rows.Valid());
        for (int y = 0; y < photo.height(); ++y)
            rows.PushRow(photo.constScanLine(y));
        EXPECT_EQ(rows.RowsPushed(), photo.height());
        EXPECT_EQ(rows.Result(), ResampleImage(photo, size)) << size.width() << " x " << size.height();
    }
}

// The graphic keeps its own stretches by size: a second ask gives the first
// result; a picture read again, or a bitmap written since, gives a new one.
TEST(Resample, AGraphicKeepsItsStretchesUntilItsPixelsChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QImage photo = SyntheticPhoto(400, 400).convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(photo.save(path));
    TRasterImage picture(QStringLiteral("png"));
    picture.LoadFromFile(path);
    const QImage first = picture.StretchedImage(QSize(193, 209));
    EXPECT_EQ(picture.StretchedImage(QSize(193, 209)).cacheKey(), first.cacheKey()) << "the same result, not a new one";
    EXPECT_EQ(first, ResampleImage(photo, QSize(193, 209)));
    EXPECT_EQ(picture.StretchedImage(QSize(100, 100)), ResampleImage(photo, QSize(100, 100)));

    photo.setPixel(0, 0, qRgb(255, 0, 0));
    ASSERT_TRUE(photo.save(path));
    picture.LoadFromFile(path);
    const QImage reread = picture.StretchedImage(QSize(193, 209));
    EXPECT_NE(reread.cacheKey(), first.cacheKey());
    EXPECT_EQ(reread, ResampleImage(photo, QSize(193, 209)));

    TBitmap bitmap;
    bitmap.SetSize(400, 400);
    const QImage white = bitmap.StretchedImage(QSize(193, 209));
    bitmap.Canvas->Pixels[0][0] = clBlack;
    EXPECT_NE(bitmap.StretchedImage(QSize(193, 209)), white) << "a bitmap's pixels change in place";
}

} // namespace
