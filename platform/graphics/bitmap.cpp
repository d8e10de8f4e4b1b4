// SPDX-License-Identifier: MIT
#include "platform/graphics/bitmap.h"

#include <QPainter>

namespace {
constexpr QImage::Format kStorageFormat = QImage::Format_RGBX8888;
}

TBitmap::TBitmap() : canvas_(this) {}

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TBitmap* source)
{
    adopt(source ? source->image_.copy() : QImage());
}

void TBitmap::SetSize(int width, int height)
{
    if (width <= 0 || height <= 0) {
        adopt(QImage());
        return;
    }
    QImage image(width, height, kStorageFormat);
    if (image.isNull())
        throw EInvalidGraphic(QStringLiteral("Not enough memory for a bitmap of %1 x %2 pixels.").arg(width).arg(height));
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

QImage TBitmap::DecodedImage()
{
    return image_.copy();
}

PixelStore TBitmap::PixelView()
{
    if (image_.isNull())
        return PixelStore{};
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
    QPainter painter(&image_);
    paint(painter);
}

void TBitmap::adopt(QImage image)
{
    image_ = std::move(image);
    canvas_.Refresh();
}

#include "platform/graphics/file_writing.h"

#include <QBuffer>
#include <QImageWriter>

void TBitmap::SaveToFile(const String& fileName) const
{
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
        WriteFileSafely(fileName, encoded);
    } catch (const EFileWrite& error) {
        throw failure(error.Reason);
    }
}
