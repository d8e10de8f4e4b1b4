// SPDX-License-Identifier: MIT
// Float samples brought to 8 bits by Prism's own converter, against Qt's
// convertToFormat as the oracle: every sample within a few steps of each
// level's rounding edge, the ends of the range and what lies past them (NaN,
// infinities, zeros of both signs, denormals), then the counts and the
// stretch of a float picture, which go through that converter, against those
// of the picture Qt converted.
#include "platform/graphics/float_samples.h"
#include "platform/graphics/level_counts.h"
#include "platform/graphics/resample.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// The samples where a rounding slip would show.
std::vector<float> EdgeSamples()
{
    std::vector<float> samples;
    for (int level = 0; level <= 256; ++level) {
        float edge = (float(level) - 0.5f) / 255.0f;
        for (int step = 0; step < 48; ++step)
            edge = std::nextafter(edge, -1.0f);
        for (int step = 0; step < 97; ++step, edge = std::nextafter(edge, 2.0f))
            samples.push_back(edge);
    }
    const float infinity = std::numeric_limits<float>::infinity();
    for (float special : {0.0f, -0.0f, 1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), -1.0f, 2.0f,
                          1.0e30f, -1.0e30f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min()})
        samples.push_back(special);
    return samples;
}

// An opaque float picture holding `samples` in turn, red, green, blue and the
// unused fourth sample alike, `width` pixels a row, of at least `rows` rows.
QImage FloatPicture(const std::vector<float>& samples, int width, int rows = 1)
{
    const int height =
        std::max(rows, int((samples.size() + std::size_t(width) * 4 - 1) / (std::size_t(width) * 4)));
    QImage image(width, height, QImage::Format_RGBX32FPx4);
    std::vector<float> all(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = samples[i % samples.size()];
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), all.data() + std::size_t(y) * width * 4, std::size_t(width) * 16);
    return image;
}

bool SameBytes(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const qsizetype line = qsizetype(a.width()) * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(line)) != 0)
            return false;
    return true;
}

} // namespace

TEST(FloatSamples, ConvertAsQtDoesAtEveryEdgeAndPastTheRange)
{
    const std::vector<float> samples = EdgeSamples();
    // Odd widths too: the vectorised loop's remainder.
    for (const int width : {1, 3, 7, 256}) {
        const QImage picture = FloatPicture(samples, width);
        for (const QImage::Format to : {QImage::Format_RGB32, QImage::Format_RGBX8888}) {
            ASSERT_TRUE(ConvertsFloatRows(picture.format(), to));
            EXPECT_TRUE(SameBytes(ConvertedFloatRows(picture, to), picture.convertToFormat(to)))
                << "width " << width << ", format " << to;
        }
    }
    for (const float sample : samples) {
        QImage one(1, 1, QImage::Format_RGBX32FPx4);
        const float pixel[4] = {sample, sample, sample, 1.0f};
        std::memcpy(one.scanLine(0), pixel, sizeof pixel);
        EXPECT_EQ(FloatSampleLevel(sample), qRed(one.convertToFormat(QImage::Format_RGB32).pixel(0, 0)))
            << "sample " << sample;
    }
    // With alpha Qt premultiplies first: left to it.
    EXPECT_FALSE(ConvertsFloatRows(QImage::Format_RGBA32FPx4, QImage::Format_ARGB32));
    EXPECT_FALSE(ConvertsFloatRows(QImage::Format_RGBX32FPx4, QImage::Format_RGB888));
}

// Large enough to be counted and stretched in bands on the pool.
TEST(FloatSamples, CountsAndStretchOfAFloatPictureAreThoseOfQtsConversion)
{
    std::vector<float> samples = EdgeSamples();
    QRandomGenerator random(20);
    for (int i = 0; i < 100000; ++i)
        samples.push_back(float(random.generateDouble() * 1.2 - 0.1));
    const QImage picture = FloatPicture(samples, 1999, 1001);
    ASSERT_GE(qint64(picture.width()) * picture.height(), 2'000'000);
    EXPECT_EQ(CountLevels(picture), CountLevels(picture.convertToFormat(QImage::Format_RGB32)));
    for (const QSize size : {QSize(640, 480), QSize(1999, 300), QSize(3001, 1200)}) {
        EXPECT_TRUE(SameBytes(ResampleImage(picture, size),
                              ResampleImage(picture.convertToFormat(QImage::Format_RGBX8888), size)))
            << size.width() << " x " << size.height();
    }
}
