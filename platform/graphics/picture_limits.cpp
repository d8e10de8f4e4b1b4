// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_limits.h"

#include "platform/graphics/file_system.h"

#include <QLocale>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// One reader, or one variant of its files, and what it holds at the peak of a
// decode beside the rows it works through. The first row that matches a
// header is its row.
struct DecodeMemoryRow {
    const char* format;  // the reader's extension; null: every reader not named above it
    const char* variant; // which of its files (documentation: the figures were measured on these)
    bool (*matches)(const DecodeHeader&);
    int pictures;   // whole pictures (an animation's: canvases) of the reader's format held at once
    bool wholeFile; // whether the file is held in memory whole while it is decoded
    // The rows beside the picture, for each column: Qt's readers' line buffers
    // and the level count's bands, converted a band of rows at a time on up to
    // 16 threads, 4096 bytes a column at most.
    qint64 rowBytesPerColumn = 4096;
};

bool any(const DecodeHeader&)
{
    return true;
}
bool animated(const DecodeHeader& header)
{
    return header.frames > 1;
}

// Measured with /usr/bin/time -v on pictures of 4096², 8192² and 16384² pixels
// of each variant, with "load F stats" (the level count of the whole picture).
constexpr DecodeMemoryRow kDecodeMemory[] = {
    // libjpeg decodes the rows into the picture itself; a picture of several
    // scans keeps its coefficients whole meanwhile (DecodeHeader::coefficientBytes).
    // Its rows, and the count of a picture it gives in a layout counted as it
    // is, take next to nothing: 16.4 to 16.7 MiB beside the picture, its
    // coefficients and the file at 16384² (one scan and several, files of 48
    // to 265 MiB), about what the process takes for a picture of 64².
    {"jpg", "every kind: greyscale, colour, CMYK; one scan or several", any, 1, true, 1152},
    // Prism's own readers: the file and the zeroed picture they fill.
    {"tga", "every image type", any, 1, true},
    {"pnm", "grey and pix maps of a maxval other than 255 (Prism's own reader)", any, 1, true},
    // Qt's readers that fill the picture allocated for them in place.
    {"png", "8 and 16 bits a sample, every colour type, interlaced or not", any, 1, false},
    // Samples Qt keeps (grey, 16-bit, float) are read a row at a time; the
    // others (CMYK, YCbCr, 8-bit RGB) through libtiff's RGBA interface, which
    // holds a strip or tile decoded whole (DecodeHeader::stripBytes): a file
    // of one strip holds the whole picture twice. Prism's own reader of
    // 16-bit CMYK reads a row or a tile (stripBytes) at a time into 16-bit
    // RGB, the file mapped: 2,130 MiB at the peak for 16384² in one strip,
    // estimated 2,116.
    {"tif",
     "8, 16 and 32-bit float samples, RGB, CMYK, grey, palette; strips and tiles (one strip "
     "of the file at a time, at most the file); 16-bit CMYK (Prism's own reader)",
     any, 1, true},
    {"bmp", "every depth, RLE or not", any, 1, false},
    {"ppm", "maxval 255 (Qt's reader)", any, 1, false},
    // An animation: the canvas Qt composes on, the frame decoded, and the
    // picture given out, each of the canvas's size at most.
    {"webp", "animation", animated, 3, true},
    {"webp", "still, lossy or lossless", any, 1, true},
    // Qt's reader draws the first frame on the canvas it gives out, and keeps
    // the canvas under the frame aside where the frame is to be undone
    // (DecodeHeader::asideBytes).
    {"gif", "still or animated, canvases larger than the frame, frames undone or not", any, 1, false},
    // The others (ICO, XPM, XBM, WBMP, ICNS...) make their own picture beside
    // the one allocated for them.
    {nullptr, "every other of Qt's readers", any, 2, false},
};

QByteArray tableFormat(const QByteArray& format)
{
    if (format == "jpeg")
        return "jpg";
    if (format == "tiff")
        return "tif";
    return format;
}

} // namespace

qint64 DecodeMemoryNeed(const DecodeHeader& header)
{
    if (header.size.isEmpty())
        return 0;
    const QByteArray format = tableFormat(header.format);
    const DecodeMemoryRow* row = nullptr;
    for (const DecodeMemoryRow& candidate : kDecodeMemory) {
        if ((!candidate.format || format == candidate.format) && candidate.matches(header)) {
            row = &candidate;
            break;
        }
    }
    const qint64 width = header.size.width();
    const qint64 height = header.size.height();
    const qint64 bits =
        header.pixels == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(header.pixels).bitsPerPixel();
    const qint64 bytesPerLine = (width * bits + 31) / 32 * 4;
    // At most 2^31 x 2^31 pixels of 128 bits for a header that passed no limit
    // yet: in doubles, which do not wrap, then bounded.
    const double need = double(bytesPerLine) * double(height) * row->pictures + double(header.coefficientBytes) +
                        double(header.stripBytes) + double(header.asideBytes) + (row->wholeFile ? double(header.fileBytes) : 0.0) +
                        double(width) * double(row->rowBytesPerColumn);
    return need >= 9.0e18 ? std::numeric_limits<qint64>::max() : qint64(need);
}

String MemorySizeText(qint64 bytes)
{
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    if (bytes < (1 << 20))
        return QStringLiteral("%1 KiB").arg(c.toString((bytes + 1023) >> 10));
    return QStringLiteral("%1 MiB").arg(c.toString((bytes + (1 << 20) - 1) >> 20));
}

void CheckDecodeMemory(const String& fileName, qint64 need, qint64 limit)
{
    if (limit <= 0 || need <= limit)
        return;
    throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": decoding the picture needs about %2 of memory, "
                                         "more than the %3 a picture may take.")
                              .arg(fileName, MemorySizeText(need), MemorySizeText(limit)));
}

void CheckPictureSize(const String& fileName, qint64 width, qint64 height)
{
    if (width > 0 && height > 0 && width <= kMaxPicturePixels / height)
        return;
    const QLocale c(QLocale::English, QLocale::UnitedStates); // digits grouped the same everywhere
    throw EInvalidGraphic(
        QStringLiteral("Cannot load \"%1\": the picture is %2 x %3 pixels, larger than the %4 pixels Prism opens.")
            .arg(fileName, c.toString(width), c.toString(height), c.toString(kMaxPicturePixels)));
}

std::unique_ptr<QFile> OpenPictureFile(const String& fileName)
{
    const auto refuse = [&fileName](const String& reason) {
        return EInvalidGraphic(QStringLiteral("Cannot open \"%1\": %2.").arg(VisibleName(fileName), reason));
    };
    // Opened by its bytes, so that a name that is not UTF-8 opens its file and
    // each refusal gives the system's own reason.
    const QByteArray path = FileNameBytes(fileName);
    struct stat entry {};
    if (stat(path.constData(), &entry) != 0)
        throw refuse(errno == ENOENT ? QStringLiteral("the file does not exist") : SystemReason(errno));
    if (S_ISDIR(entry.st_mode))
        throw refuse(QStringLiteral("it is a folder, not a picture file"));
    if (!S_ISREG(entry.st_mode))
        throw refuse(QStringLiteral("it is not a regular file"));
    // Not blocking, and checked again once open, in case a pipe took the
    // file's place meanwhile.
    const int descriptor = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        throw refuse(SystemReason(errno));
    if (fstat(descriptor, &entry) != 0 || !S_ISREG(entry.st_mode)) {
        close(descriptor);
        throw refuse(QStringLiteral("it is not a regular file"));
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(descriptor);
        throw refuse(file->errorString());
    }
    return file;
}

bool FileStamp::operator==(const FileStamp& other) const
{
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
           same(changed, other.changed);
}

std::optional<FileStamp> StampOfOpenFile(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

FileStamp StampOfPictureFile(const String& fileName)
{
    const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    const std::optional<FileStamp> stamp = StampOfOpenFile(file->handle());
    if (!stamp)
        throw EInvalidGraphic(QStringLiteral("Cannot open \"%1\": %2.").arg(fileName, SystemReason(errno)));
    return *stamp;
}

namespace {

// A photo's file read into fresh memory costs a fault for every 4 KiB page it
// fills, some 2,000 of them for a camera's JPEG; where the system grants them
// on request, its whole 2 MiB pages are faulted in at a time instead.
void AskForHugePages(char* begin, qsizetype bytes)
{
    constexpr quintptr kHuge = quintptr(2) << 20;
    const quintptr first = (reinterpret_cast<quintptr>(begin) + kHuge - 1) & ~(kHuge - 1);
    const quintptr end = (reinterpret_cast<quintptr>(begin) + quintptr(bytes)) & ~(kHuge - 1);
    if (end > first)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace

QByteArray ReadPictureFile(const String& fileName, const QByteArray& expectedStart, FileStamp* stamp)
{
    std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    if (stamp) {
        const std::optional<FileStamp> opened = StampOfOpenFile(file->handle());
        if (!opened)
            throw EInvalidGraphic(QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, SystemReason(errno)));
        *stamp = *opened;
    }
    const qint64 size = file->size();
    if (size > kMaxPictureFileBytes)
        throw EInvalidGraphic(
            QStringLiteral("Cannot load \"%1\": the file is larger than %2 bytes.")
                .arg(fileName, QLocale(QLocale::English, QLocale::UnitedStates).toString(kMaxPictureFileBytes)));
    // Read to its end, whatever size the system reported: files of /proc and
    // /sys report one size and hold another. Read with the system's calls, whose
    // failures carry a reason.
    const int descriptor = file->handle();
    QByteArray bytes;
    const auto readUpTo = [&](qint64 wanted) {
        while (bytes.size() < wanted) {
            const qsizetype start = bytes.size();
            // Room for the size reported and one byte more, which tells its
            // end with no second buffer; past it, twice as much at a time.
            const qint64 room = start <= size ? size + 1 : std::max<qint64>(start + 65536, start * 2);
            bytes.resize(std::min<qint64>(wanted, room));
            AskForHugePages(bytes.data() + start, bytes.size() - start);
            const ssize_t count = read(descriptor, bytes.data() + start, static_cast<size_t>(bytes.size() - start));
            if (count < 0 && errno == EINTR) {
                bytes.resize(start);
                continue;
            }
            if (count < 0) {
                const int error = errno;
                throw EInvalidGraphic(QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, SystemReason(error)));
            }
            bytes.resize(start + count);
            if (count == 0)
                return;
        }
    };
    if (!expectedStart.isEmpty()) {
        readUpTo(expectedStart.size());
        if (!bytes.startsWith(expectedStart))
            return bytes;
    }
    readUpTo(kMaxPictureFileBytes + 1);
    if (bytes.size() > kMaxPictureFileBytes)
        throw EInvalidGraphic(
            QStringLiteral("Cannot load \"%1\": the file is larger than %2 bytes.")
                .arg(fileName, QLocale(QLocale::English, QLocale::UnitedStates).toString(kMaxPictureFileBytes)));
    return bytes;
}
