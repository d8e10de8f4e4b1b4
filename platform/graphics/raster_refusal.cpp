// SPDX-License-Identifier: MIT
#include "platform/graphics/raster_refusal.h"

#include "platform/graphics/picture_limits.h"

#include <QRegularExpression>
#include <QtEndian>
#include <climits>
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
    const bool an = !upper.isEmpty() &&
                    (vowel(upper[0]) || (QStringLiteral("FHLMNRSX").contains(upper[0]) &&
                                         (upper.size() == 1 || !vowel(upper[1]))));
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
