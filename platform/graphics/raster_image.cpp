// SPDX-License-Identifier: MIT
#include "platform/graphics/raster_image.h"

#include "platform/graphics/picture_limits.h"
#include "platform/graphics/raster_refusal.h"

#include <QImageReader>
#include <cstdlib>
#include <map>

namespace {

// Qt refuses any image over 128 MB by default (about 33 megapixels); allow every
// picture under our own pixel limit, at up to 8 bytes a pixel (16-bit PNGs).
constexpr int kAllocationLimitMegabytes = static_cast<int>(kMaxPicturePixels * 8 / (1024 * 1024));

String describe(const QByteArray& extension)
{
    static const std::map<QByteArray, const char*> known = {
        {"bmp", "Bitmaps"},
        {"cur", "Cursors"},
        {"gif", "GIF Images"},
        {"icns", "Apple Icon Images"},
        {"ico", "Icons"},
        {"pbm", "Portable Bitmaps"},
        {"pgm", "Portable Graymaps"},
        {"png", "PNG Images"},
        {"ppm", "Portable Pixmaps"},
        {"tga", "Targa Images"},
        {"tif", "TIFF Images"},
        {"tiff", "TIFF Images"},
        {"wbmp", "Wireless Bitmaps"},
        {"webp", "WebP Images"},
        {"xbm", "X11 Bitmaps"},
        {"xpm", "X11 Pixmaps"},
    };
    auto found = known.find(extension);
    if (found != known.end())
        return QString::fromLatin1(found->second);
    return QStringLiteral("%1 Images").arg(QString::fromLatin1(extension).toUpper());
}

// A zeroed image of the size and format a reader declared, for it to read
// into: Qt's readers fill such an image in place, and its BMP reader leaves
// the rows of a cut-off file as it found them, which would otherwise show
// whatever the memory held before. calloc's untouched pages cost nothing until
// the reader writes them.
QImage zeroedImage(QSize size, QImage::Format format)
{
    if (!size.isValid() || size.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (size.width() * depth + 31) / 32 * 4; // lines 32-bit aligned, as QImage's
    void* pixels = std::calloc(static_cast<size_t>(bytesPerLine) * size.height(), 1);
    if (!pixels)
        return QImage();
    return QImage(static_cast<uchar*>(pixels), size.width(), size.height(), bytesPerLine, format,
                  [](void* memory) { std::free(memory); }, pixels);
}

} // namespace

std::vector<RasterFormat> RasterImageFormats()
{
    // JPEG has its own reader; vector formats have no pixel size to bound.
    static const QList<QByteArray> excluded = {"jpeg", "jpg", "svg", "svgz", "pdf"};
    std::vector<RasterFormat> formats;
    for (const QByteArray& extension : QImageReader::supportedImageFormats()) {
        if (!excluded.contains(extension))
            formats.push_back({QString::fromLatin1(extension), describe(extension)});
    }
    return formats;
}

TRasterImage::TRasterImage(const String& format) : format_(format.toLower().toLatin1()) {}

void TRasterImage::LoadFromFile(const String& fileName)
{
    QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
    std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    QImageReader reader(file.get(), format_);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);

    const QSize declared = reader.size();
    if (declared.isValid())
        CheckPictureSize(fileName, declared.width(), declared.height());

    QImage image = zeroedImage(declared, reader.imageFormat());
    if (!reader.read(&image)) {
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": %2.")
                                  .arg(fileName, RasterRefusalReason(fileName, *file, format_, reader)));
    }
    // Some readers (ICO, GIF) declare one size and decode another.
    CheckPictureSize(fileName, image.width(), image.height());
    image_ = std::move(image);
}
