// SPDX-License-Identifier: MIT
#include "platform/graphics/float_samples.h"

#include <QColorSpace>
#include <utility>

bool ConvertsFloatRows(QImage::Format from, QImage::Format to)
{
    // Qt brings samples with alpha to 8 bits premultiplied first: those are
    // left to it.
    return from == QImage::Format_RGBX32FPx4 && (to == QImage::Format_RGB32 || to == QImage::Format_RGBX8888);
}

QImage ConvertedFloatRows(const QImage& rows, QImage::Format to)
{
    if (!ConvertsFloatRows(rows.format(), to))
        return rows.convertToFormat(to);
    QImage converted(rows.size(), to);
    if (converted.isNull())
        return converted;
    const qsizetype samples = qsizetype(rows.width()) * 4;
    for (int y = 0; y < rows.height(); ++y) {
        const auto* in = reinterpret_cast<const float*>(rows.constScanLine(y));
        uchar* out = converted.scanLine(y);
        // Every sample in its place first (one loop, vectorised), then the
        // bytes each format keeps elsewhere.
        for (qsizetype i = 0; i < samples; ++i)
            out[i] = static_cast<uchar>(FloatSampleLevel(in[i]));
        if (to == QImage::Format_RGBX8888) {
            for (qsizetype i = 3; i < samples; i += 4)
                out[i] = 255;
        } else {
            // RGB32 is B, G, R in memory; its fourth byte keeps the fourth
            // sample's level, as Qt's converter leaves it.
            for (qsizetype i = 0; i < samples; i += 4)
                std::swap(out[i], out[i + 2]);
        }
    }
    converted.setColorSpace(rows.colorSpace());
    return converted;
}
