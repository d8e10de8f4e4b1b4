// SPDX-License-Identifier: MIT
#pragma once
// Pictures of 32-bit float samples brought down to 8 bits, the levels exactly
// those QImage::convertToFormat gives, at a fraction of its cost: Qt's converter
// calls lroundf for every sample, which made the counts and the stretch of a
// float picture of 256 megapixels take longer than its decode.

#include <QImage>

// The level Qt gives a float sample: 0 below 0 (and for NaN), 255 above 1,
// round(255 v) with halves away from zero between, 255 v being a float.
// Written without branches, so that a loop over samples is vectorised.
inline int FloatSampleLevel(float sample)
{
    float clamped = sample > 0.0f ? sample : 0.0f; // NaN compares false
    clamped = clamped > 1.0f ? 1.0f : clamped;
    const float scaled = clamped * 255.0f;
    const int whole = static_cast<int>(scaled);
    // Exact: subtracting a float's whole part rounds nothing.
    return whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// Whether ConvertedFloatRows converts `from` to `to` itself.
bool ConvertsFloatRows(QImage::Format from, QImage::Format to);

// `rows` in `to`, as rows.convertToFormat(to) gives it: by Prism's converter
// where ConvertsFloatRows says so (opaque float to RGB32 or RGBX8888), by
// Qt's otherwise.
QImage ConvertedFloatRows(const QImage& rows, QImage::Format to);
