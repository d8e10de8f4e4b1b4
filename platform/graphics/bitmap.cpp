// SPDX-License-Identifier: MIT
#include "platform/graphics/bitmap.h"

#include "platform/graphics/resample.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr QImage::Format kStorageFormat = QImage::Format_RGBX8888;

// The room a bitmap keeps: the panes' own sizes (193 x 209, 256 x 256).
constexpr int kRoom = kPixelRoom;

// How far into its memory a bitmap with room may start, in steps of 256 bytes.
constexpr std::size_t kStagger = 4096 - 256;

} // namespace

extern const PixelRoomExtent kPixelRoomExtent{kPixelRoom, kPixelRoom};

TBitmap::TBitmap() : canvas_(this)
{
    canvas_.Refresh();
}

TBitmap::~TBitmap() = default;

QImage TBitmap::roomyImage(int width, int height)
{
    const qsizetype wordsPerLine = std::max(width, kRoom);
    const qsizetype rows = std::max(height, kRoom);
    // Not zeroed: every caller writes the bitmap's pixels at once, and what the
    // room beyond them holds is never shown (reads there are masked to 0).
    void* memory = std::malloc(static_cast<std::size_t>(wordsPerLine * rows) * sizeof(PixelWord) + kStagger);
    if (!memory)
        throw EInvalidGraphic(
            QStringLiteral("Not enough memory for a bitmap of %1 x %2 pixels.").arg(width).arg(height));
    // Memory this large comes in pages of its own, so that the same pixel of
    // every bitmap would lie at the same place in its page: a loop that reads
    // one bitmap and writes others (Load's split) then has every read wait on
    // the write before it (4 KB aliasing). Each starts elsewhere in its page.
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    uchar* const pixels = static_cast<uchar*>(memory) + ((address >> 12) % (kStagger / 256)) * 256;
    return QImage(
        pixels, width, height, wordsPerLine * 4, kStorageFormat, [](void* room) { std::free(room); }, memory);
}

QImage TBitmap::withRoom(QImage image, bool shared)
{
    const int width = image.width();
    const int height = image.height();
    if (image.isNull() || (width >= kRoom && height >= kRoom)) {
        QImage kept = shared ? image.copy() : std::move(image);
        roomyBits_ = nullptr;
        return kept;
    }
    QImage roomy = roomyImage(width, height);
    for (int y = 0; y < height; y++)
        std::memcpy(roomy.scanLine(y), image.constScanLine(y), static_cast<std::size_t>(width) * 4);
    roomyBits_ = roomy.constBits();
    return roomy;
}

void TBitmap::Assign(const TBitmap* source)
{
    // One copy, straight into memory with room.
    image_ = withRoom(source ? source->image_ : QImage(), true);
    canvas_.Refresh();
}

void TBitmap::SetSize(int width, int height)
{
    if (width <= 0 || height <= 0) {
        adopt(QImage());
        return;
    }
    if (width < kRoom || height < kRoom) {
        // White straight into memory with room, without a first image to copy.
        QImage roomy = roomyImage(width, height);
        roomy.fill(Qt::white);
        roomyBits_ = roomy.constBits();
        image_ = std::move(roomy);
        canvas_.Refresh();
        return;
    }
    QImage image(width, height, kStorageFormat);
    if (image.isNull())
        throw EInvalidGraphic(
            QStringLiteral("Not enough memory for a bitmap of %1 x %2 pixels.").arg(width).arg(height));
    image.fill(Qt::white);
    adopt(std::move(image));
}

void TBitmap::SetImage(const QImage& image)
{
    QImage converted = image.convertToFormat(kStorageFormat);
    if (converted.constBits() == image.constBits())
        converted = converted.copy();
    adopt(std::move(converted));
}

RgbLevelCounts TBitmap::LevelCounts() const
{
    return CountLevels(image_);
}

QImage TBitmap::DecodedImage()
{
    return image_.copy();
}

QImage TBitmap::StretchedImage(QSize size)
{
    if (image_.isNull() || size.isEmpty())
        return QImage();
    if (image_.size() != size)
        return ResampleImage(image_, size);
    // Over const memory: QImage copies it before any write through the view.
    return QImage(image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(), image_.format());
}

PixelStore TBitmap::PixelView()
{
    if (image_.isNull())
        return PixelStore{emptyRoom_, 0, 0, 0};
    PixelStore store;
    store.bits = reinterpret_cast<PixelWord*>(image_.bits()); // unshared: no detach
    store.wordsPerLine = image_.bytesPerLine() / 4;
    store.width = image_.width();
    store.height = image_.height();
    return store;
}

void TBitmap::Paint(const std::function<void(QPainter&)>& paint)
{
    if (image_.isNull())
        return;
    {
        QPainter painter(&image_);
        paint(painter);
    }
    // Painting keeps the memory of an unshared image; should it ever not, the
    // pixels get their room back before the canvas looks at them.
    if (roomyBits_ && image_.constBits() != roomyBits_)
        image_ = withRoom(std::move(image_), false);
}

void TBitmap::adopt(QImage image)
{
    Q_ASSERT(image.isNull() || image.format() == kStorageFormat);
    image_ = withRoom(std::move(image), false);
    canvas_.Refresh();
}

#include "platform/graphics/file_writing.h"

#include <QBuffer>
#include <QImageWriter>

void TBitmap::SaveToFile(const String& fileName) const
{
    try {
        SaveToFile(WriteTarget(fileName));
    } catch (const EFileWrite& error) {
        throw Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, error.Reason));
    }
}

void TBitmap::SaveToFile(WriteTarget target) const
{
    const String fileName = target.FileName();
    const auto failure = [&fileName](const String& reason) {
        return Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, reason));
    };

    // Encoded whole first, so that the file is touched only once its content is
    // ready. Qt writes 24 bits a pixel with the 40-byte BITMAPINFOHEADER.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image_.convertToFormat(QImage::Format_RGB32)))
        throw failure(writer.errorString());

    try {
        WriteFileSafely(std::move(target), encoded);
    } catch (const EFileWrite& error) {
        throw failure(error.Reason);
    }
}
