// SPDX-License-Identifier: MIT
#include "platform/graphics/resample.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <vector>

namespace {

// Rows converted at a time: small against any photo (a few strips in flight on
// each core), large enough that Qt's scaler works on long runs.
constexpr int kStripRows = 32;

QImage::Format workingFormat(const QImage& source)
{
    return source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// Rows [top, top + count) of `source` in the working format, without copying
// when the source already is in it.
QImage strip(const QImage& source, int top, int count, QImage::Format format)
{
    const QImage view(source.constScanLine(top), source.width(), count, source.bytesPerLine(), source.format());
    QImage rows = view;
    if (source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono ||
        source.format() == QImage::Format_MonoLSB) {
        rows.setColorTable(source.colorTable());
    }
    if (rows.format() != format)
        return rows.convertToFormat(format);
    return rows;
}

QImage scaledExactly(const QImage& image, int width, int height)
{
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Scales a picture that is narrower than the target and taller: along the
// columns first, so that no intermediate image is wider than the picture.
// Widening first would need target-width rows for every source row: gigabytes
// for a thin, tall picture. Each column scales on its own, so bands of columns
// converted one at a time give what one pass over the whole picture would.
QImage lowerThenWiden(const QImage& source, QSize size, QImage::Format format)
{
    if (source.format() == format)
        return scaledExactly(scaledExactly(source, source.width(), size.height()), size.width(), size.height());
    QImage lowered(source.width(), size.height(), format);
    if (lowered.isNull())
        return QImage();
    // Bands of up to 16 megapixels (64 MB converted): few passes over the
    // source's rows, small against a picture of hundreds of megapixels.
    constexpr qint64 kBandPixels = 16LL * 1024 * 1024;
    const int band = static_cast<int>(std::clamp<qint64>(kBandPixels / source.height(), 1, source.width()));
    for (int left = 0; left < source.width(); left += band) {
        const int count = std::min(band, source.width() - left);
        const QImage part = count == source.width() ? source : source.copy(left, 0, count, source.height());
        const QImage columns = scaledExactly(part.convertToFormat(format), count, size.height());
        if (columns.isNull())
            return QImage();
        for (int y = 0; y < size.height(); ++y)
            std::copy_n(reinterpret_cast<const QRgb*>(columns.constScanLine(y)), count,
                        reinterpret_cast<QRgb*>(lowered.scanLine(y)) + left);
    }
    return scaledExactly(lowered, size.width(), size.height());
}

} // namespace

QImage ResampleImage(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    const QImage::Format format = workingFormat(source);
    if (size.width() > source.width() && size.height() < source.height())
        return lowerThenWiden(source, size, format);

    // First along the rows, a strip at a time: each row scales on its own, so
    // strips give exactly what one pass over the whole image would, in whatever
    // order and on whichever thread they are done. Done in parallel: this pass
    // reads every pixel of a photo that may have 50 million.
    QImage narrowed(size.width(), source.height(), format);
    if (narrowed.isNull())
        return QImage();
    // Rows are addressed from one pointer: QImage::scanLine on a shared image
    // from several threads would race on its detach bookkeeping.
    uchar* const narrowedBits = narrowed.bits();
    const qsizetype narrowedLine = narrowed.bytesPerLine();
    std::vector<int> tops;
    for (int top = 0; top < source.height(); top += kStripRows)
        tops.push_back(top);
    QtConcurrent::blockingMap(tops, [&](int top) {
        const int count = std::min(kStripRows, source.height() - top);
        QImage rows = strip(source, top, count, format);
        if (rows.width() != size.width())
            rows = scaledExactly(rows, size.width(), count);
        for (int y = 0; y < count; ++y)
            std::copy_n(rows.constScanLine(y), narrowedLine, narrowedBits + (top + y) * narrowedLine);
    });

    // Then along the columns, on an image already as narrow as the target.
    if (narrowed.height() == size.height())
        return narrowed;
    return scaledExactly(narrowed, size.width(), size.height());
}
