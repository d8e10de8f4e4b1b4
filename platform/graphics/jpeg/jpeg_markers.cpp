// SPDX-License-Identifier: MIT
#include "platform/graphics/jpeg/jpeg_markers.h"

#include "platform/graphics/picture_limits.h"

#include <QLocale>

// Each scan is one pass of libjpeg over every block of its components, however
// little data the scan holds: a 5 KB file of 498 empty scans over 16,000 x 16,000
// pixels kept a core busy for a minute. A real progressive photograph has about
// 10 scans (libjpeg's own progression writes 10 for colour, 6 for greyscale, 18
// for CMYK; other encoders fewer), a baseline one a scan per component group at
// most. The budget is 50 scans over the largest picture Prism opens: several
// times what any real photograph of 256 megapixels needs, and what a hostile
// file may then ask costs seconds, not minutes. Smaller pictures may have more
// scans, up to the decoder's own limit of 500 (from 26.8 megapixels down).
const qint64 kMaxJpegScanPixels = 50 * kMaxPicturePixels;

namespace {

constexpr unsigned char kMarkerStart = 0xFF;
constexpr unsigned char kStuffedZero = 0x00;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kTemporary = 0x01;

bool IsRestart(unsigned char marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Markers that stand alone, without a length: libjpeg passes over them.
bool StandsAlone(unsigned char marker)
{
    return IsRestart(marker) || marker == kTemporary || marker == kStuffedZero;
}

} // namespace

qint64 CountJpegScans(QByteArrayView file)
{
    const qsizetype size = file.size();
    const auto byte = [&file](qsizetype at) { return static_cast<unsigned char>(file[at]); };
    if (size < 2 || byte(0) != kMarkerStart || byte(1) != kStartOfImage)
        return 0;
    qint64 scans = 0;
    qsizetype at = 2;
    while (at + 1 < size) {
        // Between segments libjpeg skips whatever is not a marker, and fill bytes.
        if (byte(at) != kMarkerStart || byte(at + 1) == kMarkerStart) {
            ++at;
            continue;
        }
        const unsigned char marker = byte(at + 1);
        at += 2;
        if (marker == kEndOfImage)
            break;
        if (StandsAlone(marker) || marker == kStartOfImage)
            continue;
        if (at + 2 > size)
            break;
        const int length = (byte(at) << 8) | byte(at + 1);
        if (length < 2)
            break; // libjpeg refuses the segment
        at += length;
        if (marker != kStartOfScan)
            continue;
        ++scans;
        // Entropy-coded data: it ends at a 0xFF that is neither stuffing nor a
        // restart marker (fill bytes before a marker included).
        while (at + 1 < size) {
            const qsizetype next = file.indexOf(char(kMarkerStart), at);
            if (next < 0 || next + 1 >= size) {
                at = size;
                break;
            }
            at = next;
            if (byte(at + 1) != kStuffedZero && !IsRestart(byte(at + 1)))
                break;
            at += 2;
        }
    }
    return scans;
}

bool JpegDecodeWorkAllowed(qint64 scans, qint64 width, qint64 height)
{
    if (scans <= 0 || width <= 0 || height <= 0)
        return true;
    return width <= kMaxJpegScanPixels / height && scans <= kMaxJpegScanPixels / (width * height);
}

void CheckJpegDecodeWork(const String& fileName, QByteArrayView file, qint64 width, qint64 height)
{
    const qint64 scans = CountJpegScans(file);
    if (JpegDecodeWorkAllowed(scans, width, height))
        return;
    const QLocale c(QLocale::English, QLocale::UnitedStates); // digits grouped the same everywhere
    throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": its %2 scans over %3 x %4 pixels ask for more "
                                         "decoding work than Prism allows.")
                              .arg(fileName, c.toString(scans), c.toString(width), c.toString(height)));
}
