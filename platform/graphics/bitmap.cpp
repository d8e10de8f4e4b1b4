// SPDX-License-Identifier: MIT
#include "platform/graphics/bitmap.h"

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

void TBitmap::adopt(QImage image)
{
    image_ = std::move(image);
    PixelStore& store = canvas_.Pixels.store_;
    if (image_.isNull()) {
        store = PixelStore{};
        return;
    }
    store.bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    store.wordsPerLine = image_.bytesPerLine() / 4;
    store.width = image_.width();
    store.height = image_.height();
}

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

void TBitmap::SaveToFile(const String& fileName) const
{
    const auto failure = [&fileName](const String& reason) {
        return Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, reason));
    };

    // Renaming over a device or a pipe would replace it, not write to it.
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile())
        throw failure(QStringLiteral("it is not a regular file"));

    // Encoded whole first, so that the file sees a few large writes whose first
    // failure carries the system's own reason. Qt writes 24 bits a pixel with the
    // 40-byte BITMAPINFOHEADER.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image_.convertToFormat(QImage::Format_RGB32)))
        throw failure(writer.errorString());

    // QSaveFile writes to a temporary file beside the target and renames it over
    // the target only once everything is written: a failed save leaves no partial
    // file and any earlier file of that name untouched. Unbuffered, because
    // QSaveFile does not notice a buffered write that fails when it is flushed
    // and would commit the truncated file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failure(file.errorString());
    for (qint64 written = 0; written < encoded.size();) {
        // A short write reports no error; the next one, writing nothing, does.
        const qint64 count = file.write(encoded.constData() + written, encoded.size() - written);
        if (count <= 0)
            throw failure(file.errorString()); // the temporary file goes with `file`
        written += count;
    }
    if (!file.commit())
        throw failure(file.errorString());
}
