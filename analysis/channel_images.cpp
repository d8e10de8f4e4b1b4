// SPDX-License-Identifier: MIT
#include "analysis/channel_images.h"

#include "analysis/picture_orientation.h"

#include <QRgba64>
#include <algorithm>
#include <cmath>
#include <vector>

// Reads a picture's pixels as samples from 0 to 1 and writes one channel of a colour space as a
// grey picture. ForEachSampleRow is the reader: it converts a strip at a time and hands each row
// to a callback. ChannelImage is such a callback's user, converting each pixel to the space,
// keeping one channel and storing it at 8 or 16 bits. MoreThan8Bits and ChannelTakes8Bits settle
// that depth.
bool MoreThan8Bits(const QImage& picture)
{
    const QImage::Format format = picture.format();
    // Grayscale16 is named because it has just 16 bits a pixel, which the test of bits per pixel
    // would miss.
    return format == QImage::Format_Grayscale16 || QImage::toPixelFormat(format).bitsPerPixel() > 32;
}

void ForEachSampleRow(const QImage& picture, const QRect& region,
                      const std::function<void(int y, const PixelSample* samples)>& row)
{
    const QRect inside = region & WholeOf(picture);
    if (inside.isEmpty())
        return;
    // A strip at a time, converted to 16-bit samples not associated with alpha:
    // every format Qt reads gives its own levels there exactly (an 8-bit level l
    // as 257 l).
    constexpr int kStripRows = 32;
    // One buffer serves all the rows, so a callback must use or copy its samples before it
    // returns.
    std::vector<PixelSample> samples(static_cast<std::size_t>(inside.width()));
    for (int top = inside.top(); top <= inside.bottom(); top += kStripRows) {
        const int rows = std::min(kStripRows, inside.bottom() + 1 - top);
        const QImage strip =
            picture.copy(inside.left(), top, inside.width(), rows).convertToFormat(QImage::Format_RGBA64);
        for (int y = 0; y < rows; ++y) {
            // The strip is a copy with its own origin, so x and y count from 0 here; the callback
            // gets the picture's row, top + y.
            const auto* pixels = reinterpret_cast<const QRgba64*>(strip.constScanLine(y));
            for (int x = 0; x < inside.width(); ++x) {
                const QRgba64 p = pixels[x];
                samples[static_cast<std::size_t>(x)] = {{p.red() / 65535.0, p.green() / 65535.0, p.blue() / 65535.0},
                                                        p.alpha() / 65535.0};
            }
            row(top + y, samples.data());
        }
    }
}

bool ChannelTakes8Bits(ColourSpace space, bool moreThan8Bits)
{
    return DescriptionOf(space).stored && !moreThan8Bits;
}

QImage ChannelImage(const QImage& picture, const QRect& region, ColourSpace space, std::size_t channel, int orientation)
{
    const QRect inside = region & WholeOf(picture);
    const ChannelDescription& description = DescriptionOf(space).channels[channel];
    const bool eightBits = ChannelTakes8Bits(space, MoreThan8Bits(picture));
    QImage image(ShownSizeOf(inside.size(), orientation),
                 eightBits ? QImage::Format_Grayscale8 : QImage::Format_Grayscale16);
    // Checked before any scan line is asked for; an empty region also ends here.
    if (image.isNull())
        return image;
    const bool turned = orientation >= 2 && orientation <= 8;
    ForEachSampleRow(picture, inside, [&](int y, const PixelSample* samples) {
        uchar* line = image.scanLine(y - inside.top());
        for (int x = 0; x < inside.width(); ++x) {
            const double value = ChannelValuesOf(space, samples[x].rgb, samples[x].alpha)[channel];
            int at = x;
            // A turned row of stored pixels may run down a column of the image, so the line is
            // looked up anew for each pixel.
            if (turned) {
                const QPoint shown = ShownPixelOf(QPoint(x, y - inside.top()), inside.size(), orientation);
                line = image.scanLine(shown.y());
                at = shown.x();
            }
            // Only stored channels come here, with values already from 0 to 1, so 128 / 255
            // returns to level 128. The others are first mapped from their range to 0 to 1.
            if (eightBits)
                line[at] = static_cast<uchar>(std::lround(value * 255));
            else
                reinterpret_cast<quint16*>(line)[at] =
                    static_cast<quint16>(std::lround(UnitOfRange(description, value) * 65535));
        }
    });
    return image;
}

QString ChannelFileName(ColourSpace space, std::size_t channel)
{
    const ColourSpaceDescription& description = DescriptionOf(space);
    return QStringLiteral("%1-%2.png")
        .arg(QLatin1String(description.name), QLatin1String(description.channels[channel].name));
}
