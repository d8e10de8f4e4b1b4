// SPDX-License-Identifier: MIT
#include "platform/graphics/tga_image.h"

#include "platform/graphics/decode_options.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/level_counts.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/picture_memory.h"

#include <QRgb>

namespace {

constexpr int kHeaderBytes = 18;
// Two 4-byte offsets (8 bytes) and the 18-byte signature, whose final dot and zero byte count too.
constexpr int kFooterBytes = 26;
constexpr int kExtensionAreaBytes = 495;

// Does no bounds check: each caller first makes sure that `at` lies within the file.
int Byte(const QByteArray& data, qsizetype at)
{
    // Plain char may be signed: without the cast a byte of 0xF0 would come back as -16 and spoil
    // the ORs and shifts built on it.
    return static_cast<unsigned char>(data[at]);
}

int Little16(const QByteArray& data, qsizetype at)
{
    return Byte(data, at) | Byte(data, at + 1) << 8;
}

qint64 Little32(const QByteArray& data, qsizetype at)
{
    // Widened to 64 bits before the shift, so an offset of 0x80000000 or more stays positive and
    // the range checks on it hold.
    return qint64(Little16(data, at)) | qint64(Little16(data, at + 2)) << 16;
}

// A 5-bit sample at 8 bits, rounded to the nearest level: 31 is 255, 16 is 132.
int Level5(int sample)
{
    // Adding 15, just under half of 31, rounds to nearest: 16 gives (4080 + 15) / 31 = 132.
    return (sample * 255 + 15) / 31;
}

// The TrueVision 2.0 footer: the offsets of the extension area and of the
// developer area, then this signature, the only one the format has.
bool EndsInFooter(const QByteArray& file)
{
    // The size test leaves room for a header and a footer that don't overlap, so callers may read
    // header bytes and footer offsets once this is true.
    return file.size() >= kHeaderBytes + kFooterBytes && file.endsWith(QByteArrayLiteral("TRUEVISION-XFILE.\0"));
}

// The TrueVision 2.0 footer's extension area may say the alpha bits hold
// nothing (types 0 to 2) or premultiplied alpha (4); without it, the alpha bits
// the header counts are alpha.
void ReadAlphaKind(const QByteArray& file, TgaHeader& header)
{
    if (!EndsInFooter(file))
        return;
    const qint64 extension = Little32(file, file.size() - kFooterBytes);
    // The whole area must lie between header and footer, and this is settled before its own size
    // field is read. In a file of 1000 bytes the footer starts at 974, so the last offset accepted
    // is 974 - 495 = 479. An offset of 0 falls under the lower bound and leaves the header's alpha
    // as it was.
    if (extension < kHeaderBytes || extension + kExtensionAreaBytes > file.size() - kFooterBytes ||
        Little16(file, extension) != kExtensionAreaBytes)
        return;
    // The kind of alpha is the last byte of the area.
    const int attributes = Byte(file, extension + kExtensionAreaBytes - 1);
    if (attributes <= 2)
        header.alphaBits = 0;
    header.premultipliedAlpha = attributes == 4;
}

// Reads the pixels of a TGA file in its own order, one at a time, from its
// packets when it is run-length encoded.
class PixelStream {
public:
    // Keeps a bare pointer into `file`, which must outlive the stream and stay unmodified.
    PixelStream(const QByteArray& file, qsizetype start, int bytesPerPixel, bool runLengthEncoded)
        : data_(reinterpret_cast<const unsigned char*>(file.constData())), end_(file.size()), at_(start),
          bytes_(bytesPerPixel), encoded_(runLengthEncoded)
    {}

    // The next pixel's bytes; null once the data end.
    const unsigned char* Next()
    {
        if (!encoded_)
            return Take();
        // A packet is due only when the last one is used up. The count carries over from one call
        // to the next, so a packet may run on past the end of a row.
        if (left_ == 0) {
            if (at_ >= end_)
                return nullptr;
            const int packet = data_[at_++];
            // The low seven bits hold the count less one, the top bit tells a repeat: 0x83 is one
            // stored pixel given 4 times, 0x02 is 3 pixels stored one after another.
            left_ = (packet & 0x7F) + 1;
            repeated_ = (packet & 0x80) != 0;
            // A repeated pixel is taken from the data once, here; the calls that follow hand out
            // the same pointer without moving on.
            if (repeated_ && !(pixel_ = Take()))
                return nullptr;
        }
        --left_;
        return repeated_ ? pixel_ : Take();
    }

private:
    const unsigned char* Take()
    {
        // Compared as a signed difference, so a start already past the end of the file gives a
        // negative number and thus null.
        if (end_ - at_ < bytes_)
            return nullptr;
        const unsigned char* pixel = data_ + at_;
        at_ += bytes_;
        return pixel;
    }

    const unsigned char* data_;
    qsizetype end_;
    qsizetype at_;
    int bytes_;
    bool encoded_;
    // Pixels still due from the current packet; at 0 the next byte is a packet head.
    int left_ = 0;
    bool repeated_ = false;
    const unsigned char* pixel_ = nullptr;
};

// A true-colour pixel or colour-map entry of `bits` bits, as stored: blue first.
QRgb ColourOf(const unsigned char* p, int bits, bool alpha)
{
    switch (bits) {
    case 15:
    case 16: {
        const int value = p[0] | p[1] << 8;
        // The fifteen colour bits are red, green, blue from the top down: 0x7C00 is pure red, 31
        // made 255. The sixteenth bit is alpha, all or nothing, and is ignored at 15 bits.
        return qRgba(Level5(value >> 10 & 31), Level5(value >> 5 & 31), Level5(value & 31),
                     alpha && bits == 16 ? (value >> 15) * 255 : 255);
    }
    case 24:
        return qRgb(p[2], p[1], p[0]);
    default:
        return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
}

bool TrueColourBits(int bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

std::optional<TgaHeader> ReadTgaHeader(const QByteArray& file)
{
    // Must come first, since the byte readers below don't check their range.
    if (file.size() < kHeaderBytes)
        return std::nullopt;
    TgaHeader header;
    header.idLength = Byte(file, 0);
    header.colourMapType = Byte(file, 1);
    header.imageType = Byte(file, 2);
    header.colourMapFirst = Little16(file, 3);
    header.colourMapLength = Little16(file, 5);
    header.colourMapBits = Byte(file, 7);
    header.width = Little16(file, 12);
    header.height = Little16(file, 14);
    header.pixelBits = Byte(file, 16);
    const int descriptor = Byte(file, 17);
    header.alphaBits = descriptor & 0x0F;
    header.rightToLeft = descriptor & 0x10;
    header.topToBottom = descriptor & 0x20;

    const bool knownType = header.imageType == 1 || header.imageType == 2 || header.imageType == 3 ||
                           header.imageType == 9 || header.imageType == 10 || header.imageType == 11;
    if (!knownType || header.colourMapType > 1 || header.width == 0 || header.height == 0 || (descriptor & 0xC0))
        return std::nullopt;
    // Checked even when the pixels don't use the map, because DecodeTga needs its entry size to
    // step over it.
    if (header.colourMapType == 1 && !TrueColourBits(header.colourMapBits))
        return std::nullopt;
    if (header.ColourMapped()) {
        // Indexes are one byte each: DecodeTga looks only at the first byte of a pixel.
        if (header.colourMapType != 1 || header.colourMapLength == 0 || header.pixelBits != 8)
            return std::nullopt;
    } else if (header.Grey()) {
        if (header.pixelBits != 8 && header.pixelBits != 16)
            return std::nullopt;
    } else if (!TrueColourBits(header.pixelBits)) {
        return std::nullopt;
    }
    // Alpha is where the pixels have room for it.
    const int alphaRoom = header.ColourMapped()    ? (header.colourMapBits == 32 ? 8 : header.colourMapBits == 16)
                          : header.Grey()          ? (header.pixelBits == 16 ? 8 : 0)
                          : header.pixelBits == 32 ? 8
                                                   : header.pixelBits == 16;
    // Cuts a claim the pixels can't hold: 8 alpha bits on a 16-bit pixel become 1, on a 24-bit
    // pixel 0.
    if (header.alphaBits > alphaRoom)
        header.alphaBits = alphaRoom;
    ReadAlphaKind(file, header);
    return header;
}

QString TgaRefusalReason(const QByteArray& file)
{
    if (!EndsInFooter(file))
        return QStringLiteral("the file does not hold a TGA picture");
    // Signed as a TGA file: the header is one, of a kind not read.
    if (Byte(file, 2) == 0 || Little16(file, 12) == 0 || Little16(file, 14) == 0)
        return QStringLiteral("the TGA file holds no picture");
    return QStringLiteral("the file is a TGA file of a kind Prism does not read (image type %1, %2 bits a pixel)")
        .arg(Byte(file, 2))
        .arg(Byte(file, 16));
}

QImage::Format TgaImageFormat(const TgaHeader& header)
{
    // Alpha is tested first, so grey with alpha gets a 32-bit format, and the premultiplied flag
    // counts only where alpha bits remain.
    if (header.alphaBits > 0)
        return header.premultipliedAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    return header.Grey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
}

void DecodeTga(const QByteArray& file, const TgaHeader& header, QImage& image, bool& endedEarly, int& badIndexes)
{
    endedEarly = false;
    badIndexes = 0;
    const bool alpha = header.alphaBits > 0;
    qsizetype start = kHeaderBytes + header.idLength;
    std::vector<QRgb> map;
    if (header.colourMapType == 1) {
        // Rounded up to whole bytes: 15 bits take 2.
        const int entryBytes = (header.colourMapBits + 7) / 8;
        if (header.ColourMapped()) {
            map.resize(size_t(header.colourMapLength), qRgba(0, 0, 0, alpha ? 0 : 255));
            for (int entry = 0; entry < header.colourMapLength; ++entry) {
                const qsizetype at = start + qsizetype(entry) * entryBytes;
                if (at + entryBytes > file.size()) {
                    endedEarly = true;
                    return;
                }
                map[size_t(entry)] = ColourOf(reinterpret_cast<const unsigned char*>(file.constData()) + at,
                                              header.colourMapBits, alpha);
            }
        }
        // Skips the map whether or not it was decoded above; the pixels start right after it.
        start += qsizetype(header.colourMapLength) * entryBytes;
    }

    PixelStream pixels(file, start, (header.pixelBits + 7) / 8, header.RunLengthEncoded());
    // Taken from the image, not the header: it must have been made with TgaImageFormat, as the
    // other branch writes four bytes a pixel.
    const bool grey8 = image.format() == QImage::Format_Grayscale8;
    for (int row = 0; row < header.height; ++row) {
        const int y = header.topToBottom ? row : header.height - 1 - row;
        uchar* line = image.scanLine(y);
        for (int column = 0; column < header.width; ++column) {
            const unsigned char* p = pixels.Next();
            if (!p) {
                endedEarly = true;
                return;
            }
            const int x = header.rightToLeft ? header.width - 1 - column : column;
            if (grey8) {
                // Grey stored in 16 bits whose alpha is dropped also comes here; the stream steps
                // over the second byte.
                line[x] = p[0];
                continue;
            }
            QRgb colour;
            if (header.ColourMapped()) {
                // Stored indexes count from the map's first index: with a first of 10 and a length
                // of 5, 12 is entry 2, while 9 and 15 are outside.
                const int index = p[0] - header.colourMapFirst;
                if (index < 0 || index >= int(map.size())) {
                    ++badIndexes;
                    colour = qRgb(0, 0, 0);
                } else {
                    colour = map[size_t(index)];
                }
            } else if (header.Grey()) {
                colour = qRgba(p[0], p[0], p[0], header.pixelBits == 16 && alpha ? p[1] : 255);
            } else {
                colour = ColourOf(p, header.pixelBits, alpha);
            }
            reinterpret_cast<QRgb*>(line)[x] = colour;
        }
    }
}
