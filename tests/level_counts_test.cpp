// SPDX-License-Identifier: MIT
// The whole picture's count on Qt's thread pool, in bands of rows: a picture
// large enough to be parted, whose height is no multiple of a band, with its
// second level in the first and the last rows alone, so that a band dropped,
// counted twice or cut short at either end changes the counts.
#include "platform/graphics/level_counts.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

struct PooledCase {
    const char* name;
    QImage::Format format;
    int width;
    int height;
};

void PrintTo(const PooledCase& test, std::ostream* out)
{
    *out << test.name;
}

constexpr QRgb kInside = qRgb(10, 20, 30);
constexpr QRgb kEdgeRows = qRgb(200, 210, 220);

QImage TwoLevels(const PooledCase& test)
{
    QImage image(test.width, test.height, test.format);
    image.fill(QColor::fromRgb(kInside)); // fill(uint) would take a word of the format, not a QRgb
    for (const int y : {0, test.height - 1})
        for (int x = 0; x < test.width; ++x)
            image.setPixel(x, y, kEdgeRows);
    return image;
}

class PooledLevelCounts : public testing::TestWithParam<PooledCase> {};

TEST_P(PooledLevelCounts, CountEveryRowOnceAndNothingElse)
{
    const PooledCase& test = GetParam();
    ASSERT_GE(qint64(test.width) * test.height, 2'000'000) << "large enough to be counted in bands on the pool";
    const QImage image = TwoLevels(test);
    ASSERT_EQ(image.pixel(test.width - 1, test.height - 1), kEdgeRows);
    ASSERT_EQ(image.pixel(0, test.height - 2), kInside);

    const RgbLevelCounts counts = CountLevels(image);

    const std::uint64_t edge = 2 * std::uint64_t(test.width);
    const std::uint64_t inside = std::uint64_t(test.width) * (test.height - 2);
    EXPECT_EQ(counts.Pixels(), std::uint64_t(test.width) * test.height);
    const int insideLevels[] = {qRed(kInside), qGreen(kInside), qBlue(kInside)};
    const int edgeLevels[] = {qRed(kEdgeRows), qGreen(kEdgeRows), qBlue(kEdgeRows)};
    for (int c = 0; c < 3; ++c) {
        for (int level = 0; level < 256; ++level) {
            const std::uint64_t expected = level == insideLevels[c] ? inside : level == edgeLevels[c] ? edge : 0;
            EXPECT_EQ(counts.channels[c][level], expected) << "channel " << c << ", level " << level;
        }
    }
}

// Bands are 64 rows: a last band of 41 rows, of a single row, and of 63.
INSTANTIATE_TEST_SUITE_P(Table, PooledLevelCounts,
                         testing::Values(PooledCase{"RGB888_2000x1001", QImage::Format_RGB888, 2000, 1001},
                                         PooledCase{"RGB32_1999x1025", QImage::Format_RGB32, 1999, 1025},
                                         PooledCase{"RGBX8888_1600x1279", QImage::Format_RGBX8888, 1600, 1279}),
                         [](const testing::TestParamInfo<PooledCase>& info) { return std::string(info.param.name); });

} // namespace
