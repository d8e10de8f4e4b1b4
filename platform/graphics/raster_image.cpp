// SPDX-License-Identifier: MIT
#include "platform/graphics/raster_image.h"

#include "platform/graphics/picture_limits.h"
#include "platform/graphics/picture_memory.h"
#include "platform/graphics/raster_refusal.h"

#include <QImageReader>
#include <limits>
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

// The size the reader declares, as the image it reads will have it. Qt's BMP
// reader declares a top-down file's height as the file stores it, negative.
QSize declaredSize(QImageReader& reader)
{
    QSize size = reader.size();
    if (size.height() < 0 && size.height() != std::numeric_limits<int>::min())
        size.setHeight(-size.height());
    return size;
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

    // Qt's readers fill an image of the declared size and format in place, and
    // its BMP reader leaves the rows of a cut-off file as it found them: zeroed.
    const QSize declared = declaredSize(reader);
    QImage image;
    if (declared.isValid())
        image = NewZeroedPicture(fileName, declared.width(), declared.height(), reader.imageFormat());
    if (!reader.read(&image)) {
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": %2.")
                                  .arg(fileName, RasterRefusalReason(fileName, *file, format_, reader)));
    }
    // Some readers (ICO, GIF) declare one size and decode another.
    CheckPictureSize(fileName, image.width(), image.height());
    image_ = std::move(image);
}
