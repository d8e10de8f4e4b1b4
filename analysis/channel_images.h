// SPDX-License-Identifier: MIT
#pragma once
// A picture's channels in any colour space, at full size: the samples read
// from its decoded pixels a strip at a time (no full-size copy), and each
// channel as a grey picture, as prism-batch's "channels" step and the
// inspector's export write them.

#include "analysis/colour_spaces.h"

#include <QImage>
#include <QRect>
#include <functional>

// One pixel's samples, 0 to 1, as stored: colour not associated with alpha (a
// fully transparent pixel stored premultiplied reads as black).
struct PixelSample {
    RgbSample rgb;
    double alpha = 1;
};

// Whether the picture's samples have more than 8 bits (a 16-bit PNG or TIFF).
bool MoreThan8Bits(const QImage& picture);

// Calls `row(y, samples)` for every row of `region` (within the picture), top
// to bottom, with the samples of its pixels from left to right.
void ForEachSampleRow(const QImage& picture, const QRect& region,
                      const std::function<void(int y, const PixelSample* samples)>& row);

// The whole picture's rectangle.
inline QRect WholeOf(const QImage& picture)
{
    return QRect(QPoint(0, 0), picture.size());
}

// Whether a channel of the space is written with 8 bits: the stored channels
// (R, G, B, alpha) of a picture of 8 bits, at their own levels. Every derived
// channel, and every channel of a deeper picture, takes 16 bits.
bool ChannelTakes8Bits(ColourSpace space, bool moreThan8Bits);

// One channel of the region at full size, as a grey picture: Grayscale8 at
// round(255 v) for a channel that takes 8 bits, else Grayscale16 at round(65535
// UnitOfRange(v)). Turned by the EXIF orientation given
// (analysis/picture_orientation.h), written straight to its turned place;
// prism-batch's channels keep 1, as stored. Null when there is no memory for it.
QImage ChannelImage(const QImage& picture, const QRect& region, ColourSpace space, std::size_t channel,
                    int orientation = 1);

// The picture's file names of a space's channels: "SPACE-CHANNEL.png"
// ("lab-L.png", "hsv-H.png", ...).
QString ChannelFileName(ColourSpace space, std::size_t channel);
