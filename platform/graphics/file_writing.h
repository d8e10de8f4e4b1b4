// SPDX-License-Identifier: MIT
#pragma once
// The one way Prism writes a file. The content is ready in memory before the
// file is touched, every write and the close are checked, and a failure says
// the system's reason ("No space left on device").
//
// The file is found once (WriteTarget): a symbolic link is followed then, the
// folder that holds the file it names is opened, and what that folder holds
// under the file's name is noted. From then on every call goes through that
// folder and follows no link, so that a name swapped for a link, or a folder
// swapped for another, after the check cannot turn the write onto another file.
//
// A new file, or a file that only this user owns under this one name, is
// written to an unnamed file in its folder (O_TMPFILE; where the file system
// has none, a hidden temporary file beside it) and put in its place once whole:
// a failure, even the process being killed, leaves no partial or temporary
// file and the earlier file intact. Temporary files that a killed writer left
// are removed by the next write of the same name. A file that has other names
// (hard links) or belongs to another user is written in place instead, since a
// replacement would part the names or give the file to this user; so is a
// writable file in a folder that refuses new files. Such a file is written only
// when it is still the file that was checked, through the one descriptor
// opened for it, and only once the space for its new length is reserved, so
// that a full disk leaves it as it was. Where the file system cannot reserve
// space, a failure halfway may leave the file cut off, and the message says so.
// A target that is not a regular file is refused, and so is one that the system
// does not let this user write (root may write any, as the system lets it).
// A replacement is synchronised before it takes the name, and its folder after,
// so that a crash leaves the earlier file or the whole new one.

#include "platform/graphics/exceptions.h"

#include <QImage>
#include <sys/stat.h>
#include <sys/types.h>
#include <cerrno>
#include <functional>
#include <vector>

// Hands all of `size` bytes to `write`, which writes some of them as ::write
// does: write(from, count, at) gives how many it wrote, or -1 with errno, where
// `at` is how many were written before. An interrupted call is made again. 0
// when all were written, else the errno of the first failure (EIO for a call
// that wrote nothing). For files, pipes and sockets alike (::pwrite, ::write,
// ::send), so that the program needs no loop of its own for any of them.
template <typename Write> int WriteAll(const char* bytes, qsizetype size, Write&& write)
{
    for (qsizetype written = 0; written < size;) {
        const ssize_t count = write(bytes + written, static_cast<size_t>(size - written), written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (count == 0)
            return EIO;
        written += count;
    }
    return 0;
}

// The system calls that change files, which file writing makes through this
// table: each takes and gives what the call of its name does (-1 with errno on
// failure). SystemFileCalls gives the system's own; a test gives its own to
// count the calls, make one fail, or change the files between two of them.
struct FileSystemCalls {
    std::function<int(int folder, const char* name, int flags, mode_t mode)> openat;
    std::function<int(int descriptor, int mode, off_t at, off_t length)> fallocate;
    std::function<ssize_t(int descriptor, const void* bytes, size_t count, off_t at)> pwrite;
    std::function<int(int descriptor, off_t length)> ftruncate;
    std::function<int(int descriptor)> fsync;
    std::function<int(int descriptor)> close;
    std::function<int(int fromFolder, const char* from, int toFolder, const char* to, int flags)> linkat;
    std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> renameat;
    std::function<int(int folder, const char* name, int flags)> unlinkat;
};
const FileSystemCalls& SystemFileCalls();

// A file that could not be written. Message is "Cannot write "<name>": <reason>.";
// Reason alone is for callers that word the failure their own way.
class EFileWrite : public Exception {
public:
    EFileWrite(const String& fileName, const String& reason);
    String FileName;
    String Reason;
};

// A file about to be written, found as above: the name's final symbolic links
// followed once, its folder opened, and the file it names noted (or its
// absence). Made when the user is asked whether to replace the file, so that
// the file written is the one asked about. Raises EFileWrite when the name
// leads nowhere it could be written (a loop of links, a missing folder).
class WriteTarget {
public:
    explicit WriteTarget(const String& fileName);
    WriteTarget(WriteTarget&& other) noexcept;
    WriteTarget& operator=(WriteTarget&& other) noexcept;
    WriteTarget(const WriteTarget&) = delete;
    WriteTarget& operator=(const WriteTarget&) = delete;
    ~WriteTarget();

    const String& FileName() const { return fileName_; }

private:
    friend class FileWriteSet;
    String fileName_;
    QByteArray folderPath_; // for messages
    QByteArray name_;       // of the file in its folder
    int folder_ = -1;
    bool exists_ = false;
    struct stat found_ {};
};

// The image as a PNG file's bytes, to be written as `fileName`; raises
// Exception naming the file when it cannot be encoded.
QByteArray EncodePng(const QImage& image, const String& fileName);

// Makes `content` the whole content of the file, as above. Raises EFileWrite.
void WriteFileSafely(const String& fileName, const QByteArray& content,
                     const FileSystemCalls& calls = SystemFileCalls());
void WriteFileSafely(WriteTarget target, const QByteArray& content, const FileSystemCalls& calls = SystemFileCalls());

// Files written together, all or nothing where it can be: Add writes each to
// its temporary file or, for one written in place, opens it and reserves its
// space (raising EFileWrite, after which nothing of the set is written);
// Commit then writes the in-place ones and puts the others in their places.
// Whatever was not committed is removed with the set.
class FileWriteSet {
public:
    explicit FileWriteSet(const FileSystemCalls& calls = SystemFileCalls()) : calls_(calls) {}
    FileWriteSet(const FileWriteSet&) = delete;
    FileWriteSet& operator=(const FileWriteSet&) = delete;
    ~FileWriteSet();

    void Add(const String& fileName, const QByteArray& content);
    void Add(WriteTarget target, const QByteArray& content);
    void Commit();

private:
    struct Pending {
        explicit Pending(WriteTarget found) : target(std::move(found)) {}
        WriteTarget target;
        int descriptor = -1;  // the unnamed or temporary file, or the file written in place
        QByteArray temporary; // the temporary file's name; empty when it has none
        bool inPlace = false;
        QByteArray content; // kept for a file written in place
        String inPlaceBecause;
        bool reserved = false; // its space was reserved before it was written in place
    };
    void writeInPlace(Pending& file);
    void putInPlace(Pending& file);
    int createTemporary(const WriteTarget& target, QByteArray& temporary) const;
    int nameTemporary(const Pending& file, QByteArray& temporary) const;
    int reserve(int descriptor, qsizetype length) const;
    int writeAndSync(int descriptor, const QByteArray& content) const;
    void closeFile(Pending& file) const;
    void clearStaleTemporaries(const WriteTarget& target) const;

    FileSystemCalls calls_;
    std::vector<Pending> pending_;
};
