#include "platform/resample.h"

#include <algorithm>

namespace {

// Rows converted at a time: small against any photo, large enough that Qt's
// scaler works on long runs.
constexpr int kStripRows = 128;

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

} // namespace

QImage ResampleImage(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    const QImage::Format format = workingFormat(source);

    // First along the rows, a strip at a time: each row scales on its own, so
    // strips give exactly what one pass over the whole image would.
    QImage narrowed(size.width(), source.height(), format);
    if (narrowed.isNull())
        return QImage();
    for (int top = 0; top < source.height(); top += kStripRows) {
        const int count = std::min(kStripRows, source.height() - top);
        QImage rows = strip(source, top, count, format);
        if (rows.width() != size.width())
            rows = scaledExactly(rows, size.width(), count);
        for (int y = 0; y < count; ++y)
            std::copy_n(rows.constScanLine(y), narrowed.bytesPerLine(), narrowed.scanLine(top + y));
    }

    // Then along the columns, on an image already as narrow as the target.
    if (narrowed.height() == size.height())
        return narrowed;
    return scaledExactly(narrowed, size.width(), size.height());
}
