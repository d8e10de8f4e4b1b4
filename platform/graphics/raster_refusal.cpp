// SPDX-License-Identifier: MIT
#include "platform/graphics/raster_refusal.h"

#include "platform/graphics/picture_limits.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdlib>

namespace {

// A BMP file header (14 bytes), then the info header: its width and height are
// 32-bit little-endian at 18 and 22 (16-bit at 18 and 20 in the old 12-byte
// core header); a negative height means rows stored top-down.
QSize bmpSize(const QByteArray& head)
{
    if (head.size() < 26 || !head.startsWith("BM"))
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    if (qFromLittleEndian<quint32>(bytes + 14) == 12)
        return QSize(qFromLittleEndian<quint16>(bytes + 18), qFromLittleEndian<quint16>(bytes + 20));
    const qint64 width = qFromLittleEndian<qint32>(bytes + 18);
    const qint64 height = qFromLittleEndian<qint32>(bytes + 22);
    if (width > INT_MAX || std::abs(height) > INT_MAX)
        return {};
    return QSize(static_cast<int>(width), static_cast<int>(std::abs(height)));
}

// "P1" to "P6", then width and height as decimal text, with whitespace and
// comments from "#" to the line's end between them.
QSize netpbmSize(const QByteArray& head)
{
    static const QRegularExpression header(
        QStringLiteral("^P[1-6](?:\\s|#[^\\n]*\\n)+(\\d{1,9})(?:\\s|#[^\\n]*\\n)+(\\d{1,9})\\s"));
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(head));
    if (!match.hasMatch())
        return {};
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

// "#define NAME_width W" and "#define NAME_height H".
QSize xbmSize(const QByteArray& head)
{
    static const QRegularExpression width(QStringLiteral("#define\\s+\\S*width\\s+(\\d{1,9})"));
    static const QRegularExpression height(QStringLiteral("#define\\s+\\S*height\\s+(\\d{1,9})"));
    const QString text = QString::fromLatin1(head);
    const QRegularExpressionMatch w = width.match(text);
    const QRegularExpressionMatch h = height.match(text);
    if (!w.hasMatch() || !h.hasMatch())
        return {};
    return QSize(w.captured(1).toInt(), h.captured(1).toInt());
}

quint32 readUnsigned(const uchar* bytes, int size, bool bigEndian)
{
    if (size == 2)
        return bigEndian ? qFromBigEndian<quint16>(bytes) : qFromLittleEndian<quint16>(bytes);
    return bigEndian ? qFromBigEndian<quint32>(bytes) : qFromLittleEndian<quint32>(bytes);
}

String formatName(const QByteArray& format)
{
    return QString::fromLatin1(format).toUpper();
}

// The format's name after "a" or "an", by how it is said: a vowel begins "an
// ICO" and "an AVIF"; F, H, L, M, N, R, S and X, said as letters where a
// consonant follows, begin "an SVG", "an XBM", "an MNG"; the others, and
// names said as words ("a HEIF"), take "a": "a PNG", "a GIF", "a TIFF".
String withArticle(const String& name)
{
    const QString upper = name.toUpper();
    const auto vowel = [](QChar c) { return QStringLiteral("AEIOU").contains(c); };
    const bool an =
        !upper.isEmpty() &&
        (vowel(upper[0]) || (QStringLiteral("FHLMNRSX").contains(upper[0]) && (upper.size() == 1 || !vowel(upper[1]))));
    return (an ? QStringLiteral("an ") : QStringLiteral("a ")) + name;
}

} // namespace

QSize DeclaredPictureSize(const QByteArray& format, const QByteArray& head)
{
    if (format == "bmp" || format == "dib")
        return bmpSize(head);
    if (format == "pbm" || format == "pgm" || format == "ppm" || format == "pnm")
        return netpbmSize(head);
    if (format == "xbm")
        return xbmSize(head);
    return {};
}

std::optional<WebpCanvas> WebpExtendedHeader(const QByteArray& head)
{
    // "RIFF" size "WEBP", then the "VP8X" chunk: its flags, three reserved
    // bytes, and the canvas's width and height less one, 24 bits each.
    if (head.size() < 30 || !head.startsWith("RIFF") || head.mid(8, 8) != "WEBPVP8X")
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    const auto u24 = [bytes](int at) { return int(bytes[at]) | int(bytes[at + 1]) << 8 | int(bytes[at + 2]) << 16; };
    WebpCanvas canvas;
    canvas.animated = bytes[20] & 0x02;
    canvas.size = QSize(u24(24) + 1, u24(27) + 1);
    return canvas;
}

std::optional<GifFirstFrame> ReadGifFirstFrame(const QByteArray& head)
{
    // "GIF87a" or "GIF89a", the screen descriptor (a global colour table after
    // it when bit 7 of byte 10 is set, of 3 x 2^(1 + bits 0-2) bytes), then
    // extensions (0x21, a label, sub-blocks of a length byte and that many
    // bytes, ended by a length of 0) up to the first image descriptor (0x2C,
    // then left, top, width and height, 16 bits each). A graphic control
    // extension (label 0xF9) before it gives the frame's disposal in bits 2-4
    // of its first byte.
    if (head.size() < 13 || !(head.startsWith("GIF87a") || head.startsWith("GIF89a")))
        return std::nullopt;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const qint64 size = head.size();
    const auto colourTable = [b](qint64 flagsAt) -> qint64 { return b[flagsAt] & 0x80 ? 3 * (qint64(2) << (b[flagsAt] & 7)) : 0; };
    qint64 at = 13 + colourTable(10);
    bool restores = false;
    while (at < size) {
        const uchar block = b[at++];
        if (block == 0x2C) {
            if (at + 8 > size)
                return std::nullopt;
            GifFirstFrame frame;
            frame.canvas = QSize(qFromLittleEndian<quint16>(b + 6), qFromLittleEndian<quint16>(b + 8));
            frame.area = QRect(qFromLittleEndian<quint16>(b + at), qFromLittleEndian<quint16>(b + at + 2),
                               qFromLittleEndian<quint16>(b + at + 4), qFromLittleEndian<quint16>(b + at + 6));
            frame.restoresUnder = restores;
            return frame;
        }
        if (block != 0x21 || at >= size)
            return std::nullopt;
        const uchar label = b[at++];
        bool first = true;
        while (at < size) {
            const qint64 length = b[at++];
            if (length == 0)
                break;
            if (first && label == 0xF9 && at < size)
                restores = ((b[at] >> 2) & 7) == 3;
            first = false;
            at += length;
        }
    }
    return std::nullopt;
}

std::optional<TiffDirectory> ReadTiffDirectory(QIODevice& file)
{
    const qint64 start = file.pos();
    const auto restore = qScopeGuard([&] { file.seek(start); });
    if (!file.seek(0))
        return std::nullopt;
    const QByteArray head = file.read(8);
    if (head.size() < 8 || !(head.startsWith("II*\0") || head.startsWith("MM\0*")))
        return std::nullopt;
    const bool big = head[0] == 'M';
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    if (!file.seek(readUnsigned(h + 4, 4, big)))
        return std::nullopt;
    const QByteArray countBytes = file.read(2);
    if (countBytes.size() < 2)
        return std::nullopt;
    const int count = int(readUnsigned(reinterpret_cast<const uchar*>(countBytes.constData()), 2, big));
    const QByteArray entries = file.read(qint64(std::min(count, 4096)) * 12);
    TiffDirectory directory;
    for (qsizetype at = 0; at + 12 <= entries.size(); at += 12) {
        const auto* e = reinterpret_cast<const uchar*>(entries.constData()) + at;
        const quint32 tag = readUnsigned(e, 2, big);
        const quint32 type = readUnsigned(e + 2, 2, big);
        const quint32 valueCount = readUnsigned(e + 4, 4, big);
        // The first value only (every sample alike, as Qt's reader needs them):
        // a SHORT or LONG within the entry, or SHORTs elsewhere in the file.
        quint32 value = type == 3 ? readUnsigned(e + 8, 2, big) : readUnsigned(e + 8, 4, big);
        if (type == 3 && valueCount > 2 && file.seek(readUnsigned(e + 8, 4, big))) {
            const QByteArray v = file.read(2);
            if (v.size() == 2)
                value = readUnsigned(reinterpret_cast<const uchar*>(v.constData()), 2, big);
        }
        switch (tag) {
        case 256:
            directory.width = value;
            break;
        case 257:
            directory.height = value;
            break;
        case 258:
            directory.bitsPerSample = value;
            break;
        case 262:
            directory.photometric = value;
            break;
        case 277:
            directory.samplesPerPixel = value;
            break;
        case 332:
            directory.inkSet = value;
            break;
        case 278:
            directory.rowsPerStrip = value;
            break;
        case 322:
            directory.tileWidth = value;
            break;
        case 323:
            directory.tileLength = value;
            break;
        case 339:
            directory.sampleFormat = value;
            break;
        default:
            break;
        }
    }
    return directory;
}

qint64 TiffDirectory::DecodedStripBytes() const
{
    const double rows = tileWidth && tileLength ? double(tileLength) : double(std::min(rowsPerStrip, height));
    const double columns = tileWidth && tileLength ? double(tileWidth) : double(width);
    const double bytes = std::ceil(columns * samplesPerPixel * bitsPerSample / 8.0) * rows;
    return bytes > 9.0e18 ? std::numeric_limits<qint64>::max() : qint64(bytes);
}

std::optional<String> UnreadTiffSamples(QIODevice& file)
{
    const std::optional<TiffDirectory> d = ReadTiffDirectory(file);
    if (!d)
        return std::nullopt;
    const bool floatRgb =
        d->sampleFormat == 3 && (d->bitsPerSample == 32 || d->bitsPerSample == 16) && d->samplesPerPixel >= 3;
    if (floatRgb || (d->bitsPerSample <= 16 && (d->sampleFormat == 1 || d->sampleFormat == 4)))
        return std::nullopt;
    static const char* const kinds[] = {"",        "unsigned integer", "signed integer",        "floating-point",
                                        "untyped", "complex integer",  "complex floating-point"};
    const String kind = d->sampleFormat < 7 ? QString::fromLatin1(kinds[d->sampleFormat]) : QStringLiteral("unknown");
    return QStringLiteral("%1-bit %2 samples, %3 a pixel").arg(d->bitsPerSample).arg(kind).arg(d->samplesPerPixel);
}

String RasterRefusalReason(const String& fileName, QIODevice& file, const QByteArray& format,
                           const QImageReader& reader)
{
    // Other failures (an unsupported variant, a device error) Qt names itself.
    if (reader.error() != QImageReader::InvalidDataError && reader.error() != QImageReader::UnknownError)
        return reader.errorString();

    file.seek(0);
    const QByteArray head = file.read(4096);
    if (head.isEmpty())
        return QStringLiteral("the file is empty");
    const QSize declared = DeclaredPictureSize(format, head);
    if (!declared.isEmpty()) // a size of 0 is the reader's to refuse
        CheckPictureSize(fileName, declared.width(), declared.height());

    if (format == "tif" || format == "tiff") {
        if (const std::optional<String> samples = UnreadTiffSamples(file))
            return QStringLiteral("it is a TIFF picture of %1, a kind Prism does not read").arg(*samples);
    }
    file.seek(0);
    QImageReader probe(&file, format);
    probe.setAutoDetectImageFormat(false);
    if (!probe.canRead()) {
        file.seek(0);
        const QByteArray looksLike = QImageReader::imageFormat(&file);
        String reason = QStringLiteral("the file does not hold %1 picture").arg(withArticle(formatName(format)));
        if (!looksLike.isEmpty() && looksLike != format)
            reason += QStringLiteral(" (it looks like %1 file)").arg(withArticle(formatName(looksLike)));
        return reason;
    }
    return QStringLiteral("its %1 picture data is damaged or cut short").arg(formatName(format));
}
