// SPDX-License-Identifier: MIT
#include "platform/graphics/file_writing.h"

#include "platform/graphics/file_system.h"

#include <QRandomGenerator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// The kernel's own bound on links followed in one name.
constexpr int kMaxLinksFollowed = 40;

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

String displayed(const QByteArray& path)
{
    return FileNameFromBytes(path);
}

// The file the name leads to through its final symbolic links, or an empty
// array with errno set (ELOOP for a loop).
QByteArray followLinks(const QByteArray& path)
{
    QByteArray current = path;
    for (int followed = 0; followed <= kMaxLinksFollowed; ++followed) {
        struct stat entry {};
        if (lstat(current.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode))
            return current;
        char link[PATH_MAX];
        const ssize_t length = readlink(current.constData(), link, sizeof link);
        if (length < 0)
            return {};
        const QByteArray named(link, length);
        current = named.startsWith('/') ? named : folderOf(current) + '/' + named;
    }
    errno = ELOOP;
    return {};
}

bool folderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

const FileSystemCalls& SystemFileCalls()
{
    static const FileSystemCalls calls{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int descriptor, const void* bytes, size_t count, off_t at) { return ::pwrite(descriptor, bytes, count, at); },
        [](int descriptor, off_t length) { return ::ftruncate(descriptor, length); },
        [](int descriptor) { return ::fsync(descriptor); },
        [](int descriptor) { return ::close(descriptor); },
        [](const char* from, const char* to) { return ::rename(from, to); },
        [](const char* path) { return ::unlink(path); },
    };
    return calls;
}

// A new file beside `target`, created only by us; its descriptor, or -1 with errno.
int FileWriteSet::createTemporary(const QByteArray& target, QByteArray& temporary) const
{
    const QByteArray folder = folderOf(target);
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "/." + base + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        const int descriptor =
            calls_.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

// Writes all of `content` from the file's start and cuts the file to its
// length, then synchronises and closes the file: delayed failures (a full disk on a network file system, an I/O
// error) show here, not after the file is taken for written. 0, or the errno
// of the first failure; the descriptor is closed either way.
int FileWriteSet::writeAndFinish(int descriptor, const QByteArray& content) const
{
    const int written = WriteAll(content.constData(), content.size(), [&](const char* from, size_t count, qsizetype at) {
        return calls_.pwrite(descriptor, from, count, at);
    });
    const int truncated = written || calls_.ftruncate(descriptor, content.size()) == 0 ? 0 : errno;
    const int synced = written || truncated || calls_.fsync(descriptor) == 0 ? 0 : errno;
    const int closed = calls_.close(descriptor) == 0 ? 0 : errno;
    return written ? written : truncated ? truncated : synced ? synced : closed;
}

// After renames: the folders' new entries reach the disk too. The files are
// whole in their places by then, so a folder that cannot be synchronised (a
// file system that does not do it for folders) takes nothing back.
void FileWriteSet::syncFolders(const std::vector<QByteArray>& folders) const
{
    for (const QByteArray& folder : folders) {
        const int descriptor = calls_.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (descriptor < 0)
            continue;
        calls_.fsync(descriptor);
        calls_.close(descriptor);
    }
}

EFileWrite::EFileWrite(const String& fileName, const String& reason)
    : Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(fileName, reason)), FileName(fileName), Reason(reason)
{
}

void WriteFileSafely(const String& fileName, const QByteArray& content, const FileSystemCalls& calls)
{
    FileWriteSet file(calls);
    file.Add(fileName, content);
    file.Commit();
}

FileWriteSet::~FileWriteSet()
{
    for (const Pending& file : pending_) {
        if (!file.temporary.isEmpty())
            calls_.unlink(file.temporary.constData());
    }
}

void FileWriteSet::Add(const String& fileName, const QByteArray& content)
{
    const auto fail = [&fileName](const String& reason) { throw EFileWrite(fileName, reason); };

    Pending file{fileName, followLinks(FileNameBytes(fileName)), {}, {}, {}};
    if (file.target.isEmpty())
        fail(SystemReason(errno));
    struct stat existing {};
    const bool exists = stat(file.target.constData(), &existing) == 0;
    if (!exists && errno != ENOENT)
        fail(SystemReason(errno));
    // Renaming over a device or a pipe would replace it, not write to it.
    if (exists && !S_ISREG(existing.st_mode))
        fail(QStringLiteral("it is not a regular file"));
    // A file the user made read-only stays as it is, even in a writable folder.
    if (exists && faccessat(AT_FDCWD, file.target.constData(), W_OK, AT_EACCESS) != 0)
        fail(QStringLiteral("the file is not writable (%1)").arg(SystemReason(errno)));

    if (exists && existing.st_nlink > 1) {
        file.inPlaceBecause = QStringLiteral("it has %1 names (hard links) that a replacement would part")
                                  .arg(existing.st_nlink);
    } else if (exists && existing.st_uid != geteuid()) {
        file.inPlaceBecause = QStringLiteral("it belongs to another user");
    } else {
        const int descriptor = createTemporary(file.target, file.temporary);
        if (descriptor < 0) {
            const int error = errno;
            file.temporary.clear();
            if (!folderRefuses(error))
                fail(SystemReason(error));
            if (!exists) {
                fail(QStringLiteral("the folder \"%1\" cannot be written (%2)")
                         .arg(displayed(folderOf(file.target)), SystemReason(error)));
            }
            file.inPlaceBecause = QStringLiteral("its folder cannot be written (%1)").arg(SystemReason(error));
        } else {
            if (exists) {
                // The replacement keeps the earlier file's group where the user
                // may give it (else its own), then the earlier permissions.
                if (fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                    // Not the user's group to give: the replacement keeps its own.
                }
                fchmod(descriptor, existing.st_mode & 07777);
            }
            if (const int error = writeAndFinish(descriptor, content)) {
                calls_.unlink(file.temporary.constData());
                fail(SystemReason(error));
            }
        }
    }
    if (file.temporary.isEmpty())
        file.content = content;
    pending_.push_back(std::move(file));
}

void FileWriteSet::writeInPlace(const Pending& file)
{
    const int descriptor = calls_.open(file.target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (descriptor < 0) {
        throw EFileWrite(file.fileName, QStringLiteral("the file is not writable (%1), and %2")
                                            .arg(SystemReason(errno), file.inPlaceBecause));
    }
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        calls_.close(descriptor);
        throw EFileWrite(file.fileName, QStringLiteral("it is not a regular file"));
    }
    // Overwritten first and cut to its new length after, so that the file
    // never holds less than it must while it is written.
    if (const int error = writeAndFinish(descriptor, file.content)) {
        throw EFileWrite(file.fileName,
                         QStringLiteral("%1; the file was being written in place, since %2, and may now be incomplete")
                             .arg(SystemReason(error), file.inPlaceBecause));
    }
}

void FileWriteSet::Commit()
{
    // Writes in place can fail halfway; renames next to never do. So the
    // renames wait until every in-place write is done.
    for (Pending& file : pending_) {
        if (file.temporary.isEmpty()) {
            writeInPlace(file);
            file.content.clear();
        }
    }
    std::vector<QByteArray> renamedIn;
    for (Pending& file : pending_) {
        if (file.temporary.isEmpty())
            continue;
        if (calls_.rename(file.temporary.constData(), file.target.constData()) != 0) {
            const int error = errno;
            syncFolders(renamedIn);
            throw EFileWrite(file.fileName, SystemReason(error));
        }
        file.temporary.clear();
        const QByteArray folder = folderOf(file.target);
        if (std::find(renamedIn.begin(), renamedIn.end(), folder) == renamedIn.end())
            renamedIn.push_back(folder);
    }
    pending_.clear();
    syncFolders(renamedIn);
}
