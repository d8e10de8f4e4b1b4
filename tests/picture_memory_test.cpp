// SPDX-License-Identifier: MIT
// The memory of decoded pictures: zeroed for the readers that may leave pixels
// unwritten, and, in a pool that keeps freed memory, handed from one picture to
// the next without ever showing a reader what the last picture held: zeroed
// again, or given out as rows to overwrite only once every row was written.
#include "platform/graphics/picture_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <cstring>
#include <memory>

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

// Rows to overwrite, every one written with `fill` and reported, then taken.
QImage Overwritten(int width, int height, PictureMemoryPool* pool, uchar fill = 0x5A)
{
    PictureRowsToOverwrite rows("overwritten", width, height, QImage::Format_RGB888, pool);
    if (!rows.Valid())
        return QImage();
    for (int y = 0; y < height; ++y) {
        std::memset(rows.Rows() + y * rows.BytesPerLine(), fill, size_t(width) * 3);
        rows.RowsWritten(y + 1);
    }
    return rows.Take();
}

TEST(PictureMemory, KeptMemoryIsZeroedAgainOrHandedOverWithItsPaddingZero)
{
    PictureMemoryPool pool;
    PictureMemoryPool* const memory = &pool;
    const uchar* kept = nullptr;
    {
        QImage first = NewZeroedPicture("first", kWidth, kHeight, QImage::Format_RGB888, memory);
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(AllZero(first));
        std::memset(first.bits(), 0xA5, size_t(first.sizeInBytes()));
        kept = first.constBits();
    }
    {
        QImage zeroed = NewZeroedPicture("zeroed", kWidth - 1, kHeight, QImage::Format_RGB888, memory);
        ASSERT_FALSE(zeroed.isNull());
        EXPECT_EQ(zeroed.constBits(), kept) << "the memory of the last picture serves the next";
        EXPECT_TRUE(AllZero(zeroed)) << "a reader that may leave rows unwritten gets them zero";
        std::memset(zeroed.bits(), 0xA5, size_t(zeroed.sizeInBytes()));
    }
    {
        PictureRowsToOverwrite overwritten("overwritten", kWidth, kHeight, QImage::Format_RGB888, memory);
        ASSERT_TRUE(overwritten.Valid());
        EXPECT_EQ(overwritten.Rows(), kept);
        ASSERT_EQ(overwritten.BytesPerLine(), 3004);
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(overwritten.Rows()[y * 3004 + 3003], 0) << "the padding of line " << y;
    }
    // A larger picture than the memory kept gets memory of its own, fresh.
    const QImage larger = NewZeroedPicture("larger", kWidth, 2 * kHeight, QImage::Format_RGB888, memory);
    ASSERT_FALSE(larger.isNull());
    EXPECT_TRUE(AllZero(larger));
}

// Kept memory never sits beside a picture it does not serve, nor serves one
// much smaller than itself: either would hold memory no cap counts.
TEST(PictureMemory, KeptMemoryGoesBackForAMuchSmallerPictureOrWhenReleased)
{
    PictureMemoryPool pool;
    const uchar* first = nullptr;
    const uchar* last = nullptr;
    {
        const QImage large = Overwritten(kWidth, 2 * kHeight, &pool);
        ASSERT_FALSE(large.isNull());
        first = large.constBits();
        last = large.constBits() + large.sizeInBytes() - 1;
    }
    ASSERT_TRUE(Mapped(first) && Mapped(last)) << "kept once freed";
    const uchar* smallerPixels = nullptr;
    {
        const QImage smaller = Overwritten(kWidth, kHeight, &pool);
        ASSERT_FALSE(smaller.isNull());
        EXPECT_NE(smaller.constBits(), first);
        EXPECT_FALSE(Mapped(first) && Mapped(last)) << "half the size: mapped afresh, the large one given back";
        smallerPixels = smaller.constBits();
    }
    ASSERT_TRUE(Mapped(smallerPixels));
    {
        const QImage small = NewZeroedPicture("small", 100, 100, QImage::Format_RGB888, &pool);
        ASSERT_FALSE(small.isNull());
        EXPECT_FALSE(Mapped(smallerPixels)) << "a picture of the heap gives the kept memory back";
    }
    {
        const QImage again = Overwritten(kWidth, kHeight, &pool);
        ASSERT_FALSE(again.isNull());
        first = again.constBits();
    }
    ASSERT_TRUE(Mapped(first));
    pool.Release();
    EXPECT_FALSE(Mapped(first));
}

// Rows to overwrite give their picture only once every row was reported
// written: a reader that stops early (a decode that fails or is cancelled)
// can never hand on what the memory held before, and its memory still goes
// back to the pool.
TEST(PictureMemory, RowsToOverwriteAreGivenOutOnlyOnceEveryRowWasWritten)
{
    PictureMemoryPool pool;
    const uchar* kept = nullptr;
    {
        const QImage previous = Overwritten(kWidth, kHeight, &pool, 0xA5);
        ASSERT_FALSE(previous.isNull());
        kept = previous.constBits();
    }
    for (const int reported : {0, 1, kHeight - 1}) {
        SCOPED_TRACE(reported);
        PictureRowsToOverwrite rows("cut", kWidth, kHeight, QImage::Format_RGB888, &pool);
        ASSERT_TRUE(rows.Valid());
        EXPECT_EQ(rows.Rows(), kept) << "the pool's memory, as the last picture left it";
        rows.RowsWritten(reported);
        EXPECT_TRUE(rows.Take().isNull()) << "rows not reported would show the last picture";
        EXPECT_TRUE(rows.Take().isNull()) << "and nothing is left to take";
    }
    const QImage whole = Overwritten(kWidth, kHeight, &pool, 0x3C);
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(whole.constBits(), kept) << "the memory of the stopped readers went back to the pool";
    EXPECT_EQ(whole.constScanLine(kHeight - 1)[0], 0x3C);
}

// A pool belongs to its runner: another pool never hands out its memory, and
// pictures that outlive their pool give their memory back to the system.
TEST(PictureMemory, EachPoolKeepsItsOwnMemory)
{
    auto pool = std::make_unique<PictureMemoryPool>();
    PictureMemoryPool other;
    const uchar* kept = nullptr;
    {
        const QImage first = Overwritten(kWidth, kHeight, pool.get());
        kept = first.constBits();
    }
    ASSERT_TRUE(Mapped(kept));
    {
        const QImage elsewhere = Overwritten(kWidth, kHeight, &other);
        EXPECT_NE(elsewhere.constBits(), kept);
        const QImage unpooled = NewZeroedPicture("unpooled", kWidth, kHeight, QImage::Format_RGB888);
        EXPECT_NE(unpooled.constBits(), kept);
        EXPECT_TRUE(AllZero(unpooled));
    }
    QImage outliving = Overwritten(kWidth, kHeight, pool.get());
    EXPECT_EQ(outliving.constBits(), kept);
    pool.reset();
    outliving = QImage();
    EXPECT_FALSE(Mapped(kept)) << "given back to the system once its pool is gone";
}

} // namespace
