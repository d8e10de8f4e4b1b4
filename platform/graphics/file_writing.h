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

#include "platform/graphics/exceptions.h"

#include <vector>

// A file that could not be written. Message is "Cannot write "<name>": <reason>.";
// Reason alone is for callers that word the failure their own way.
class EFileWrite : public Exception {
public:
    EFileWrite(const String& fileName, const String& reason);
    String FileName;
    String Reason;
};

// Makes `content` the whole content of the file, as above. Raises EFileWrite.
void WriteFileSafely(const String& fileName, const QByteArray& content);

// Files written together, all or nothing where it can be: Add writes each to
// its temporary file (raising EFileWrite, after which nothing of the set is
// written), Commit then writes the in-place ones and renames the others over
// their targets. Whatever was not committed is removed with the set.
class FileWriteSet {
public:
    FileWriteSet() = default;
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

    std::vector<Pending> pending_;
};
