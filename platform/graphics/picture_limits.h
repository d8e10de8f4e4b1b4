// SPDX-License-Identifier: MIT
#pragma once
// Bounds every reader keeps, so that no file, whatever its bytes, can make Prism
// exhaust memory, and the checks that open picture files safely.

#include "platform/graphics/exceptions.h"

#include <QByteArray>
#include <QFile>
#include <sys/stat.h>
#include <memory>
#include <optional>

// The largest picture Prism opens: 256 megapixels (16384 x 16384).
constexpr qint64 kMaxPicturePixels = 256LL * 1024 * 1024;

// The largest picture file read into memory whole.
constexpr qint64 kMaxPictureFileBytes = 1LL << 30;

// Raises EInvalidGraphic, naming the file, when the declared size is over
// kMaxPicturePixels.
void CheckPictureSize(const String& fileName, qint64 width, qint64 height);

// Opens a regular file for reading, by the bytes of its name (FileNameBytes).
// Raises EInvalidGraphic naming the file and the reason: missing, a folder, not
// a regular file, or the system's own (permission denied, a link loop...).
std::unique_ptr<QFile> OpenPictureFile(const String& fileName);

// What tells one content of a file from another without reading it: device,
// inode, size, modification and change time. A rewrite in place at the same
// size with the modification time put back (rsync --inplace -t) still moves
// the change time, which no one can set.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const;
};

// The stamp of the file open on `descriptor`.
std::optional<FileStamp> StampOfOpenFile(int descriptor);

// The stamp of the file OpenPictureFile opens for `fileName`: the one that a
// read of that name reads. Raises as OpenPictureFile.
FileStamp StampOfPictureFile(const String& fileName);

// The whole of a regular file of at most kMaxPictureFileBytes. When the file
// does not begin with `expectedStart` (a format's signature), only its first
// bytes are read and returned, for the reader to refuse as it would the whole.
// With `stamp`, sets it to the stamp of the file read, taken once it was open.
QByteArray ReadPictureFile(const String& fileName, const QByteArray& expectedStart = {}, FileStamp* stamp = nullptr);
