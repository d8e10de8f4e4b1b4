// SPDX-License-Identifier: MIT
#pragma once
// The one way Prism writes a file. The content is ready in memory before the
// file is touched, every write and the close are checked, and a failure says
// the system's reason ("No space left on device").
//
// A new file, or a file that only this user owns under this one name, is
// written to a temporary file beside it and renamed over it once whole: a
// failure leaves no partial or temporary file and the earlier file intact.
// A file that has other names (hard links) or belongs to another user is
// written in place instead, since a rename would part the names or give the
// file to this user; so is a writable file in a folder that refuses new files.
// Writing in place cannot be atomic: a failure then may leave the file cut off,
// and the message says so. A symbolic link is followed: the file it names is
// written and the link stays. A target that is not a regular file is refused.
// A replacement is synchronised before its rename, and its folder after it, so
// that a crash leaves the earlier file or the whole new one.

#include "platform/graphics/exceptions.h"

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
template <typename Write>
int WriteAll(const char* bytes, qsizetype size, Write&& write)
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
// count the calls or make one fail.
struct FileSystemCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int descriptor, const void* bytes, size_t count, off_t at)> pwrite;
    std::function<int(int descriptor, off_t length)> ftruncate;
    std::function<int(int descriptor)> fsync;
    std::function<int(int descriptor)> close;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path)> unlink;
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

// Makes `content` the whole content of the file, as above. Raises EFileWrite.
void WriteFileSafely(const String& fileName, const QByteArray& content,
                     const FileSystemCalls& calls = SystemFileCalls());

// Files written together, all or nothing where it can be: Add writes each to
// its temporary file (raising EFileWrite, after which nothing of the set is
// written), Commit then writes the in-place ones and renames the others over
// their targets. Whatever was not committed is removed with the set.
class FileWriteSet {
public:
    explicit FileWriteSet(const FileSystemCalls& calls = SystemFileCalls()) : calls_(calls) {}
    FileWriteSet(const FileWriteSet&) = delete;
    FileWriteSet& operator=(const FileWriteSet&) = delete;
    ~FileWriteSet();

    void Add(const String& fileName, const QByteArray& content);
    void Commit();

private:
    struct Pending {
        String fileName;
        QByteArray target;    // the file written: the name with its links followed
        QByteArray temporary; // beside the target; empty for a file written in place
        QByteArray content;   // kept for a file written in place
        String inPlaceBecause;
    };
    void writeInPlace(const Pending& file);
    int createTemporary(const QByteArray& target, QByteArray& temporary) const;
    int writeAndFinish(int descriptor, const QByteArray& content) const;
    void syncFolders(const std::vector<QByteArray>& folders) const;

    FileSystemCalls calls_;
    std::vector<Pending> pending_;
};
