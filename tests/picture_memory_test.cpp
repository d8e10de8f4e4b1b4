// SPDX-License-Identifier: MIT
// The memory of decoded pictures: zeroed for the readers that may leave pixels
// unwritten, and, once freed memory is kept, handed from one picture to the
// next without ever showing a zeroed reader what the last picture held.
#include "platform/graphics/picture_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <cstring>

namespace {

bool AllZero(const QImage& image)
{
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i)
        if (image.constBits()[i] != 0)
            return false;
    return true;
}

// Whether the page at `address` is still mapped in this process.
bool Mapped(const uchar* address)
{
    const auto page = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(4095);
    return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0;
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

// Kept memory never sits beside a picture it does not serve, nor serves one
// much smaller than itself: either would hold memory no cap counts.
TEST(PictureMemory, KeptMemoryGoesBackForAMuchSmallerPictureOrWhenReleased)
{
    KeepFreedPictureMemory();
    const uchar* first = nullptr;
    const uchar* last = nullptr;
    {
        const QImage large = NewPictureToOverwrite("large", kWidth, 2 * kHeight, QImage::Format_RGB888);
        ASSERT_FALSE(large.isNull());
        first = large.constBits();
        last = large.constBits() + large.sizeInBytes() - 1;
    }
    ASSERT_TRUE(Mapped(first) && Mapped(last)) << "kept once freed";
    const uchar* smallerPixels = nullptr;
    {
        const QImage smaller = NewPictureToOverwrite("smaller", kWidth, kHeight, QImage::Format_RGB888);
        ASSERT_FALSE(smaller.isNull());
        EXPECT_NE(smaller.constBits(), first);
        EXPECT_FALSE(Mapped(first) && Mapped(last)) << "half the size: mapped afresh, the large one given back";
        smallerPixels = smaller.constBits();
    }
    ASSERT_TRUE(Mapped(smallerPixels));
    {
        const QImage small = NewZeroedPicture("small", 100, 100, QImage::Format_RGB888);
        ASSERT_FALSE(small.isNull());
        EXPECT_FALSE(Mapped(smallerPixels)) << "a picture of the heap gives the kept memory back";
    }
    {
        const QImage again = NewPictureToOverwrite("again", kWidth, kHeight, QImage::Format_RGB888);
        ASSERT_FALSE(again.isNull());
        first = again.constBits();
    }
    ASSERT_TRUE(Mapped(first));
    ReleaseKeptPictureMemory();
    EXPECT_FALSE(Mapped(first));
}

} // namespace
