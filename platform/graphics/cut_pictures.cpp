// SPDX-License-Identifier: MIT
#include "platform/graphics/cut_pictures.h"

#include "platform/graphics/raster_refusal.h"

#include <QSize>

namespace {

// Little-endian fields of the file; the callers check the bounds.
struct Bytes {
    QByteArrayView file;
    qint64 size() const { return file.size(); }
    quint32 at(qint64 i) const { return static_cast<unsigned char>(file[i]); }
    quint32 u16(qint64 i) const { return at(i) | at(i + 1) << 8; }
    quint32 u32(qint64 i) const { return u16(i) | u16(i + 2) << 16; }
};

// The pixel data of a run-length encoded bitmap, from `at`: pairs of a count
// and a value; a count of 0 is an escape, whose value is 0 for the end of a
// row, 1 for the end of the bitmap, 2 for a jump right and down by the next two
// bytes, and otherwise the length of a run of literal pixels, stored in whole
// 16-bit words. The data are whole when they reach the end of the bitmap, or
// when they end after their last row.
bool runLengthDataEndsEarly(const Bytes& b, qint64 at, bool fourBits, qint64 rows)
{
    qint64 row = 0;
    while (at + 2 <= b.size()) {
        const quint32 count = b.at(at);
        const quint32 value = b.at(at + 1);
        at += 2;
        if (count > 0)
            continue; // a run of one value
        if (value == 0) {
            ++row;
        } else if (value == 1) {
            return false;
        } else if (value == 2) {
            if (at + 2 > b.size())
                return true;
            row += b.at(at + 1);
            at += 2;
        } else {
            const qint64 bytes = fourBits ? (value + 1) / 2 : value;
            at += (bytes + 1) / 2 * 2;
        }
    }
    return at > b.size() || row < rows;
}

// A BMP file header (14 bytes), then the info header: 12 bytes in the old core
// form (16-bit width and height), else 40 or more (32-bit ones, the bits a pixel
// at 28 and the compression at 30: 0 none, 1 RLE8, 2 RLE4, 3 bit fields). The
// pixel data start at the offset the file header gives at 10; a negative
// height means rows stored top-down.
bool bitmapEndsEarly(const Bytes& b)
{
    if (b.size() < 26 || b.at(0) != 'B' || b.at(1) != 'M')
        return false;
    const qint64 offset = b.u32(10);
    const quint32 infoSize = b.u32(14);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bitsPerPixel = 0;
    quint32 compression = 0;
    if (infoSize == 12) {
        width = b.u16(18);
        height = b.u16(20);
        bitsPerPixel = b.u16(24);
    } else if (infoSize >= 40 && b.size() >= 34) {
        width = qint32(b.u32(18));
        height = qint32(b.u32(22));
        bitsPerPixel = b.u16(28);
        compression = b.u32(30);
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || bitsPerPixel <= 0 || bitsPerPixel > 32)
        return false;
    const qint64 rows = height < 0 ? -height : height;
    if (compression == 1 || compression == 2) // cut after the palette: no data at all
        return offset >= b.size() || runLengthDataEndsEarly(b, offset, compression == 2, rows);
    if (compression != 0 && compression != 3)
        return false;
    if (b.size() < offset)
        return true;
    const qint64 bytesPerRow = (width * bitsPerPixel + 31) / 32 * 4;
    // Compared by division: rows x bytes per row of a hostile header passes 64 bits.
    return rows > (b.size() - offset) / bytesPerRow;
}

// "GIF87a" or "GIF89a", the screen descriptor (7 bytes, a global colour table
// after it when bit 7 of byte 10 is set, of 3 x 2^(1 + bits 0-2) bytes), then
// blocks: extensions (0x21, a label, data sub-blocks), images (0x2C, a 9-byte
// descriptor, maybe a local colour table, the LZW code size, data sub-blocks),
// and the trailer 0x3B. Sub-blocks are a length byte and that many bytes, ended
// by a length of 0. A file that ends before its trailer is cut, even where the
// first frame, which the reader shows, is whole.
bool gifEndsEarly(const Bytes& b)
{
    if (b.size() < 13 || !(b.file.startsWith("GIF87a") || b.file.startsWith("GIF89a")))
        return false;
    const auto colourTable = [&b](qint64 flagsAt) -> qint64 {
        const quint32 flags = b.at(flagsAt);
        return flags & 0x80 ? 3 * (qint64(2) << (flags & 7)) : 0;
    };
    qint64 at = 13 + colourTable(10);
    const auto skipSubBlocks = [&]() {
        while (at < b.size()) {
            const quint32 length = b.at(at++);
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    while (at < b.size()) {
        const quint32 block = b.at(at++);
        if (block == 0x3B)
            return false;
        if (block == 0x21) {
            ++at; // the label
            if (!skipSubBlocks())
                return true;
        } else if (block == 0x2C) {
            if (at + 9 > b.size())
                return true;
            at += 9 + colourTable(at + 8) + 1; // the descriptor, its colour table, the code size
            if (!skipSubBlocks())
                return true;
        } else {
            return false; // not a block the format has: the reader judged these bytes
        }
    }
    return true;
}

// C source: "#define NAME_width W", "#define NAME_height H", then an array of
// the rows' bytes ("char", 8 pixels each) or 16-bit words ("short", the X10
// form) as hexadecimal numbers in braces, each row whole.
bool xbmEndsEarly(const Bytes& b)
{
    const QByteArray head = b.file.first(std::min<qint64>(b.size(), 4096)).toByteArray();
    const QSize size = DeclaredPictureSize("xbm", head);
    const qint64 open = b.file.indexOf('{');
    if (size.isEmpty() || open < 0)
        return false;
    const qint64 bits = b.file.first(open).contains(QByteArrayView("short")) ? 16 : 8;
    const qint64 expected = (size.width() + bits - 1) / bits * qint64(size.height());
    qint64 values = 0;
    for (qint64 at = open; at + 1 < b.size() && b.file[at] != '}' && values < expected; ++at) {
        if (b.file[at] == '0' && (b.file[at + 1] == 'x' || b.file[at + 1] == 'X'))
            ++values;
    }
    return values < expected;
}

// ICO and CUR: 0, the type (1 icon, 2 cursor) and the number of images, 16-bit
// each, then a 16-byte entry an image giving its length at 8 and its offset at
// 12. Every image must be in the file, whichever the reader picks.
bool iconEndsEarly(const Bytes& b)
{
    if (b.size() < 6 || b.u16(0) != 0 || (b.u16(2) != 1 && b.u16(2) != 2))
        return false;
    const qint64 images = b.u16(4);
    if (6 + 16 * images > b.size())
        return true;
    for (qint64 i = 0; i < images; ++i) {
        const qint64 entry = 6 + 16 * i;
        if (qint64(b.u32(entry + 12)) + b.u32(entry + 8) > b.size())
            return true;
    }
    return false;
}

} // namespace

bool PictureFileEndsEarly(const QByteArray& format, QByteArrayView file)
{
    const Bytes bytes{file};
    if (format == "bmp" || format == "dib")
        return bitmapEndsEarly(bytes);
    if (format == "gif")
        return gifEndsEarly(bytes);
    if (format == "xbm")
        return xbmEndsEarly(bytes);
    if (format == "ico" || format == "cur")
        return iconEndsEarly(bytes);
    return false;
}

bool ChecksForCutFiles(const QByteArray& format)
{
    return format == "bmp" || format == "dib" || format == "gif" || format == "xbm" || format == "ico" ||
           format == "cur";
}
