// SPDX-License-Identifier: MIT
// The memory of decoded pictures: zeroed for the readers that may leave pixels
// unwritten, and, once freed memory is kept, handed from one picture to the
// next without ever showing a zeroed reader what the last picture held.
#include "platform/graphics/picture_memory.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

bool AllZero(const QImage& image)
{
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i)
        if (image.constBits()[i] != 0)
            return false;
    return true;
}

// Large enough for pages of their own: 1001 pixels of 3 bytes leave a byte of
// padding at the end of every line.
constexpr int kWidth = 1001;
constexpr int kHeight = 2000;

TEST(PictureMemory, KeptMemoryIsZeroedAgainOrHandedOverWithItsPaddingZero)
{
    KeepFreedPictureMemory();
    const uchar* kept = nullptr;
    {
        QImage first = NewZeroedPicture("first", kWidth, kHeight, QImage::Format_RGB888);
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(AllZero(first));
        std::memset(first.bits(), 0xA5, size_t(first.sizeInBytes()));
        kept = first.constBits();
    }
    {
        QImage zeroed = NewZeroedPicture("zeroed", kWidth - 1, kHeight, QImage::Format_RGB888);
        ASSERT_FALSE(zeroed.isNull());
        EXPECT_EQ(zeroed.constBits(), kept) << "the memory of the last picture serves the next";
        EXPECT_TRUE(AllZero(zeroed)) << "a reader that may leave rows unwritten gets them zero";
        std::memset(zeroed.bits(), 0xA5, size_t(zeroed.sizeInBytes()));
    }
    {
        const QImage overwritten = NewPictureToOverwrite("overwritten", kWidth, kHeight, QImage::Format_RGB888);
        ASSERT_FALSE(overwritten.isNull());
        EXPECT_EQ(overwritten.constBits(), kept);
        ASSERT_EQ(overwritten.bytesPerLine(), 3004);
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(overwritten.constScanLine(y)[3003], 0) << "the padding of line " << y;
    }
    // A larger picture than the memory kept gets memory of its own, fresh.
    const QImage larger = NewZeroedPicture("larger", kWidth, 2 * kHeight, QImage::Format_RGB888);
    ASSERT_FALSE(larger.isNull());
    EXPECT_TRUE(AllZero(larger));
}

} // namespace
