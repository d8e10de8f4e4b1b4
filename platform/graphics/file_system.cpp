// SPDX-License-Identifier: MIT
#include "platform/graphics/file_system.h"

#include <QFile>
#include <QUrl>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Converts file names between the system's bytes and String, and asks the system about the entries
// they name. FileNameFromBytes splits the bytes with Utf8SequenceLength and keeps each stray byte
// as a lone low surrogate, which FileNameBytes turns back into that byte. The calls to lstat, stat
// and mkdir take their names through FileNameBytes, so they reach names that are not UTF-8.
constexpr char16_t kFirstKeptByte = 0xDC80; // stands for byte 0x80; 0xDCFF for 0xFF

} // namespace

int Utf8SequenceLength(const char* text, qsizetype left)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    if (left <= 0)
        return 0;
    const unsigned char first = at[0];
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (first < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        value = first & 0x1F;
        smallest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        value = first & 0x0F;
        smallest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        value = first & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (at[i] & 0x3F);
    }
    // The bit patterns alone let wrong values through: E0 80 AF gives 0x2F, below the 0x800 that
    // three bytes must reach, and ED A0 80 gives the surrogate 0xD800. C3 A9 gives 0xE9 and
    // passes.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

String FileNameFromBytes(const QByteArray& bytes)
{
    String name;
    name.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = Utf8SequenceLength(bytes.constData() + i, bytes.size() - i);
        if (length == 0) {
            // The byte is at least 0x80 here, since ASCII has length 1: 0xE9 becomes U+DCE9. Only
            // this one byte is consumed, so a valid sequence right after it is still found.
            name.append(QChar(char16_t(kFirstKeptByte + (data[i] - 0x80))));
            ++i;
        } else {
            name.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        }
    }
    return name;
}

QByteArray FileNameBytes(const String& fileName)
{
    QByteArray bytes;
    bytes.reserve(fileName.size());
    qsizetype textStart = 0;
    const auto flushText = [&](qsizetype end) {
        if (end > textStart)
            bytes.append(fileName.mid(textStart, end - textStart).toUtf8());
    };
    for (qsizetype i = 0; i < fileName.size(); ++i) {
        const char16_t unit = fileName[i].unicode();
        // A low surrogate after a high one is half of a real character, not a kept byte: U+10080
        // is stored as D800 DC80 and must be encoded as a whole.
        const bool paired = i > 0 && fileName[i - 1].isHighSurrogate();
        if (unit >= kFirstKeptByte && unit <= 0xDCFF && !paired) {
            // The text before the stray byte goes out first, to keep the order; the next run
            // starts after it.
            flushText(i);
            bytes.append(char(0x80 + (unit - kFirstKeptByte)));
            textStart = i + 1;
        }
    }
    flushText(fileName.size());
    return bytes;
}

QString FileNameText(const String& fileName)
{
    return QFile::decodeName(FileNameBytes(fileName));
}

String FileNameFromQt(const QString& qtName)
{
    return qtName;
}

String FileNameFromUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and %E9 decodes to the
    // single byte 0xE9 without passing through text.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!url.host().isEmpty())
        bytes.prepend("//" + url.host().toUtf8());
    return FileNameFromBytes(bytes);
}

String VisibleName(const String& fileName)
{
    const auto hidden = [](QChar c) {
        if (c.isSurrogate()) // a kept stray byte, or half of a character beyond U+FFFF
            return false;
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        case QChar::Separator_Space:
            return c != QLatin1Char(' ');
        default:
            return false;
        }
    };
    if (std::none_of(fileName.begin(), fileName.end(), hidden))
        return fileName;
    String shown;
    for (const QChar c : fileName) {
        if (!hidden(c))
            shown += c;
        else if (c == QLatin1Char('\r'))
            shown += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            shown += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            shown += QLatin1String("\\t");
        else
            shown += (c.unicode() < 0x100 ? QLatin1String("\\x") : QLatin1String("\\u")) +
                     QString::number(c.unicode(), 16)
                         .toUpper()
                         .rightJustified(c.unicode() < 0x100 ? 2 : 4, QLatin1Char('0'));
    }
    return shown;
}

String SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

PathEntryKind kindOf(const struct stat& entry)
{
    // Only a result of lstat can match here, as stat has already followed the link.
    if (S_ISLNK(entry.st_mode))
        return PathEntryKind::SymbolicLink;
    if (S_ISREG(entry.st_mode))
        return PathEntryKind::File;
    if (S_ISDIR(entry.st_mode))
        return PathEntryKind::Folder;
    return PathEntryKind::Other;
}

} // namespace

PathEntryKind PathEntryKindOf(const String& fileName)
{
    struct stat entry {};
    if (lstat(FileNameBytes(fileName).constData(), &entry) != 0)
        return PathEntryKind::Missing;
    return kindOf(entry);
}

PathEntryKind TargetKindOf(const String& fileName)
{
    struct stat entry {};
    if (stat(FileNameBytes(fileName).constData(), &entry) != 0)
        return PathEntryKind::Missing;
    return kindOf(entry);
}

bool MakeFolder(const String& path, String& reason)
{
    // The process's umask narrows 0777. A path that already exists fails too, even if it is a
    // folder, and a missing parent is not made.
    if (mkdir(FileNameBytes(path).constData(), 0777) == 0)
        return true;
    reason = SystemReason(errno);
    return false;
}
