// SPDX-License-Identifier: MIT
#pragma once
// Bounds every reader keeps, so that no file, whatever its bytes, can make Prism
// exhaust memory, and the checks that open picture files safely.

#include "platform/graphics/exceptions.h"

#include <QByteArray>
#include <QFile>
#include <memory>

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

// The whole of a regular file of at most kMaxPictureFileBytes. When the file
// does not begin with `expectedStart` (a format's signature), only its first
// bytes are read and returned, for the reader to refuse as it would the whole.
QByteArray ReadPictureFile(const String& fileName, const QByteArray& expectedStart = {});
