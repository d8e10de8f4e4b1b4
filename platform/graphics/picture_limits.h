// SPDX-License-Identifier: MIT
#pragma once
// Bounds every reader keeps, so that no file, whatever its bytes, can make Prism
// exhaust memory, and the checks that open picture files safely.

#include "platform/graphics/exceptions.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <sys/stat.h>
#include <memory>
#include <optional>

// The largest picture Prism opens: 256 megapixels (16384 x 16384).
constexpr qint64 kMaxPicturePixels = 256LL * 1024 * 1024;

// The memory a decode may take by default (DecodeOptions::memoryLimit): every
// picture within kMaxPicturePixels of samples up to 16 bits (8 bytes a pixel)
// with the copies its reader holds beside it. Float and 32-bit samples at that
// size, and animations whose canvas needs more, are refused.
constexpr qint64 kDefaultDecodeMemoryLimit = kMaxPicturePixels * 8 + (384LL << 20);

// The largest picture file read into memory whole.
constexpr qint64 kMaxPictureFileBytes = 1LL << 30;

// Raises EInvalidGraphic, naming the file, when the declared size is over
// kMaxPicturePixels.
void CheckPictureSize(const String& fileName, qint64 width, qint64 height);

// What a file's header tells of the memory its reader will take: enough for
// DecodeMemoryNeed, read without decoding anything (ReadDecodeHeader, in
// picture_formats.h, reads it for a file by the reader its extension names).
struct DecodeHeader {
    QByteArray format; // the reader's extension, lower case: "png", "tif", "jpg", ...
    QSize size;        // the picture's; an animation's canvas
    // What the reader decodes into; invalid where the reader does not say
    // before it decodes (then 32 bits a pixel, as Qt's readers of such formats give).
    QImage::Format pixels = QImage::Format_Invalid;
    int frames = 1;              // of an animation
    qint64 fileBytes = 0;        // the file's size
    qint64 coefficientBytes = 0; // a JPEG decoded in several scans: its whole-image coefficient buffers
    qint64 stripBytes = 0;       // a TIFF read through libtiff's RGBA interface: one strip or tile decoded whole
    qint64 asideBytes = 0;       // a GIF whose first frame is to be undone: the canvas under it, kept aside
};

// The bytes decoding a file of this header takes at its peak, by one table
// of the readers and their variants (picture_limits.cpp), measured on each:
// the picture in the reader's format, the copies of it the reader holds at
// once (an animation's canvas and frame), the file where the reader holds it
// whole, and the rows the reader and the level count work through.
qint64 DecodeMemoryNeed(const DecodeHeader& header);

// Raises EInvalidGraphic, naming the file and both figures, when decoding it
// needs more than `limit` bytes; a limit of 0 or less is none.
void CheckDecodeMemory(const String& fileName, qint64 need, qint64 limit);

// The figure of a memory size as messages give it, rounded up: "2,432 MiB",
// "64 KiB" under a mebibyte.
String MemorySizeText(qint64 bytes);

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
