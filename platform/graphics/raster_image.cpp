// SPDX-License-Identifier: MIT
#include "platform/graphics/raster_image.h"

#include "platform/graphics/colour_profile.h"
#include "platform/graphics/cut_pictures.h"
#include "platform/graphics/decode_cancellation.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/picture_memory.h"
#include "platform/graphics/pnm_levels.h"
#include "platform/graphics/prefault.h"
#include "platform/graphics/raster_refusal.h"
#include "platform/graphics/tga_image.h"
#include "platform/graphics/tiff_cmyk.h"

#include <QColorSpace>
#include <QImageReader>
#include <QLocale>
#include <algorithm>
#include <bit>
#include <climits>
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

// Whether the file is cut short where Qt's reader does not tell (cut_pictures.h).
// The file is mapped, not read again, for the formats that are checked.
bool fileEndsEarly(QFile& file, const QByteArray& format)
{
    if (!ChecksForCutFiles(format))
        return false;
    const qint64 size = file.size();
    if (size <= 0)
        return false;
    if (uchar* mapped = file.map(0, size)) {
        const bool early = PictureFileEndsEarly(format, QByteArrayView(mapped, size));
        file.unmap(mapped);
        return early;
    }
    file.seek(0);
    return PictureFileEndsEarly(format, file.readAll());
}

// Qt's transformations as EXIF orientation numbers, 1 being none.
int exifOrientation(QImageIOHandler::Transformations transformation)
{
    switch (transformation) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

// The bytes of a GIF searched for its first frame's descriptor: past the
// colour table and the extensions that usually come before it.
constexpr qint64 kGifHeadBytes = 64 * 1024;

std::optional<GifFirstFrame> gifFirstFrame(QIODevice& file)
{
    const qint64 start = file.pos();
    file.seek(0);
    const std::optional<GifFirstFrame> frame = ReadGifFirstFrame(file.read(kGifHeadBytes));
    file.seek(start);
    return frame;
}

// What the header read by `reader` tells of the decode's memory.
DecodeHeader headerOfReader(QImageReader& reader, const QByteArray& format, QSize declared, QIODevice& file)
{
    DecodeHeader header;
    header.format = format;
    header.size = declared;
    header.pixels = reader.imageFormat();
    if (reader.supportsAnimation())
        header.frames = std::max(1, reader.imageCount());
    header.fileBytes = file.size();
    // Qt reads the pixels it gives as 32-bit RGB through libtiff's RGBA
    // interface, a strip or tile decoded whole at a time.
    const bool rgba = header.pixels == QImage::Format_ARGB32 || header.pixels == QImage::Format_RGB32 ||
                      header.pixels == QImage::Format_ARGB32_Premultiplied;
    if ((format == "tif" || format == "tiff") && rgba) {
        if (const std::optional<TiffDirectory> directory = ReadTiffDirectory(file))
            header.stripBytes = directory->DecodedStripBytes();
    }
    if (format == "gif") {
        // Where the first frame is not found among the first bytes, the whole
        // picture is counted as kept aside.
        const std::optional<GifFirstFrame> frame = gifFirstFrame(file);
        if (frame)
            header.size = frame->Picture();
        const QRect whole(QPoint(0, 0), header.size);
        const QRect aside = frame ? frame->area & whole : whole;
        if (!frame || frame->restoresUnder)
            header.asideBytes = qint64(std::max(1, aside.width())) * std::max(1, aside.height()) * 4;
    }
    return header;
}

// What Prism's reader of 16-bit CMYK takes: the picture of 16-bit RGB, the
// file mapped, and a tile decoded whole where the file has tiles.
DecodeHeader cmykTiffHeader(const TiffDirectory& directory, qint64 fileBytes)
{
    DecodeHeader header{"tif", QSize(int(std::min<quint32>(directory.width, INT_MAX)),
                                     int(std::min<quint32>(directory.height, INT_MAX))),
                        kCmyk16TiffFormat, 1, fileBytes};
    if (directory.tileWidth && directory.tileLength)
        header.stripBytes = directory.DecodedStripBytes();
    return header;
}

// Qt's GIF reader refuses a picture of 16384 x 16384 pixels or more, in the
// same words as a damaged file.
constexpr qint64 kGifReaderPixels = 16384LL * 16384;

// The picture file as Qt's readers read it, whose reads fail once `stop` is
// set: a reader then gives up at its next read, as at the end of a cut file.
class StoppableDevice : public QIODevice {
public:
    explicit StoppableDevice(QIODevice& file) : file_(file) {}
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }
    // The byte at `at` reads as `value`, whatever the file holds there.
    void ReadByteAs(qint64 at, char value)
    {
        patchAt_ = at;
        patchValue_ = value;
    }
    bool isSequential() const override { return file_.isSequential(); }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && file_.seek(position); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        const std::atomic<bool>* stop = stop_;
        if (stop && stop->load())
            return -1;
        const qint64 from = pos();
        const qint64 count = file_.read(data, size);
        if (patchAt_ >= from && patchAt_ < from + count)
            data[patchAt_ - from] = patchValue_;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& file_;
    const std::atomic<bool>* stop_ = nullptr;
    qint64 patchAt_ = -1;
    char patchValue_ = 0;
};

bool moreThan8BitsASample(QImage::Format format)
{
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    return format == QImage::Format_Grayscale16 || pixel.bitsPerPixel() > 32;
}

// The stored samples' colour space, depth and alpha, as the image read holds them.
void describeSamples(const QImage& image, PictureKind& kind)
{
    const QImage::Format format = image.format();
    bool grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
                format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    if (format == QImage::Format_Indexed8) {
        const QList<QRgb> table = image.colorTable();
        grey = !table.isEmpty() && std::all_of(table.begin(), table.end(),
                                               [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
    }
    kind.colourSpace = grey ? QStringLiteral("grey") : QStringLiteral("rgb");
    kind.alpha = image.hasAlphaChannel();
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
        kind.depth = 1;
    else if (format == QImage::Format_Grayscale16)
        kind.depth = 16;
    else if (pixel.bitsPerPixel() > 32)
        kind.depth = int(pixel.bitsPerPixel() / (pixel.channelCount() ? pixel.channelCount() : 4));
    else
        kind.depth = 8;
}

// Every count the picture's figures are made of: as shown, as stored, at its
// own depth and, of a profile other than sRGB, after conversion to sRGB.
PictureLevels levelsOf(const QImage& image, const DecodeCompleteness& completeness,
                       std::optional<FullDepthLevels> fullDepth)
{
    PictureLevels levels;
    levels.counts = CountLevels(image);
    levels.completeness = completeness;
    levels.stored = CountStoredLevels(image);
    levels.fullDepth = std::move(fullDepth);
    if (!IsSrgb(image.colorSpace())) {
        TSrgbTally srgb(image.colorSpace());
        srgb.AddAll(image);
        levels.srgb = srgb.Counts();
    }
    return levels;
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

void TRasterImage::loadScaledPnm(const String& fileName, const PnmHeader& header, const DecodeOptions& options)
{
    CheckPictureSize(fileName, header.width, header.height);
    const QByteArray file = ReadPictureFile(fileName);
    const QImage::Format format = header.Grey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    CheckDecodeMemory(fileName,
                      DecodeMemoryNeed({"pnm", QSize(int(header.width), int(header.height)), format, 1, file.size()}),
                      options.memoryLimit);
    QImage image = newPicture(fileName, int(header.width), int(header.height), format, options);
    DecodeCompleteness completeness;
    std::optional<FullDepthLevels> fullDepth;
    if (header.maxval > 255) {
        fullDepth.emplace();
        fullDepth->levels = header.maxval + 1;
        fullDepth->grey = header.Grey();
        fullDepth->channels.assign(header.Grey() ? 1 : 3, std::vector<std::uint64_t>(std::size_t(header.maxval) + 1));
    }
    completeness.endedEarly = DecodeScaledPnm(file, header, image, fullDepth ? &fullDepth->channels : nullptr);
    PictureKind kind = plainKind();
    kind.reducedTo8Bits = header.maxval > 255;
    kind.colourSpace = header.Grey() ? QStringLiteral("grey") : QStringLiteral("rgb");
    kind.depth = std::bit_width(unsigned(header.maxval));
    keep(std::move(image), std::move(kind), completeness, std::move(fullDepth));
}

void TRasterImage::loadTga(const String& fileName, const DecodeOptions& options)
{
    const QByteArray file = ReadPictureFile(fileName);
    if (file.isEmpty())
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": the file is empty.").arg(fileName));
    const std::optional<TgaHeader> header = ReadTgaHeader(file);
    if (!header)
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": %2.").arg(fileName, TgaRefusalReason(file)));
    CheckPictureSize(fileName, header->width, header->height);
    CheckDecodeMemory(
        fileName,
        DecodeMemoryNeed({"tga", QSize(header->width, header->height), TgaImageFormat(*header), 1, file.size()}),
        options.memoryLimit);
    QImage image = newPicture(fileName, header->width, header->height, TgaImageFormat(*header), options);
    DecodeCompleteness completeness;
    DecodeTga(file, *header, image, completeness.endedEarly, completeness.warnings);
    PictureKind kind = plainKind();
    describeSamples(image, kind);
    keep(std::move(image), std::move(kind), completeness);
}

void TRasterImage::loadCmykTiff(const String& fileName, const TiffDirectory& directory, const DecodeOptions& options,
                                const std::atomic<bool>& stop)
{
    CheckPictureSize(fileName, directory.width, directory.height);
    const QSize size(int(directory.width), int(directory.height));
    std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    CheckDecodeMemory(fileName, DecodeMemoryNeed(cmykTiffHeader(directory, file->size())), options.memoryLimit);
    QImage image = newPicture(fileName, size.width(), size.height(), kCmyk16TiffFormat, options);
    // Read where the file is mapped; a file that cannot be (on a filesystem
    // without mappings) is read into memory.
    QByteArray read;
    const qint64 fileBytes = file->size();
    uchar* mapped = fileBytes > 0 ? file->map(0, fileBytes) : nullptr;
    if (!mapped)
        read = ReadPictureFile(fileName);
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, fileBytes) : QByteArrayView(read);
    int orientation = 1;
    TiffReadResult result;
    {
        TPrefault prefault(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
        result = ReadCmyk16Tiff(bytes, image, stop, orientation);
        prefault.Stop();
    }
    if (mapped)
        file->unmap(mapped);
    if (result == TiffReadResult::Stopped)
        throw cancelledLoad(fileName);
    if (result == TiffReadResult::Damaged)
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": its %2 picture data is damaged or cut short.")
                                  .arg(fileName, QString::fromLatin1(format_).toUpper()));
    if (result == TiffReadResult::NoLibtiff)
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": its 16-bit CMYK samples are read with libtiff, "
                                             "which cannot be loaded: %2.")
                                  .arg(fileName, LibtiffFailure()));
    PictureKind kind = plainKind();
    kind.orientation = orientation;
    describeSamples(image, kind);
    kind.reducedTo8Bits = true;
    keep(std::move(image), std::move(kind), DecodeCompleteness());
}

QImage TRasterImage::newPicture(const String& fileName, int width, int height, QImage::Format format,
                                const DecodeOptions& options)
{
    QImage image = NewZeroedPicture(fileName, width, height, format, options.memory.get());
    if (image.isNull())
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": there is no memory for its picture.").arg(fileName));
    return image;
}

PictureKind TRasterImage::plainKind() const
{
    PictureKind kind;
    // One name a format, whatever its extension: the reader is the same.
    kind.format = format_ == "tif" ? QStringLiteral("tiff") : QString::fromLatin1(format_);
    kind.description = kind.format.toUpper();
    return kind;
}

void TRasterImage::keep(QImage image, PictureKind kind, const DecodeCompleteness& completeness)
{
    std::optional<FullDepthLevels> fullDepth = CountFullDepthLevels(image);
    keep(std::move(image), std::move(kind), completeness, std::move(fullDepth));
}

void TRasterImage::keep(QImage image, PictureKind kind, const DecodeCompleteness& completeness,
                        std::optional<FullDepthLevels> fullDepth)
{
    SetLevels(levelsOf(image, completeness, std::move(fullDepth)));
    image_ = std::move(image);
    kind_ = std::move(kind);
    ForgetStretches();
}

std::optional<DecodeHeader> TRasterImage::ReadDecodeHeader(const String& fileName) const
{
    try {
        std::unique_ptr<QFile> file = OpenPictureFile(fileName);
        if (format_ == "tga") {
            const std::optional<TgaHeader> header = ReadTgaHeader(file->peek(18));
            if (!header)
                return std::nullopt;
            return DecodeHeader{"tga", QSize(header->width, header->height), TgaImageFormat(*header), 1, file->size()};
        }
        if (format_ == "pgm" || format_ == "ppm" || format_ == "pbm" || format_ == "pnm") {
            if (const std::optional<PnmHeader> header = ScaledPnmHeader(file->peek(4096))) {
                if (header->width > std::numeric_limits<int>::max() || header->height > std::numeric_limits<int>::max())
                    return std::nullopt;
                return DecodeHeader{"pnm", QSize(int(header->width), int(header->height)),
                                    header->Grey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32, 1, file->size()};
            }
        }
        if (format_ == "tif" || format_ == "tiff") {
            if (const std::optional<TiffDirectory> directory = ReadTiffDirectory(*file);
                directory && ReadsCmyk16Tiff(*directory))
                return cmykTiffHeader(*directory, file->size());
        }
        if (format_ == "webp") {
            const std::optional<WebpCanvas> canvas = WebpExtendedHeader(file->peek(30));
            if (canvas && canvas->animated)
                return DecodeHeader{"webp", canvas->size, QImage::Format_ARGB32, 2, file->size()};
        }
        QImageReader reader(file.get(), format_);
        reader.setAutoDetectImageFormat(false);
        const QSize declared = declaredSize(reader);
        if (!declared.isValid())
            return std::nullopt;
        return headerOfReader(reader, format_, declared, *file);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void TRasterImage::LoadFromFile(const String& fileName, const DecodeOptions& options)
{
    // Set once: pictures may be read on several threads at a time, and the
    // limit is one value for all of Qt's readers.
    static const bool limited = (QImageReader::setAllocationLimit(kAllocationLimitMegabytes), true);
    (void)limited;
    if (format_ == "tga") {
        whileEscapeCan(fileName, options,
                       [&](TRasterImage& into, const std::atomic<bool>&) { into.loadTga(fileName, options); });
        return;
    }
    std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    DecodeCompleteness completeness;
    if (format_ == "pgm" || format_ == "ppm" || format_ == "pbm" || format_ == "pnm") {
        // Qt's reader rounds the samples of a maxval other than 255 down.
        if (const std::optional<PnmHeader> header = ScaledPnmHeader(file->peek(4096))) {
            whileEscapeCan(fileName, options, [&](TRasterImage& into, const std::atomic<bool>&) {
                into.loadScaledPnm(fileName, *header, options);
            });
            return;
        }
    }
    if (format_ == "tif" || format_ == "tiff") {
        if (const std::optional<TiffDirectory> directory = ReadTiffDirectory(*file);
            directory && ReadsCmyk16Tiff(*directory)) {
            whileEscapeCan(fileName, options, [&](TRasterImage& into, const std::atomic<bool>& stop) {
                into.loadCmykTiff(fileName, *directory, options, stop);
            });
            return;
        }
    }
    if (format_ == "webp") {
        // Qt's reader fills an animation's whole canvas once asked for its size.
        if (const std::optional<WebpCanvas> canvas = WebpExtendedHeader(file->peek(30)); canvas && canvas->animated) {
            CheckPictureSize(fileName, canvas->size.width(), canvas->size.height());
            CheckDecodeMemory(fileName,
                              DecodeMemoryNeed({"webp", canvas->size, QImage::Format_ARGB32, 2, file->size()}),
                              options.memoryLimit);
        }
    }
    // Read through a device that fails its reads once Escape stops the decode,
    // so that the reader gives up at its next read.
    StoppableDevice device(*file);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (format_ == "webp") {
        // Qt's reader clears an animation's canvas only where the header
        // declares alpha, and leaves what the memory held where no frame is
        // drawn: read as declaring it, the canvas starts transparent.
        const QByteArray head = file->peek(30);
        if (const std::optional<WebpCanvas> canvas = WebpExtendedHeader(head); canvas && canvas->animated)
            device.ReadByteAs(kWebpFlagsAt, char(head[kWebpFlagsAt] | kWebpAlphaFlag));
    }
    QImageReader reader(&device, format_);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);

    // Qt's readers fill an image of the declared size and format in place, and
    // its BMP reader leaves the rows of a cut-off file as it found them: zeroed.
    const QSize declared = declaredSize(reader);
    if (declared.isValid()) {
        // A GIF's reader declares its first frame, and makes the whole canvas.
        std::optional<GifFirstFrame> frame;
        if (format_ == "gif")
            frame = gifFirstFrame(*file);
        const QSize made = frame ? frame->Picture() : declared;
        CheckPictureSize(fileName, made.width(), made.height());
        if (format_ == "gif" && qint64(made.width()) * made.height() >= kGifReaderPixels) {
            const QLocale c(QLocale::English, QLocale::UnitedStates);
            throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": the picture is %2 x %3 pixels, and the GIF "
                                                 "reader reads only pictures of fewer than %4 pixels.")
                                      .arg(fileName, c.toString(made.width()), c.toString(made.height()),
                                           c.toString(kGifReaderPixels)));
        }
        CheckDecodeMemory(fileName, DecodeMemoryNeed(headerOfReader(reader, format_, declared, *file)),
                          options.memoryLimit);
    }
    QImage image;
    if (declared.isValid())
        image =
            NewZeroedPicture(fileName, declared.width(), declared.height(), reader.imageFormat(), options.memory.get());
    // The kernel zeroes the picture's fresh pages beside the reader, not as it
    // first writes each.
    std::optional<TPrefault> prefault;
    if (!image.isNull())
        prefault.emplace(const_cast<uchar*>(image.constBits()), static_cast<std::size_t>(image.sizeInBytes()));

    PictureKind kind = plainKind();
    kind.orientation = exifOrientation(reader.transformation());
    if (reader.supportsAnimation() && reader.imageCount() > 1)
        kind.frames = reader.imageCount();
    bool read = false;
    std::optional<PictureLevels> levels;
    const bool cancelled = RunCancellably(options.cancel.get(), [&](const std::atomic<bool>& stop) {
        device.StopWhen(&stop);
        read = reader.read(&image);
        if (prefault)
            prefault->Stop();
        // Some readers (ICO, GIF) declare one size and decode another.
        if (read && image.width() > 0 && image.height() > 0 && image.width() <= kMaxPicturePixels / image.height())
            levels = levelsOf(image, completeness, CountFullDepthLevels(image));
    });
    device.StopWhen(nullptr);
    if (cancelled)
        throw cancelledLoad(fileName);
    if (!read) {
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": %2.")
                                  .arg(fileName, RasterRefusalReason(fileName, *file, format_, reader)));
    }
    CheckPictureSize(fileName, image.width(), image.height());
    completeness.endedEarly = fileEndsEarly(*file, format_);
    if (levels)
        levels->completeness = completeness;
    kind.colourProfile = image.colorSpace().isValid();
    if (kind.colourProfile)
        kind.profileDescription = ColourSpaceDescription(image.colorSpace());
    kind.reducedTo8Bits = moreThan8BitsASample(image.format());
    describeSamples(image, kind);
    if (kind.frames > 1)
        kind.description += QStringLiteral(", %1 frames").arg(kind.frames);
    SetLevels(std::move(levels));
    image_ = std::move(image);
    kind_ = std::move(kind);
    ForgetStretches();
}

void TRasterImage::whileEscapeCan(const String& fileName, const DecodeOptions& options,
                                  const std::function<void(TRasterImage&, const std::atomic<bool>&)>& load)
{
    // The whole load runs on a helper thread, and this graphic changes only
    // once it has ended; a reader that looks at `stop` ends early.
    TRasterImage loaded(QString::fromLatin1(format_));
    if (RunCancellably(options.cancel.get(), [&](const std::atomic<bool>& stop) { load(loaded, stop); }))
        throw cancelledLoad(fileName);
    SetLevels(loaded.Levels() ? std::optional<PictureLevels>(*loaded.Levels()) : std::nullopt);
    image_ = std::move(loaded.image_);
    kind_ = std::move(loaded.kind_);
    ForgetStretches();
}

EInvalidGraphic TRasterImage::cancelledLoad(const String& fileName)
{
    return EInvalidGraphic(QStringLiteral("Loading \"%1\" was cancelled.").arg(fileName));
}
