// SPDX-License-Identifier: MIT
#include "platform/graphics/file_writing.h"

#include "platform/graphics/file_system.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace {

// The kernel's own bound on links followed in one name.
constexpr int kMaxLinksFollowed = 40;
// What a temporary name adds to the name it is for: "." before, then "." with
// up to 7 base-36 digits, and ".part".
constexpr int kTemporaryNameExtra = 1 + 1 + 7 + 5;
// A temporary name takes the first free of these, so that the next write of
// the name can look for those a killed writer left by name, without listing
// the folder; writers beyond them take random names.
constexpr int kTemporaryNameSlots = 36;

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

String displayed(const QByteArray& path)
{
    return FileNameFromBytes(path);
}

bool folderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Errors that say the file system has no such call or flag, not that it failed.
bool notSupported(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS;
}

// A folder for the *at calls, opened for listing and synchronising where the
// user may read it, else only as a place: a folder the user may search but
// not read still holds files the user may write.
int openFolder(const QByteArray& path)
{
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 || errno != EACCES)
        return folder;
    return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The start of `name` that the temporary names for it keep, so that they fit
// the folder's longest name however long `name` is: cut short where needed,
// before a whole UTF-8 sequence, and made unique by the random part.
QByteArray temporaryStem(int folder, const QByteArray& name)
{
    long longest = fpathconf(folder, _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    qsizetype kept = std::min<qsizetype>(name.size(), std::max<long>(longest - kTemporaryNameExtra, 1));
    while (kept > 1 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return '.' + name.left(kept) + '.';
}

// The temporary name of slot `slot`: a digit of base 36, or beyond those a
// random number, still unique, as the file is made only where none is.
QByteArray temporaryName(const QByteArray& stem, int slot)
{
    const quint32 number = slot < kTemporaryNameSlots ? quint32(slot) : QRandomGenerator::global()->generate();
    return stem + QByteArray::number(number, 36) + ".part";
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

const FileSystemCalls& SystemFileCalls()
{
    static const FileSystemCalls calls{
        [](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); },
        [](int descriptor, int mode, off_t at, off_t length) { return ::fallocate(descriptor, mode, at, length); },
        [](int descriptor, const void* bytes, size_t count, off_t at) {
            return ::pwrite(descriptor, bytes, count, at);
        },
        [](int descriptor, off_t length) { return ::ftruncate(descriptor, length); },
        [](int descriptor) { return ::fsync(descriptor); },
        [](int descriptor) { return ::close(descriptor); },
        [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
            return ::linkat(fromFolder, from, toFolder, to, flags);
        },
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            return ::renameat(fromFolder, from, toFolder, to);
        },
        [](int folder, const char* name, int flags) { return ::unlinkat(folder, name, flags); },
    };
    return calls;
}

EFileWrite::EFileWrite(const String& fileName, const String& reason)
    : Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(fileName, reason)), FileName(fileName), Reason(reason)
{}

WriteTarget::WriteTarget(const String& fileName) : fileName_(fileName)
{
    const auto fail = [&fileName](const String& reason) { throw EFileWrite(fileName, reason); };
    QByteArray path = FileNameBytes(fileName);
    for (int followed = 0;; ++followed) {
        if (followed > kMaxLinksFollowed)
            fail(SystemReason(ELOOP));
        name_ = nameOf(path);
        if (name_.isEmpty() || name_ == "." || name_ == "..") {
            struct stat named {};
            if (stat(path.constData(), &named) == 0)
                fail(QStringLiteral("it is not a regular file"));
            fail(SystemReason(errno));
        }
        folderPath_ = folderOf(path);
        folder_ = openFolder(folderPath_);
        if (folder_ < 0)
            fail(SystemReason(errno));
        if (fstatat(folder_, name_.constData(), &found_, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                const int error = errno;
                ::close(folder_);
                folder_ = -1;
                fail(SystemReason(error));
            }
            exists_ = false;
            return;
        }
        if (!S_ISLNK(found_.st_mode)) {
            exists_ = true;
            return;
        }
        char link[PATH_MAX];
        const ssize_t length = readlinkat(folder_, name_.constData(), link, sizeof link);
        const int error = errno;
        ::close(folder_);
        folder_ = -1;
        if (length < 0)
            fail(SystemReason(error));
        const QByteArray named(link, length);
        path = named.startsWith('/') ? named : folderPath_ + '/' + named;
    }
}

WriteTarget::WriteTarget(WriteTarget&& other) noexcept
    : fileName_(std::move(other.fileName_)), folderPath_(std::move(other.folderPath_)), name_(std::move(other.name_)),
      folder_(std::exchange(other.folder_, -1)), exists_(other.exists_), found_(other.found_)
{}

WriteTarget& WriteTarget::operator=(WriteTarget&& other) noexcept
{
    if (this != &other) {
        if (folder_ >= 0)
            ::close(folder_);
        fileName_ = std::move(other.fileName_);
        folderPath_ = std::move(other.folderPath_);
        name_ = std::move(other.name_);
        folder_ = std::exchange(other.folder_, -1);
        exists_ = other.exists_;
        found_ = other.found_;
    }
    return *this;
}

WriteTarget::~WriteTarget()
{
    if (folder_ >= 0)
        ::close(folder_);
}

// A new file in the target's folder, only ours: unnamed where the file system
// makes such files, so that nothing of it is left should the process die;
// else under a hidden temporary name, locked for as long as it is ours, so
// that a later write can tell it from one a killed writer left. Its
// descriptor, or -1 with errno.
int FileWriteSet::createTemporary(const WriteTarget& target, QByteArray& temporary) const
{
    temporary.clear();
    // An unnamed file is given its name through its descriptor, which takes a
    // privilege, or through /proc, which a chroot may lack.
    if (geteuid() == 0 || access("/proc/self/fd", X_OK) == 0) {
        const int descriptor = calls_.openat(target.folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            flock(descriptor, LOCK_EX);
            return descriptor;
        }
        // Kernels and file systems without unnamed files say so in these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return -1;
    }
    int descriptor = -1;
    const QByteArray stem = temporaryStem(target.folder_, target.name_);
    for (int slot = 0; slot < kTemporaryNameSlots + 100; ++slot) {
        temporary = temporaryName(stem, slot);
        descriptor = calls_.openat(target.folder_, temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            flock(descriptor, LOCK_EX);
            return descriptor;
        }
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
    return -1;
}

// Reserves the first `length` bytes of the file, so that writing them later
// cannot find the disk full. 0, the errno of the failure, or -1 where the file
// system cannot reserve space.
int FileWriteSet::reserve(int descriptor, qsizetype length) const
{
    if (length == 0 || calls_.fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    // Some file systems reserve only by growing the file: its content is
    // written over the whole length next, so the zeros it grows by never stay.
    if (notSupported(errno) && calls_.fallocate(descriptor, 0, 0, length) == 0)
        return 0;
    return notSupported(errno) ? -1 : errno;
}

// Gives the unnamed file a temporary name in its folder, to be renamed over
// the target. 0, or the errno of the failure.
int FileWriteSet::nameTemporary(const Pending& file, QByteArray& temporary) const
{
    const WriteTarget& target = file.target;
    const QByteArray stem = temporaryStem(target.folder_, target.name_);
    for (int slot = 0; slot < kTemporaryNameSlots + 100; ++slot) {
        temporary = temporaryName(stem, slot);
        const int linked = [&] {
            if (calls_.linkat(file.descriptor, "", target.folder_, temporary.constData(), AT_EMPTY_PATH) == 0)
                return 0;
            // Linking a descriptor itself takes a privilege; its /proc name does not.
            if (errno != ENOENT && errno != EPERM)
                return errno;
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.descriptor);
            return calls_.linkat(AT_FDCWD, self.constData(), target.folder_, temporary.constData(),
                                 AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }();
        if (linked != EEXIST) {
            if (linked)
                temporary.clear();
            return linked;
        }
    }
    temporary.clear();
    return EEXIST;
}

// Temporary files for this target that a writer killed before it was done
// left behind: ours, of our naming, and locked by no one.
void FileWriteSet::clearStaleTemporaries(const WriteTarget& target) const
{
    const QByteArray stem = temporaryStem(target.folder_, target.name_);
    for (int slot = 0; slot < kTemporaryNameSlots; ++slot) {
        const QByteArray name = temporaryName(stem, slot);
        const int descriptor =
            ::openat(target.folder_, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat opened {
        }, named{};
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
            opened.st_uid == geteuid() && fstatat(target.folder_, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            calls_.unlinkat(target.folder_, name.constData(), 0);
        }
        ::close(descriptor);
    }
}

// Writes all of `content` from the file's start and cuts the file to its
// length, then synchronises the file: delayed failures (a full disk on a
// network file system, an I/O error) show here, not after the file is taken
// for written. 0, or the errno of the first failure.
int FileWriteSet::writeAndSync(int descriptor, const QByteArray& content) const
{
    const int written =
        WriteAll(content.constData(), content.size(), [&](const char* from, size_t count, qsizetype at) {
            return calls_.pwrite(descriptor, from, count, at);
        });
    const int truncated = written || calls_.ftruncate(descriptor, content.size()) == 0 ? 0 : errno;
    const int synced = written || truncated || calls_.fsync(descriptor) == 0 ? 0 : errno;
    return written ? written : truncated ? truncated : synced;
}

// Closes the file's descriptor and removes its temporary name, if it has one.
void FileWriteSet::closeFile(Pending& file) const
{
    if (file.descriptor >= 0)
        calls_.close(std::exchange(file.descriptor, -1));
    if (!file.temporary.isEmpty())
        calls_.unlinkat(file.target.folder_, std::exchange(file.temporary, {}).constData(), 0);
}

QByteArray EncodePng(const QImage& image, const String& fileName)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(fileName, writer.errorString()));
    return encoded;
}

void WriteFileSafely(const String& fileName, const QByteArray& content, const FileSystemCalls& calls)
{
    WriteFileSafely(WriteTarget(fileName), content, calls);
}

void WriteFileSafely(WriteTarget target, const QByteArray& content, const FileSystemCalls& calls)
{
    FileWriteSet file(calls);
    file.Add(std::move(target), content);
    file.Commit();
}

FileWriteSet::~FileWriteSet()
{
    for (Pending& file : pending_)
        closeFile(file);
}

void FileWriteSet::Add(const String& fileName, const QByteArray& content)
{
    Add(WriteTarget(fileName), content);
}

void FileWriteSet::Add(WriteTarget target, const QByteArray& content)
{
    const String fileName = target.fileName_;
    const auto fail = [&fileName](const String& reason) { throw EFileWrite(fileName, reason); };
    const bool exists = target.exists_;
    const struct stat existing = target.found_;

    // Renaming over a device or a pipe would replace it, not write to it.
    if (exists && !S_ISREG(existing.st_mode))
        fail(QStringLiteral("it is not a regular file"));
    clearStaleTemporaries(target);
    // The system's judgement of the file decides: a file this user may not
    // write stays as it is, even in a writable folder. Root may write any
    // file, read-only ones too, as cp and every other program may; the
    // question whether to replace it, or --force, is root's answer.
    if (exists && faccessat(target.folder_, target.name_.constData(), W_OK, AT_EACCESS) != 0)
        fail(QStringLiteral("the file is not writable (%1)").arg(SystemReason(errno)));

    Pending file(std::move(target));
    const WriteTarget& at = file.target;
    if (exists && existing.st_nlink > 1) {
        file.inPlaceBecause =
            QStringLiteral("it has %1 names (hard links) that a replacement would part").arg(existing.st_nlink);
    } else if (exists && existing.st_uid != geteuid()) {
        file.inPlaceBecause = QStringLiteral("it belongs to another user");
    } else {
        file.descriptor = createTemporary(at, file.temporary);
        if (file.descriptor < 0) {
            const int error = errno;
            if (!folderRefuses(error))
                fail(SystemReason(error));
            if (!exists) {
                fail(QStringLiteral("the folder \"%1\" cannot be written (%2)")
                         .arg(displayed(at.folderPath_), SystemReason(error)));
            }
            file.inPlaceBecause = QStringLiteral("its folder cannot be written (%1)").arg(SystemReason(error));
        } else {
            if (exists) {
                // The replacement keeps the earlier file's group where the user
                // may give it (else its own), then the earlier permissions.
                if (fchown(file.descriptor, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                    // Not the user's group to give: the replacement keeps its own.
                }
                fchmod(file.descriptor, existing.st_mode & 07777);
            }
            // Reserved first, so that a full disk fails before any byte is written.
            const int reserved = std::max(reserve(file.descriptor, content.size()), 0);
            if (const int error = reserved ? reserved : writeAndSync(file.descriptor, content)) {
                closeFile(file);
                fail(SystemReason(error));
            }
        }
    }
    if (!file.inPlaceBecause.isEmpty()) {
        file.inPlace = true;
        // Opened now, by the name in the folder that was checked, following no
        // link, and taken only if it is still the file that was checked: from
        // here on it is written through this descriptor alone.
        file.descriptor =
            calls_.openat(at.folder_, at.name_.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (file.descriptor < 0) {
            if (errno == ELOOP)
                fail(QStringLiteral("it was replaced by a symbolic link after it was checked"));
            fail(QStringLiteral("the file is not writable (%1), and %2").arg(SystemReason(errno), file.inPlaceBecause));
        }
        struct stat opened {};
        if (fstat(file.descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            closeFile(file);
            fail(QStringLiteral("it is not a regular file"));
        }
        if (!sameFile(opened, existing)) {
            closeFile(file);
            fail(QStringLiteral("it was replaced by another file after it was checked"));
        }
        // The space for the new length is reserved before the old content is
        // touched: a full disk then leaves the file as it was.
        const int reserved = reserve(file.descriptor, content.size());
        if (reserved > 0) {
            closeFile(file);
            fail(QStringLiteral("%1; the file would be written in place, since %2, and was left as it was")
                     .arg(SystemReason(reserved), file.inPlaceBecause));
        }
        file.reserved = reserved == 0;
        file.content = content;
    }
    pending_.push_back(std::move(file));
}

void FileWriteSet::writeInPlace(Pending& file)
{
    // Overwritten first and cut to its new length after, so that the file
    // never holds less than it must while it is written.
    int error = writeAndSync(file.descriptor, file.content);
    const int closed = calls_.close(std::exchange(file.descriptor, -1)) == 0 ? 0 : errno;
    if (!error)
        error = closed;
    if (error) {
        throw EFileWrite(
            file.target.fileName_,
            QStringLiteral("%1; the file was being written in place, since %2, and may now be incomplete%3")
                .arg(SystemReason(error), file.inPlaceBecause,
                     file.reserved ? QString() : QStringLiteral(" (its file system cannot reserve the space first)")));
    }
}

// Puts the whole, synchronised file in the target's place: a new name takes
// the unnamed file at once; otherwise it takes a temporary name that is then
// renamed over the target.
void FileWriteSet::putInPlace(Pending& file)
{
    const WriteTarget& target = file.target;
    const auto fail = [&](int error) {
        closeFile(file);
        throw EFileWrite(target.fileName_, SystemReason(error));
    };
    if (file.temporary.isEmpty()) {
        if (!target.exists_) {
            QByteArray self = "/proc/self/fd/" + QByteArray::number(file.descriptor);
            const bool linked =
                calls_.linkat(file.descriptor, "", target.folder_, target.name_.constData(), AT_EMPTY_PATH) == 0 ||
                ((errno == ENOENT || errno == EPERM) &&
                 calls_.linkat(AT_FDCWD, self.constData(), target.folder_, target.name_.constData(),
                               AT_SYMLINK_FOLLOW) == 0);
            if (linked) {
                if (calls_.close(std::exchange(file.descriptor, -1)) != 0) {
                    const int error = errno;
                    calls_.unlinkat(target.folder_, target.name_.constData(), 0);
                    fail(error);
                }
                return;
            }
            // Something took the name since it was checked: replaced, as it would have been.
            if (errno != EEXIST)
                fail(errno);
        }
        if (const int error = nameTemporary(file, file.temporary))
            fail(error);
    }
    if (calls_.close(std::exchange(file.descriptor, -1)) != 0)
        fail(errno);
    if (calls_.renameat(target.folder_, file.temporary.constData(), target.folder_, target.name_.constData()) != 0)
        fail(errno);
    file.temporary.clear();
}

void FileWriteSet::Commit()
{
    // Writes in place can fail halfway; renames next to never do. So the
    // renames wait until every in-place write is done.
    for (Pending& file : pending_) {
        if (file.inPlace)
            writeInPlace(file);
    }
    std::vector<std::pair<dev_t, ino_t>> synced;
    const auto syncFolders = [&] {
        // After the renames: the folders' new entries reach the disk too. The
        // files are whole in their places by then, so a folder that cannot be
        // synchronised (a file system that does not do it for folders) takes
        // nothing back.
        for (const Pending& file : pending_) {
            struct stat folder {};
            if (file.inPlace || !file.temporary.isEmpty() || file.descriptor >= 0 ||
                fstat(file.target.folder_, &folder) != 0)
                continue;
            const std::pair<dev_t, ino_t> id{folder.st_dev, folder.st_ino};
            if (std::find(synced.begin(), synced.end(), id) != synced.end())
                continue;
            synced.push_back(id);
            calls_.fsync(file.target.folder_);
        }
    };
    for (Pending& file : pending_) {
        if (file.inPlace)
            continue;
        try {
            putInPlace(file);
        } catch (...) {
            syncFolders();
            throw;
        }
    }
    syncFolders();
    pending_.clear();
}
