// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_limits.h"

#include "platform/graphics/file_system.h"

#include <QLocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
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
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": the file is larger than %2 bytes.")
                                  .arg(fileName, QLocale(QLocale::English, QLocale::UnitedStates).toString(kMaxPictureFileBytes)));
    // Read to its end, whatever size the system reported: files of /proc and
    // /sys report one size and hold another. Read with the system's calls, whose
    // failures carry a reason.
    const int descriptor = file->handle();
    QByteArray bytes;
    const auto readUpTo = [&](qint64 wanted) {
        while (bytes.size() < wanted) {
            const qsizetype start = bytes.size();
            bytes.resize(std::min<qint64>(wanted, std::max<qint64>({start + 65536, start * 2, size + 1})));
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
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": the file is larger than %2 bytes.")
                                  .arg(fileName, QLocale(QLocale::English, QLocale::UnitedStates).toString(kMaxPictureFileBytes)));
    return bytes;
}
