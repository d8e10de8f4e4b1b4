// SPDX-License-Identifier: MIT
// Scaling into a pane: exact where sizes agree, area averaging when shrinking,
// smooth when enlarging, each axis on its own.
#include "fixtures.h"
#include "platform/graphics/resample.h"

#include <gtest/gtest.h>

TEST(Resample, SameSizeIsAnExactCopy)
{
    const QImage photo = SyntheticPhoto(193, 209);
    EXPECT_EQ(AsRgb32(ResampleImage(photo, photo.size())), photo);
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

TEST(Resample, ShrinkingAveragesAreasSoFineDetailDoesNotAlias)
{
    // One-pixel black and white stripes halved must come out mid-grey everywhere,
    // not all black or all white as point sampling would give.
    QImage stripes(386, 418, QImage::Format_RGB32);
    for (int y = 0; y < 418; ++y)
        for (int x = 0; x < 386; ++x)
            stripes.setPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage half = ResampleImage(stripes, QSize(193, 209));
    ASSERT_EQ(half.size(), QSize(193, 209));
    for (int y = 0; y < 209; y += 13)
        for (int x = 0; x < 193; x += 7)
            ASSERT_NEAR(qRed(half.pixel(x, y)), 128, 2) << x << "," << y;
}

TEST(Resample, EnlargingInterpolatesSmoothly)
{
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(200, 200, 200));
    const QImage wide = ResampleImage(two, QSize(20, 1));
    int previous = -1;
    for (int x = 0; x < 20; ++x) {
        EXPECT_GE(qRed(wide.pixel(x, 0)), previous);
        previous = qRed(wide.pixel(x, 0));
    }
    EXPECT_EQ(qRed(wide.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(wide.pixel(19, 0)), 200);
    EXPECT_GT(qRed(wide.pixel(10, 0)), 40);
    EXPECT_LT(qRed(wide.pixel(10, 0)), 160);
}

TEST(Resample, StripsGiveWhatOnePassGivesAndAreDeterministic)
{
    // Taller than one strip, in a format that must be converted.
    const QImage photo = SyntheticPhoto(611, 1033).convertToFormat(QImage::Format_RGB888);
    const QImage once = ResampleImage(photo, QSize(193, 209));
    const QImage horizontalThenVertical =
        AsRgb32(photo)
            .scaled(193, photo.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .scaled(193, 209, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(once, horizontalThenVertical);
    EXPECT_EQ(ResampleImage(photo, QSize(193, 209)), once);
}
