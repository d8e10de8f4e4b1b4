#include "platform/bitmap.h"

namespace {
constexpr QImage::Format kStorageFormat = QImage::Format_RGBX8888;
}

TBitmap::TBitmap() : canvas_(this, &store_) {}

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
    if (image_.isNull()) {
        store_ = PixelStore{};
        return;
    }
    store_.bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    store_.wordsPerLine = image_.bytesPerLine() / 4;
    store_.width = image_.width();
    store_.height = image_.height();
}

#include <QImageWriter>
#include <QSaveFile>

void TBitmap::SaveToFile(const String& fileName) const
{
    // QSaveFile writes to a temporary file beside the target and renames it over
    // the target only once everything is written: a failed save leaves no partial
    // file and any earlier file of that name untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, file.errorString()));
    // Qt writes 24 bits a pixel with the 40-byte BITMAPINFOHEADER.
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image_.convertToFormat(QImage::Format_RGB32))) {
        const String reason = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        throw Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, reason));
    }
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, file.errorString()));
}
