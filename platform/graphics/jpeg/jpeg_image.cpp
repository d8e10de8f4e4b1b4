// SPDX-License-Identifier: MIT
#include "platform/graphics/jpeg/jpeg_image.h"

#include "platform/graphics/colour_profile.h"
#include "platform/graphics/decode_cancellation.h"
#include "platform/graphics/jpeg/jpeg_decompressor.h"
#include "platform/graphics/jpeg/jpeg_markers.h"
#include "platform/graphics/jpeg/jpeg_metadata.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/picture_memory.h"
#include "platform/graphics/prefault.h"
#include "platform/graphics/resample.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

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

bool OnOneThread(const DecodeOptions& options)
{
    return options.threads == 1;
}

bool Wanted(const DecodeOptions& options, QSize size)
{
    return std::find(options.stretchSizes.begin(), options.stretchSizes.end(), size) != options.stretchSizes.end();
}

// Whether a picture of `size` is decoded through bands where the options keep
// only its stretches. On one thread, from the size where a stretch alongside
// pays; on more, from a quarter of that: the thread beside the decode then
// takes the count and the stretch off the decoding one.
bool BandsWorthwhile(const DecodeOptions& options, QSize size)
{
    if (OnOneThread(options))
        return TStretchAlongside::Worthwhile(size);
    return qint64(size.width()) * size.height() >= (1LL << 18);
}

// The ring that a decode on more than one thread passes its rows through:
// libjpeg fills one band while the thread beside it stretches and counts the
// ones before, each band taken before it is written over. Twice the rows that
// wake that thread, so that it takes one half while libjpeg fills the other;
// more would only be fresh pages to fault in (a thread the system runs late
// does not hold the decoder up: it takes the band itself). At most 8 MiB for
// a very wide picture, and never fewer than two bands.
constexpr qsizetype kRingBytes = qsizetype(8) << 20;

// The rows ready that wake a thread beside the decode.
constexpr int kWakeRows = 4 * kBandRows;

constexpr int kRingRows = 2 * kWakeRows;

// Pixels from which the stretch and the count of a ring's bands go to two
// threads beside the decode.
constexpr qint64 kTwoThreadsFrom = qint64(1) << 22;

int RingBands(qsizetype bytesPerRow)
{
    return int(std::clamp<qsizetype>(kRingBytes / (bytesPerRow * kBandRows), 2, kRingRows / kBandRows));
}

// The threads beside a decode through a ring of bands, one for each part of
// the work on a band (the stretch, the count): each takes every band, in
// order, once the decoder has filled it, hands it to its part (rows [top,
// bottom) of the ring), and the decoder writes over a band once every part
// has taken it. A decoder that finds the ring full takes the oldest band for
// a part itself rather than wait for a thread the system has not run yet: on
// a busy machine the decode goes on as on one thread. Stops and is joined
// when it goes.
class BandsAlongside {
public:
    using Take = std::function<void(int top, int bottom)>;

    BandsAlongside(int height, int ringRows, std::vector<Take> parts)
        : height_(height), ringRows_(ringRows), parts_(parts.size())
    {
        for (std::size_t i = 0; i < parts.size(); ++i)
            parts_[i].take = std::move(parts[i]);
        for (Part& part : parts_)
            part.thread = std::thread([this, &part] { run(part); });
    }

    ~BandsAlongside()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (Part& part : parts_)
            part.thread.join();
    }

    BandsAlongside(const BandsAlongside&) = delete;
    BandsAlongside& operator=(const BandsAlongside&) = delete;

    // Rows [0, rows) are final; at the end of a band, makes sure that the band
    // the decoder writes next is free.
    void RowsReady(int rows) noexcept
    {
        if (rows % kBandRows != 0 && rows < height_)
            return;
        std::unique_lock lock(mutex_);
        ready_ = rows;
        // A wake-up costs a system call: made only for threads that wait,
        // and once a few bands are ready, which they then take in one go.
        if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& part) {
                return part.waits && (ready_ - part.taken >= kWakeRows || rows >= height_);
            }))
            changed_.notify_all();
        // The next band goes over rows [rows - ringRows_, rows - ringRows_ + kBandRows).
        if (rows < height_)
            takeUpTo(lock, rows + kBandRows - ringRows_);
    }

    // Every row is final: returns once every part has taken all that the
    // decoder reported.
    void Finish() noexcept
    {
        std::unique_lock lock(mutex_);
        takeUpTo(lock, ready_);
    }

private:
    struct Part {
        Take take;
        int taken = 0;       // rows handed to `take`
        bool taking = false; // a band is being handed to `take`
        bool waits = false;  // its thread waits for rows
        std::thread thread;
    };

    // On the decoder's thread: until every part has taken the rows before
    // `rows`, takes the next band for a part that is behind, or waits for a
    // thread beside it to end the band it is taking.
    void takeUpTo(std::unique_lock<std::mutex>& lock, int rows)
    {
        for (;;) {
            Part* behind = nullptr;
            bool busy = false;
            for (Part& part : parts_) {
                if (part.taken >= rows)
                    continue;
                if (!part.taking) {
                    behind = &part;
                    break;
                }
                busy = true;
            }
            if (behind) {
                takeNext(lock, *behind);
            } else if (busy) {
                decoderWaits_ = true;
                changed_.wait(lock);
                decoderWaits_ = false;
            } else {
                return;
            }
        }
    }

    // Takes the part's band at its `taken` (the lock held, and released while taking).
    void takeNext(std::unique_lock<std::mutex>& lock, Part& part)
    {
        part.taking = true;
        const int first = part.taken;
        const int end = std::min(ready_, first - first % kBandRows + kBandRows);
        lock.unlock();
        const int top = first % ringRows_;
        part.take(top, top + end - first);
        lock.lock();
        part.taken = end;
        part.taking = false;
        if (decoderWaits_ || part.waits)
            changed_.notify_all();
    }

    void run(Part& part)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            part.waits = true;
            changed_.wait(lock, [&] { return stopped_ || (!part.taking && ready_ > part.taken); });
            part.waits = false;
            if (stopped_)
                return;
            takeNext(lock, part);
        }
    }

    const int height_;
    const int ringRows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0; // rows the decoder has completed
    bool stopped_ = false;
    bool decoderWaits_ = false; // for a band being taken
    std::vector<Part> parts_;   // last: their threads start once the rest is made
};

} // namespace

TJPEGImage::TJPEGImage() = default;

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromFile(const String& fileName, const DecodeOptions& options)
{
    if (options.ahead) {
        if (const std::unique_ptr<TJPEGImage> ahead = options.ahead->Take(fileName, options)) {
            adopt(*ahead, options);
            return;
        }
    }
    readFile(fileName, options, nullptr);
}

std::optional<DecodeHeader> TJPEGImage::ReadDecodeHeader(const String& fileName) const
{
    try {
        const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
        if (file->size() > kMaxPictureFileBytes || !file->peek(2).startsWith("\xFF\xD8"))
            return std::nullopt;
        // The header ends where the first scan starts: within its markers,
        // which are at most 64 KiB each.
        const QByteArray head = file->read(4 << 20);
        JpegDecompressor jpeg(head);
        if (!jpeg.ReadHeader(false))
            return std::nullopt;
        return JpegDecodeHeader(jpeg.Info(), jpeg.MultipleScans(), false, file->size());
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void TJPEGImage::adopt(TJPEGImage& picture, const DecodeOptions& options)
{
    fileName_ = picture.fileName_;
    options_ = options;
    options_.ahead.reset();
    data_ = std::move(picture.data_);
    width_ = picture.width_;
    height_ = picture.height_;
    grayscale_ = picture.grayscale_;
    multipleScans_ = picture.multipleScans_;
    kind_ = picture.kind_;
    colourSpace_ = picture.colourSpace_;
    image_ = std::move(picture.image_);
    ForgetStretches();
    for (QSize size : picture.options_.stretchSizes)
        KeepStretch(picture.KeptStretch(size));
    SetLevels(picture.Levels() ? std::optional<PictureLevels>(*picture.Levels()) : std::nullopt);
    decoded_ = picture.decoded_;
    onlyStretched_ = picture.onlyStretched_;
    decodeError_ = picture.decodeError_;
    decodeErrorFromLibjpeg_ = picture.decodeErrorFromLibjpeg_;
}

void TJPEGImage::readFile(const String& fileName, const DecodeOptions& options, FileStamp* stamp)
{
    // A file without the start-of-image marker is refused by libjpeg from its
    // first two bytes, the rest never read.
    QByteArray data = ReadPictureFile(fileName, QByteArrayLiteral("\xFF\xD8"), stamp);
    int width = 0;
    int height = 0;
    bool grayscale = false;
    bool multipleScans = false;
    PictureKind kind;
    kind.format = QStringLiteral("jpeg");
    kind.description = QStringLiteral("JPEG, empty file");
    QColorSpace colourSpace;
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
        CheckDecodeMemory(fileName,
                          DecodeMemoryNeed(JpegDecodeHeader(info, jpeg.MultipleScans(),
                                                            options.displayBitsPerPixel <= 8, data.size())),
                          options.memoryLimit);
        width = static_cast<int>(info.image_width);
        height = static_cast<int>(info.image_height);
        grayscale = info.jpeg_color_space == JCS_GRAYSCALE;
        multipleScans = jpeg.MultipleScans();
        kind = JpegKind(info);
        if (kind.colourProfile)
            colourSpace = QColorSpace::fromIccProfile(JpegIccProfile(info));
    }

    fileName_ = fileName;
    options_ = options;
    options_.ahead.reset();
    data_ = std::move(data);
    width_ = width;
    height_ = height;
    grayscale_ = grayscale;
    multipleScans_ = multipleScans;
    kind_ = std::move(kind);
    colourSpace_ = colourSpace;
    SetLevels(std::nullopt);
    decoded_ = false;
    onlyStretched_ = false;
    image_ = QImage();
    ForgetStretches();
    decodeError_.clear();
}

QImage TJPEGImage::DecodedImage()
{
    // A picture kept only as its stretches is decoded again, whole.
    if (!decoded_ || onlyStretched_)
        decodeOnce(false);
    if (!decodeError_.isEmpty())
        raiseDecodeError();
    return image_;
}

QImage TJPEGImage::StretchedImage(QSize size)
{
    if (size.isEmpty())
        return QImage();
    // Small pictures cost little to keep, and an empty file fails at its draw.
    if (!decoded_ && options_.onlyStretches && Wanted(options_, size) && !data_.isEmpty() &&
        BandsWorthwhile(options_, QSize(width_, height_)))
        decodeOnce(true);
    if (decoded_ && !decodeError_.isEmpty())
        raiseDecodeError();
    return TGraphic::StretchedImage(size);
}

void TJPEGImage::decodeOnce(bool throughBand)
{
    // A decode asks now and then whether to stop, which lets the window handle
    // its pending events; a repaint of this very picture among them draws nothing.
    if (decoding_)
        throw EInvalidOperation(QStringLiteral("\"%1\" is being decoded.").arg(fileName_));
    decoding_ = true;
    try {
        DecodeCompleteness completeness;
        std::optional<RgbLevelCounts> counts;
        std::vector<QImage> stretches;
        std::optional<RgbLevelCounts> srgb;
        image_ = decode(completeness, counts, throughBand, stretches, srgb);
        for (const QImage& stretch : stretches)
            KeepStretch(stretch);
        onlyStretched_ = throughBand;
        PictureLevels levels;
        levels.counts = counts ? *counts : CountLevels(image_);
        levels.completeness = completeness;
        if (grayscale_)
            levels.stored = storedGrey();
        if (convertsToSrgb() && !srgb) {
            TSrgbTally tally(colourSpace_);
            tally.AddAll(image_);
            srgb = tally.Counts();
        }
        levels.srgb = std::move(srgb);
        SetLevels(std::move(levels));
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

QImage TJPEGImage::decode(DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts, bool throughBand,
                          std::vector<QImage>& stretches, std::optional<RgbLevelCounts>& srgb) const
{
    // A fresh object over the copy: the one that read the header at load is gone.
    JpegDecompressor jpeg(data_, options_.cancel.get());
    const bool quantise = grayscale_ || options_.displayBitsPerPixel <= 8;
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
    const auto noMemory = [&] {
        return EInvalidGraphic(QStringLiteral("Cannot show \"%1\": there is not enough memory for its %2 x %3 pixels.")
                                   .arg(fileName_)
                                   .arg(width)
                                   .arg(height));
    };
    QList<QRgb> colours;
    if (indexed) {
        // libjpeg's colour map: one row per output component, grey when there is one.
        const bool grey = info.out_color_components == 1;
        for (int i = 0; i < info.actual_number_of_colors; ++i) {
            const int r = info.colormap[0][i];
            colours.append(grey ? qRgb(r, r, r) : qRgb(r, info.colormap[1][i], info.colormap[2][i]));
        }
    }
    std::vector<unsigned char> cmykRow(info.out_color_space == JCS_CMYK ? static_cast<size_t>(width) * 4 : 0);
    if (throughBand) {
        // On more than one thread, a ring of bands: the stretch and the count
        // of one band overlap the decode of the next.
        const int bands =
            OnOneThread(options_) ? 1 : RingBands(qsizetype(width) * (format == QImage::Format_Indexed8 ? 1 : 3));
        QImage band(width, std::min(height, kBandRows * bands), format);
        if (band.isNull())
            throw noMemory();
        if (indexed)
            band.setColorTable(colours);
        decodeThroughBand(jpeg, band, cmykRow.data(), completeness, counts, stretches, srgb);
        return QImage();
    }
    // Given out only once libjpeg has written every row: nothing of what the
    // memory held before is ever seen.
    PictureRowsToOverwrite image(fileName_, width, height, format, options_.memory.get());
    if (!image.Valid())
        throw noMemory();
    if (indexed)
        image.SetColorTable(colours);
    uchar* const rows = image.Rows();
    const bool oneThread = OnOneThread(options_);
    std::optional<TPrefault> prefault;
    if (!oneThread)
        prefault.emplace(rows, static_cast<std::size_t>(image.SizeInBytes()));
    // The rows are stretched as they come, so that the stretches are ready
    // when the last row is.
    std::vector<std::unique_ptr<TStretchAlongside>> alongside;
    if (TStretchAlongside::Worthwhile(image.Size())) {
        for (QSize size : options_.stretchSizes) {
            alongside.push_back(std::make_unique<TStretchAlongside>(rows, image.BytesPerLine(), image.Size(),
                                                                    image.Format(), colours, size, !oneThread));
        }
    }
    // On one thread the levels are counted as the rows come, while they are in
    // the cache; otherwise in bands on the pool once the picture is whole.
    std::unique_ptr<TRowLevelCounter> counter;
    if (oneThread)
        counter = std::make_unique<TRowLevelCounter>(rows, image.BytesPerLine(), image.Size(), image.Format(), colours);
    const auto rowsDone = [&](int done) noexcept {
        image.RowsWritten(done);
        for (const std::unique_ptr<TStretchAlongside>& stretch : alongside)
            stretch->RowsReady(done);
        if (counter)
            counter->RowsReady(done);
    };
    if (!jpeg.ReadRows(rows, image.BytesPerLine(), cmykRow.data(), rowsDone)) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
    for (const std::unique_ptr<TStretchAlongside>& stretch : alongside)
        stretches.push_back(stretch->Finish());
    if (counter)
        counts = counter->Finish();
    completeness.warnings = jpeg.Warnings();
    completeness.endedEarly = jpeg.DataEndedEarly();
    QImage decoded = image.Take();
    if (decoded.isNull()) // libjpeg ended without reporting every row
        throw libjpegError(jpeg);
    return decoded;
}

bool TJPEGImage::convertsToSrgb() const
{
    return colourSpace_.isValid() && !IsSrgb(colourSpace_) && !grayscale_ &&
           kind_.colourSpace != QLatin1String("cmyk") && kind_.colourSpace != QLatin1String("ycck");
}

void TJPEGImage::decodeThroughBand(JpegDecompressor& jpeg, const QImage& band, unsigned char* cmykRow,
                                   DecodeCompleteness& completeness, std::optional<RgbLevelCounts>& counts,
                                   std::vector<QImage>& stretches, std::optional<RgbLevelCounts>& srgb) const
{
    std::optional<TSrgbTally> srgbTally;
    if (convertsToSrgb())
        srgbTally.emplace(colourSpace_);
    const int height = static_cast<int>(jpeg.Info().output_height);
    std::vector<std::unique_ptr<TRowResampler>> resamplers;
    for (QSize size : options_.stretchSizes) {
        resamplers.push_back(
            std::make_unique<TRowResampler>(QSize(band.width(), height), band.format(), band.colorTable(), size));
        if (!resamplers.back()->Valid()) {
            throw EInvalidGraphic(
                QStringLiteral("Cannot show \"%1\": there is not enough memory for its stretch.").arg(fileName_));
        }
    }
    TLevelTally tally;
    uchar* const rows = const_cast<uchar*>(band.constBits()); // the band is this decode's own
    const qsizetype stride = band.bytesPerLine();
    // Rows [top, bottom) of the band, stretched, and counted.
    const auto stretch = [&](int top, int bottom) {
        for (int row = top; row < bottom; ++row)
            for (const std::unique_ptr<TRowResampler>& resampler : resamplers)
                resampler->PushRow(rows + qsizetype(row) * stride);
    };
    const auto count = [&](int top, int bottom) {
        tally.Add(band, top, bottom);
        if (srgbTally)
            srgbTally->Add(band, top, bottom);
    };
    bool read = false;
    if (band.height() <= kBandRows) {
        // Each band is taken on this thread when it is full (or the picture
        // ends), while it is in the cache, before libjpeg writes over it.
        const auto rowsDone = [&](int done) noexcept {
            if (done % kBandRows == 0 || done == height) {
                stretch(0, (done - 1) % kBandRows + 1);
                count(0, (done - 1) % kBandRows + 1);
            }
        };
        read = jpeg.ReadRows(rows, stride, cmykRow, rowsDone, kBandRows);
    } else {
        // For a large picture, the stretch and the count each on a thread of
        // its own: on a busy machine two threads of half the work keep up
        // where one would not. A smaller one's decode is over before a second
        // thread pays for its start.
        const auto both = [&](int top, int bottom) {
            stretch(top, bottom);
            count(top, bottom);
        };
        std::vector<BandsAlongside::Take> parts{stretch, count};
        if (qint64(band.width()) * height < kTwoThreadsFrom)
            parts = {both};
        BandsAlongside alongside(height, band.height(), std::move(parts));
        read = jpeg.ReadRows(
            rows, stride, cmykRow, [&](int done) noexcept { alongside.RowsReady(done); }, band.height());
        if (read)
            alongside.Finish();
    }
    if (!read) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
    completeness.warnings = jpeg.Warnings();
    completeness.endedEarly = jpeg.DataEndedEarly();
    counts = tally.Counts();
    if (srgbTally)
        srgb = srgbTally->Counts();
    for (const std::unique_ptr<TRowResampler>& stretch : resamplers)
        stretches.push_back(stretch->Result());
}

void TJPEGImage::startUndithered(JpegDecompressor& jpeg) const
{
    if (!jpeg.ReadHeader() || !jpeg.Start(false, LibjpegMemoryLimit(jpeg.Info()))) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
}

QImage TJPEGImage::StoredImage()
{
    if (!grayscale_)
        return DecodedImage();
    JpegDecompressor jpeg(data_, options_.cancel.get());
    startUndithered(jpeg);
    const int width = static_cast<int>(jpeg.Info().output_width);
    const int height = static_cast<int>(jpeg.Info().output_height);
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull())
        throw EInvalidGraphic(QStringLiteral("Cannot show \"%1\": there is not enough memory for its %2 x %3 pixels.")
                                  .arg(fileName_)
                                  .arg(width)
                                  .arg(height));
    if (!jpeg.ReadRows(grey.bits(), grey.bytesPerLine(), nullptr)) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
    return grey;
}

StoredLevels TJPEGImage::storedGrey() const
{
    // libjpeg's grey samples, as djpeg writes them, before the dithering
    // that the shown picture has: a second decode, through a band.
    JpegDecompressor jpeg(data_, options_.cancel.get());
    startUndithered(jpeg);
    const int width = static_cast<int>(jpeg.Info().output_width);
    std::vector<unsigned char> band(static_cast<std::size_t>(width) * kBandRows);
    StoredLevels stored;
    LevelCountTable& grey = stored.colour.channels[0];
    const auto rowsDone = [&](int done) noexcept {
        const unsigned char* row = band.data() + static_cast<std::size_t>((done - 1) % kBandRows) * width;
        for (int x = 0; x < width; ++x)
            ++grey[row[x]];
    };
    if (!jpeg.ReadRows(band.data(), width, nullptr, rowsDone, kBandRows)) {
        if (jpeg.Cancelled())
            throw cancelled();
        throw libjpegError(jpeg);
    }
    stored.colour.channels[1] = grey;
    stored.colour.channels[2] = grey;
    return stored;
}

EInvalidGraphic TJPEGImage::cancelled() const
{
    return EInvalidGraphic(QStringLiteral("Loading \"%1\" was cancelled.").arg(fileName_));
}

DecodeAhead::DecodeAhead(const String& fileName, DecodeOptions options)
    : fileName_(fileName), displayBitsPerPixel_(options.displayBitsPerPixel)
{
    options.cancel.reset();
    options.ahead.reset();
    thread_ = std::thread([this, options = std::move(options)] {
        try {
            auto picture = std::make_unique<TJPEGImage>();
            FileStamp stamp;
            picture->readFile(fileName_, options, &stamp);
            if (options.stretchSizes.empty())
                picture->DecodedImage();
            for (QSize size : options.stretchSizes)
                picture->StretchedImage(size);
            const std::lock_guard lock(mutex_);
            stamp_ = stamp;
            picture_ = std::move(picture);
        } catch (...) {
            // Left to the load and the draw, which meet it again and report it.
        }
    });
}

DecodeAhead::~DecodeAhead()
{
    Wait();
}

void DecodeAhead::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<TJPEGImage> DecodeAhead::Take(const String& fileName, const DecodeOptions& options)
{
    if (fileName != fileName_)
        return nullptr;
    Wait();
    std::unique_ptr<TJPEGImage> picture;
    std::optional<FileStamp> stamp;
    {
        const std::lock_guard lock(mutex_);
        picture = std::move(picture_);
        stamp = std::exchange(stamp_, std::nullopt);
    }
    const auto quantises = [](int bits) { return bits <= 8; };
    if (!picture || !stamp || quantises(displayBitsPerPixel_) != quantises(options.displayBitsPerPixel))
        return nullptr;
    try {
        if (StampOfPictureFile(fileName) != *stamp)
            return nullptr;
    } catch (const Exception&) {
        return nullptr; // the load meets it again and reports it
    }
    return picture;
}
