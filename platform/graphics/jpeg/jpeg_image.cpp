// SPDX-License-Identifier: MIT
#include "platform/graphics/jpeg/jpeg_image.h"

#include "platform/graphics/decode_cancellation.h"
#include "platform/graphics/decode_threads.h"
#include "platform/graphics/jpeg/jpeg_decompressor.h"
#include "platform/graphics/jpeg/jpeg_markers.h"
#include "platform/graphics/jpeg/jpeg_metadata.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/picture_memory.h"

#include "platform/graphics/prefault.h"
#include "platform/graphics/resample.h"

#include <QFile>
#include <sys/mman.h>
#include <sys/stat.h>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Read by a decode ahead while start-up sets it.
std::atomic<int> displayBitsPerPixel = 24;
std::atomic<bool> keepOnlyStretches = false;

// The rows a picture kept only as its stretch passes through, reused from top
// to bottom: few enough to stay in the cache between the decoder writing them
// and the stretch and the counts reading them.
constexpr int kBandRows = 16;

EJPEG libjpegError(const JpegDecompressor& jpeg)
{
    return EJPEG(QStringLiteral("JPEG error #%1").arg(jpeg.ErrorCode()));
}

// Greyscale, colour, and CMYK or YCCK: what comes out as one grey level or as
// three samples a pixel.
bool shownComponentCount(int components)
{
    return components == 1 || components == 3 || components == 4;
}

// What identifies a file's contents for a decode ahead: a rewritten file has
// another modification time (or size, or inode).
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileStamp> StampOf(const String& fileName)
{
    struct stat status {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// A picture read and decoded ahead of its load.
struct DecodedAhead {
    String fileName;
    std::optional<FileStamp> stamp;      // taken before the file was read
    bool quantised = false;              // the display's depth asked for quantised colour
    std::unique_ptr<TJPEGImage> picture; // set once read and decoded without error
    std::thread thread;

    ~DecodedAhead()
    {
        if (thread.joinable())
            thread.join();
    }
};

std::mutex aheadMutex;
std::unique_ptr<DecodedAhead> ahead;
thread_local bool decodingAhead = false;

bool QuantisesColour()
{
    return displayBitsPerPixel <= 8;
}

} // namespace

TJPEGImage::TJPEGImage() = default;

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::DecodeAhead(const String& fileName, QSize stretchTo)
{
    auto next = std::make_unique<DecodedAhead>();
    next->fileName = fileName;
    next->thread = std::thread([state = next.get(), stretchTo] {
        decodingAhead = true;
        // Pressing Escape asks the window's input, which only the window's thread reads.
        DecodeWithoutCancellingOnThisThread();
        state->stamp = StampOf(state->fileName);
        try {
            auto picture = std::make_unique<TJPEGImage>();
            picture->LoadFromFile(state->fileName);
            state->quantised = QuantisesColour();
            if (picture->StretchedImage(stretchTo).isNull()) {
                const TStretchAhead stretch(stretchTo);
                picture->DecodedImage();
            }
            state->picture = std::move(picture);
        } catch (...) {
            // Left to the load and the draw, which meet it again and report it.
        }
    });
    const std::lock_guard lock(aheadMutex);
    ahead = std::move(next);
}

bool TJPEGImage::takeDecodedAhead(const String& fileName)
{
    std::unique_ptr<DecodedAhead> taken;
    {
        const std::lock_guard lock(aheadMutex);
        if (decodingAhead || !ahead || ahead->fileName != fileName)
            return false;
        taken = std::move(ahead);
    }
    taken->thread.join();
    TJPEGImage* picture = taken->picture.get();
    if (!picture || !taken->stamp || StampOf(fileName) != taken->stamp || taken->quantised != QuantisesColour())
        return false;
    fileName_ = fileName;
    data_ = std::move(picture->data_);
    width_ = picture->width_;
    height_ = picture->height_;
    grayscale_ = picture->grayscale_;
    multipleScans_ = picture->multipleScans_;
    kind_ = picture->kind_;
    image_ = std::move(picture->image_);
    stretch_ = std::move(picture->stretch_);
    SetLevels(picture->Levels() ? std::optional<PictureLevels>(*picture->Levels()) : std::nullopt);
    decoded_ = true;
    decodeError_.clear();
    return true;
}

void TJPEGImage::LoadFromFile(const String& fileName)
{
    if (takeDecodedAhead(fileName))
        return;
    // A file without the start-of-image marker is refused by libjpeg from its
    // first two bytes, the rest never read.
    QByteArray data = ReadPictureFile(fileName, QByteArrayLiteral("\xFF\xD8"));
    int width = 0;
    int height = 0;
    bool grayscale = false;
    bool multipleScans = false;
    PictureKind kind{QStringLiteral("jpeg"), QStringLiteral("JPEG, empty file")};
    if (!data.isEmpty()) {
        JpegDecompressor jpeg(data);
        if (!jpeg.ReadHeader(true))
            throw libjpegError(jpeg);
        const jpeg_decompress_struct& info = jpeg.Info();
        // Checked on the header, before anything of the picture's size exists:
        // libjpeg allocates whole-image buffers as soon as decoding starts.
        CheckPictureSize(fileName, info.image_width, info.image_height);
        if (!shownComponentCount(info.num_components)) {
            throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": it is a JPEG file with %2 colour components; "
                                                 "Prism shows only greyscale (1), colour (3) and CMYK (4) ones.")
                                      .arg(fileName)
                                      .arg(info.num_components));
        }
        CheckJpegDecodeWork(fileName, data, info.image_width, info.image_height);
        width = static_cast<int>(info.image_width);
        height = static_cast<int>(info.image_height);
        grayscale = info.jpeg_color_space == JCS_GRAYSCALE;
        multipleScans = jpeg.MultipleScans();
        kind = JpegKind(info);
    }

    fileName_ = fileName;
    data_ = std::move(data);
    width_ = width;
    height_ = height;
    grayscale_ = grayscale;
    multipleScans_ = multipleScans;
    kind_ = std::move(kind);
    SetLevels(std::nullopt);
    decoded_ = false;
    image_ = QImage();
    stretch_ = QImage();
    decodeError_.clear();
}

QImage TJPEGImage::DecodedImage()
{
    // A picture kept only as its stretch is decoded again, whole.
    if (!decoded_ || (image_.isNull() && !stretch_.isNull()))
        decodeOnce(QSize());
    if (!decodeError_.isEmpty())
        raiseDecodeError();
    return image_;
}

QImage TJPEGImage::StretchedImage(QSize size)
{
    if (!keepOnlyStretches || size.isEmpty())
        return QImage();
    if (!decoded_) {
        // Small pictures cost little to keep, and an empty file fails at its draw.
        if (data_.isEmpty() || !TStretchAlongside::Worthwhile(QSize(width_, height_)))
            return QImage();
        decodeOnce(size);
    }
    if (!decodeError_.isEmpty())
        raiseDecodeError();
    return stretch_.size() == size ? stretch_ : QImage();
}

void TJPEGImage::KeepOnlyStretches(bool keep)
{
    keepOnlyStretches = keep;
}

void TJPEGImage::decodeOnce(QSize onlyStretchedTo)
{
    // A decode asks now and then whether to stop, which lets the window handle
    // its pending events; a repaint of this very picture among them draws nothing.
    if (decoding_)
        throw EInvalidOperation(QStringLiteral("\"%1\" is being decoded.").arg(fileName_));
    decoding_ = true;
    try {
        DecodeCompleteness completeness;
        std::optional<RgbLevelCounts> counts;
        QImage stretch;
        image_ = decode(completeness, counts, onlyStretchedTo, stretch);
        if (!stretch.isNull())
            stretch_ = std::move(stretch);
        SetLevels(PictureLevels{counts ? *counts : CountLevels(image_), completeness});
    } catch (const EJPEG& error) {
        decodeError_ = error.Message;
        decodeErrorFromLibjpeg_ = true;
    } catch (const EInvalidGraphic& error) {
        decodeError_ = error.Message;
        decodeErrorFromLibjpeg_ = false;
    } catch (...) {
        decoding_ = false;
        throw;
    }
    decoding_ = false;
    decoded_ = true;
}

void TJPEGImage::raiseDecodeError() const
{
    if (decodeErrorFromLibjpeg_)
        throw EJPEG(decodeError_);
    throw EInvalidGraphic(decodeError_);
}

QImage TJPEGImage::decode(DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts,
                          QSize onlyStretchedTo, QImage& stretched) const
{
    // A fresh object over the copy: the one that read the header at load is gone.
    JpegDecompressor jpeg(data_);
    const bool quantise = grayscale_ || DisplayBitsPerPixel() <= 8;
    if (!jpeg.ReadHeader())
        throw libjpegError(jpeg);
    if (!jpeg.Start(quantise, LibjpegMemoryLimit(jpeg.Info()))) {
        if (jpeg.Cancelled())
            throw cancelled();
        if (jpeg.TooManyScans()) {
            throw EInvalidGraphic(
                QStringLiteral("Cannot show \"%1\": the JPEG file has more than %2 scans, more than Prism decodes.")
                    .arg(fileName_)
                    .arg(kMaxJpegScans));
        }
        throw libjpegError(jpeg);
    }

    const jpeg_decompress_struct& info = jpeg.Info();
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    const bool indexed = info.quantize_colors;
    const QImage::Format format = indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888;
    const bool band = !onlyStretchedTo.isEmpty();
    // libjpeg gives every row or fails, and a failed decode drops the picture:
    // nothing of what the memory held before is ever seen.
    QImage image = band ? QImage(width, std::min(height, kBandRows), format)
                        : NewPictureToOverwrite(fileName_, width, height, format);
    if (image.isNull()) {
        throw EInvalidGraphic(QStringLiteral("Cannot show \"%1\": there is not enough memory for its %2 x %3 pixels.")
                                  .arg(fileName_)
                                  .arg(width)
                                  .arg(height));
    }
    if (indexed) {
        // libjpeg's colour map: one row per output component, grey when there is one.
        const bool grey = info.out_color_components == 1;
        QList<QRgb> colours;
        for (int i = 0; i < info.actual_number_of_colors; ++i) {
            const int r = info.colormap[0][i];
            colours.append(grey ? qRgb(r, r, r) : qRgb(r, info.colormap[1][i], info.colormap[2][i]));
        }
        image.setColorTable(colours);
    }
    std::vector<unsigned char> cmykRow(info.out_color_space == JCS_CMYK ? static_cast<size_t>(width) * 4 : 0);
    uchar* const rows = image.bits();
    if (band)
        return decodeThroughBand(jpeg, image, cmykRow.data(), onlyStretchedTo, completeness, counts, stretched);
    const bool oneThread = DecodesOnOneThread();
    std::optional<TPrefault> prefault;
    if (!oneThread)
        prefault.emplace(rows, static_cast<std::size_t>(image.sizeInBytes()));
    // The draw that decodes the picture stretches its rows as they come, so
    // that its stretch is ready when the last row is.
    std::unique_ptr<TStretchAlongside> stretch;
    if (!TStretchAhead::Size().isEmpty() && TStretchAlongside::Worthwhile(image.size())) {
        stretch = std::make_unique<TStretchAlongside>(rows, image.bytesPerLine(), image.size(), image.format(),
                                                      image.colorTable(), TStretchAhead::Size());
    }
    // On one thread the levels are counted as the rows come, while they are in
    // the cache; otherwise in bands on the pool once the picture is whole.
    std::unique_ptr<TRowLevelCounter> counter;
    if (oneThread)
        counter = std::make_unique<TRowLevelCounter>(image);
    std::function<void(int)> rowsDone;
    if (stretch || counter) {
        rowsDone = [&stretch, &counter](int done) noexcept {
            if (stretch)
                stretch->RowsReady(done);
            if (counter)
                counter->RowsReady(done);
        };
    }
    if (!jpeg.ReadRows(rows, image.bytesPerLine(), cmykRow.data(), rowsDone)) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
    if (stretch)
        stretch->Finish(image);
    if (counter)
        counts = counter->Finish();
    completeness.warnings = jpeg.Warnings();
    completeness.endedEarly = jpeg.DataEndedEarly();
    return image;
}

QImage TJPEGImage::decodeThroughBand(JpegDecompressor& jpeg, const QImage& band, unsigned char* cmykRow,
                                     QSize stretchTo, DecodeCompleteness& completeness,
                                     std::optional<RgbLevelCounts>& counts, QImage& stretched) const
{
    const int height = static_cast<int>(jpeg.Info().output_height);
    TRowResampler stretch(QSize(band.width(), height), band.format(), band.colorTable(), stretchTo);
    if (!stretch.Valid()) {
        throw EInvalidGraphic(QStringLiteral("Cannot show \"%1\": there is not enough memory for its stretch.")
                                  .arg(fileName_));
    }
    TLevelTally tally;
    uchar* const rows = const_cast<uchar*>(band.constBits()); // the band is this decode's own
    const qsizetype stride = band.bytesPerLine();
    // Each row is stretched as soon as it is made, the band counted when it is
    // full (or the picture ends), before libjpeg writes over it.
    const auto rowsDone = [&](int done) noexcept {
        const int inBand = (done - 1) % kBandRows;
        stretch.PushRow(rows + qsizetype(inBand) * stride);
        if (inBand == kBandRows - 1 || done == height)
            tally.Add(band, 0, inBand + 1);
    };
    if (!jpeg.ReadRows(rows, stride, cmykRow, rowsDone, kBandRows)) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
    completeness.warnings = jpeg.Warnings();
    completeness.endedEarly = jpeg.DataEndedEarly();
    counts = tally.Counts();
    stretched = stretch.Result();
    return QImage();
}

EInvalidGraphic TJPEGImage::cancelled() const
{
    return EInvalidGraphic(QStringLiteral("Loading \"%1\" was cancelled.").arg(fileName_));
}

void TJPEGImage::SetDisplayBitsPerPixel(int bits)
{
    displayBitsPerPixel = bits;
}

int TJPEGImage::DisplayBitsPerPixel()
{
    return displayBitsPerPixel;
}
