// SPDX-License-Identifier: MIT
#include "platform/graphics/level_counts.h"

#include "platform/graphics/float_samples.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <mutex>
#include <vector>
#include <memory>

namespace {

// Four tables a channel, for pixels 0, 1, 2 and 3 of every four: neighbouring
// pixels of a photo often share a level, and one table would make each
// increment wait for the last. 32 bits suffice for a band: a picture has at
// most 2^28 pixels.
struct BandCounts {
    std::uint32_t tables[4][3][256]{};

    void AddTo(RgbLevelCounts& counts) const
    {
        for (const auto& table : tables)
            for (int c = 0; c < 3; ++c)
                for (int level = 0; level < 256; ++level)
                    counts.channels[c][level] += table[c][level];
    }
};

// Rows of `Step` bytes a pixel, the red, green and blue samples at the given
// offsets within each pixel. The layout is fixed at compile time: with the
// offsets in registers the loop took half as long again.
template <int Step, int Red, int Green, int Blue>
void countSamples(const QImage& image, int top, int bottom, BandCounts& band)
{
    const int width = image.width();
    auto& t = band.tables;
    for (int y = top; y < bottom; ++y) {
        const uchar* p = image.constScanLine(y);
        int x = 0;
        for (; x + 3 < width; x += 4, p += 4 * Step) {
            ++t[0][0][p[Red]];
            ++t[0][1][p[Green]];
            ++t[0][2][p[Blue]];
            ++t[1][0][p[Step + Red]];
            ++t[1][1][p[Step + Green]];
            ++t[1][2][p[Step + Blue]];
            ++t[2][0][p[2 * Step + Red]];
            ++t[2][1][p[2 * Step + Green]];
            ++t[2][2][p[2 * Step + Blue]];
            ++t[3][0][p[3 * Step + Red]];
            ++t[3][1][p[3 * Step + Green]];
            ++t[3][2][p[3 * Step + Blue]];
        }
        for (; x < width; ++x, p += Step) {
            ++t[0][0][p[Red]];
            ++t[0][1][p[Green]];
            ++t[0][2][p[Blue]];
        }
    }
}

// The level a sample c of alpha a shows on white, c * a / 255 + 255 - a,
// rounded: exactly, since the numerator c * a + 255 * (255 - a) is a whole
// number and never falls on a half.
inline int onWhite(int sample, int alpha)
{
    return (sample * alpha + 255 * (255 - alpha) + 127) / 255;
}

void countColour(QRgb colour, std::uint64_t pixels, RgbLevelCounts& counts)
{
    const int a = qAlpha(colour);
    counts.channels[0][onWhite(qRed(colour), a)] += pixels;
    counts.channels[1][onWhite(qGreen(colour), a)] += pixels;
    counts.channels[2][onWhite(qBlue(colour), a)] += pixels;
}

void countIndexed(const QImage& image, int top, int bottom, RgbLevelCounts& counts)
{
    std::array<std::uint64_t, 256> indices{};
    for (int y = top; y < bottom; ++y) {
        const uchar* p = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            ++indices[p[x]];
    }
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < 256; ++i) {
        if (indices[i] != 0)
            // An index past the table reads black, as Qt draws it.
            countColour(i < table.size() ? table[i] : qRgb(0, 0, 0), indices[i], counts);
    }
}

void countGrey(const QImage& image, int top, int bottom, RgbLevelCounts& counts)
{
    std::array<std::uint64_t, 256> levels{};
    for (int y = top; y < bottom; ++y) {
        const uchar* p = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            ++levels[p[x]];
    }
    for (auto& channel : counts.channels)
        for (int level = 0; level < 256; ++level)
            channel[level] += levels[level];
}

// 0xAARRGGBB words, not premultiplied, as the picture shows on white.
void countTransparent(const QImage& image, int top, int bottom, BandCounts& band)
{
    for (int y = top; y < bottom; ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(p[x]);
            ++band.tables[0][0][onWhite(qRed(p[x]), a)];
            ++band.tables[0][1][onWhite(qGreen(p[x]), a)];
            ++band.tables[0][2][onWhite(qBlue(p[x]), a)];
        }
    }
}

// Premultiplied words: p = round(c * a / 255) already, so p + 255 - a.
void countPremultiplied(const QImage& image, int top, int bottom, BandCounts& band)
{
    for (int y = top; y < bottom; ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(p[x]);
            ++band.tables[0][0][qRed(p[x]) + 255 - a];
            ++band.tables[0][1][qGreen(p[x]) + 255 - a];
            ++band.tables[0][2][qBlue(p[x]) + 255 - a];
        }
    }
}

// Rows converted at a time for formats counted through a conversion.
constexpr int kConvertedRows = 64;

void countConverted(const QImage& image, int top, int bottom, BandCounts& band)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    for (int first = top; first < bottom; first += kConvertedRows) {
        const int rows = std::min(kConvertedRows, bottom - first);
        // Converted from a view of the rows, not a copy: a copy of a band of
        // float pixels takes four times the converted band, on every thread.
        // A view has no colour table: those of at most 8 bits a pixel are copied.
        const bool indexed = !image.colorTable().isEmpty();
        const QImage view =
            indexed ? image.copy(0, first, image.width(), rows)
                    : QImage(image.constScanLine(first), image.width(), rows, image.bytesPerLine(), image.format());
        const QImage strip = ConvertedFloatRows(view, format);
        if (format == QImage::Format_RGB32)
            countSamples<4, 2, 1, 0>(strip, 0, rows, band); // little-endian B, G, R, X
        else
            countTransparent(strip, 0, rows, band);
    }
}

} // namespace

std::uint64_t RgbLevelCounts::Pixels() const
{
    std::uint64_t pixels = 0;
    for (std::uint64_t count : channels[0])
        pixels += count;
    return pixels;
}

namespace {

// Adds rows [top, bottom) (within the image) to `counts`, or, for the formats
// counted in four tables a channel, to `band`.
void countRows(const QImage& image, int top, int bottom, RgbLevelCounts& counts, BandCounts& band)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
        countIndexed(image, top, bottom, counts);
        break;
    case QImage::Format_Grayscale8:
        countGrey(image, top, bottom, counts);
        break;
    case QImage::Format_RGB888:
        countSamples<3, 0, 1, 2>(image, top, bottom, band);
        break;
    case QImage::Format_BGR888:
        countSamples<3, 2, 1, 0>(image, top, bottom, band);
        break;
    case QImage::Format_RGB32:
        countSamples<4, 2, 1, 0>(image, top, bottom, band);
        break;
    case QImage::Format_RGBX8888:
        countSamples<4, 0, 1, 2>(image, top, bottom, band);
        break;
    case QImage::Format_ARGB32:
        countTransparent(image, top, bottom, band);
        break;
    case QImage::Format_ARGB32_Premultiplied:
        countPremultiplied(image, top, bottom, band);
        break;
    default:
        countConverted(image, top, bottom, band);
        break;
    }
}

} // namespace

void CountLevels(const QImage& image, int top, int bottom, RgbLevelCounts& counts)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height());
    if (image.isNull() || top >= bottom)
        return;
    // Large: on the heap.
    auto band = std::make_unique<BandCounts>();
    countRows(image, top, bottom, counts, *band);
    band->AddTo(counts);
}

RgbLevelCounts CountLevels(const QImage& image)
{
    RgbLevelCounts counts;
    // Small pictures on this thread: handing a band to the pool costs more
    // than counting it.
    constexpr qint64 kPixelsForThreads = 2'000'000;
    constexpr int kBandRows = 64;
    if (qint64(image.width()) * image.height() < kPixelsForThreads) {
        CountLevels(image, 0, image.height(), counts);
        return counts;
    }
    std::vector<int> tops;
    for (int top = 0; top < image.height(); top += kBandRows)
        tops.push_back(top);
    std::mutex sum;
    QtConcurrent::blockingMap(tops, [&](int top) {
        RgbLevelCounts band;
        CountLevels(image, top, top + kBandRows, band);
        const std::lock_guard<std::mutex> lock(sum);
        for (int c = 0; c < 3; ++c)
            for (int level = 0; level < 256; ++level)
                counts.channels[c][level] += band.channels[c][level];
    });
    return counts;
}

struct TLevelTally::State {
    RgbLevelCounts counts;
    BandCounts band;
};

TLevelTally::TLevelTally() : state_(std::make_unique<State>()) {}

TLevelTally::~TLevelTally() = default;

void TLevelTally::Add(const QImage& image, int top, int bottom) noexcept
{
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height());
    if (!image.isNull() && top < bottom)
        countRows(image, top, bottom, state_->counts, state_->band);
}

RgbLevelCounts TLevelTally::Counts() const
{
    RgbLevelCounts counts = state_->counts;
    state_->band.AddTo(counts);
    return counts;
}

struct TRowLevelCounter::State {
    State(const uchar* first, qsizetype stride, QSize size, QImage::Format format, const QList<QRgb>& colorTable)
        : image(first, size.width(), size.height(), stride, format)
    {
        if (!colorTable.isEmpty())
            image.setColorTable(colorTable);
    }

    QImage image;    // a view of the rows, never written through
    int counted = 0; // rows [0, counted) are in the tally
    TLevelTally tally;
};

TRowLevelCounter::TRowLevelCounter(const uchar* first, qsizetype stride, QSize size, QImage::Format format,
                                   const QList<QRgb>& colorTable)
    : state_(std::make_unique<State>(first, stride, size, format, colorTable))
{}

TRowLevelCounter::~TRowLevelCounter() = default;

void TRowLevelCounter::RowsReady(int rows) noexcept
{
    // A few rows at a time: enough to make a call worth it, few enough to be
    // still in the cache.
    constexpr int kRowsAtOnce = 16;
    State& state = *state_;
    rows = std::min(rows, state.image.height());
    if (rows - state.counted < kRowsAtOnce && rows < state.image.height())
        return;
    if (rows > state.counted)
        state.tally.Add(state.image, state.counted, rows);
    state.counted = std::max(state.counted, rows);
}

RgbLevelCounts TRowLevelCounter::Finish()
{
    RowsReady(state_->image.height());
    return state_->tally.Counts();
}

std::optional<StoredLevels> CountStoredLevels(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return std::nullopt;
    StoredLevels stored;
    stored.hasAlpha = true;
    const auto add = [&stored](int red, int green, int blue, int alpha, bool transparent) {
        ++stored.alpha[alpha];
        if (transparent) {
            ++stored.transparent;
            return;
        }
        ++stored.colour.channels[0][red];
        ++stored.colour.channels[1][green];
        ++stored.colour.channels[2][blue];
    };
    const int width = image.width();
    const auto eight = [](unsigned sample) { return int((sample + 128) / 257); }; // round(x / 257)
    if (image.format() == QImage::Format_RGBA64) {
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgba64 p = row[x];
                add(eight(p.red()), eight(p.green()), eight(p.blue()), eight(p.alpha()), p.alpha() == 0);
            }
        }
    } else {
        // Other layouts a row at a time as unassociated 8-bit ARGB (a
        // premultiplied one divided out as Qt does it).
        QImage row;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* pixels;
            if (image.format() == QImage::Format_ARGB32) {
                pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            } else {
                row = image.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32);
                pixels = reinterpret_cast<const QRgb*>(row.constScanLine(0));
            }
            for (int x = 0; x < width; ++x) {
                const QRgb p = pixels[x];
                add(qRed(p), qGreen(p), qBlue(p), qAlpha(p), qAlpha(p) == 0);
            }
        }
    }
    if (stored.alpha[255] == std::uint64_t(width) * std::uint64_t(image.height()))
        return std::nullopt; // opaque: the stored values are the ones shown
    return stored;
}

std::optional<FullDepthLevels> CountFullDepthLevels(const QImage& image)
{
    const QImage::Format format = image.format();
    const bool grey = format == QImage::Format_Grayscale16;
    const bool colour = format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64 ||
                        format == QImage::Format_RGBA64_Premultiplied;
    if (image.isNull() || (!grey && !colour))
        return std::nullopt;
    FullDepthLevels full;
    full.levels = 65536;
    full.grey = grey;
    full.channels.assign(grey ? 1 : 3, std::vector<std::uint64_t>(65536));
    const int width = image.width();
    if (grey) {
        std::uint64_t* counts = full.channels[0].data();
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint16*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                ++counts[row[x]];
        }
        return full;
    }
    std::uint64_t* red = full.channels[0].data();
    std::uint64_t* green = full.channels[1].data();
    std::uint64_t* blue = full.channels[2].data();
    const bool premultiplied = format == QImage::Format_RGBA64_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgba64 p = row[x];
            if (format != QImage::Format_RGBX64 && p.alpha() == 0)
                continue; // left out, as the stored values leave it
            if (premultiplied)
                p = p.unpremultiplied();
            ++red[p.red()];
            ++green[p.green()];
            ++blue[p.blue()];
        }
    }
    return full;
}
