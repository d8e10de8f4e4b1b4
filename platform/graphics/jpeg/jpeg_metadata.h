// SPDX-License-Identifier: MIT
#pragma once
// What a JPEG file's header tells about the picture beyond its size: colour
// space, chroma subsampling, progressive or not, an embedded colour profile
// (APP2 "ICC_PROFILE") and the EXIF orientation (APP1 "Exif").

#include "platform/graphics/picture_kind.h"

#include <QByteArray>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

// From a header read with the APP1 and APP2 markers saved.
PictureKind JpegKind(const jpeg_decompress_struct& info);

// The ICC profile of the APP2 "ICC_PROFILE" markers, its chunks joined in
// order; empty when there is none or its chunks are not whole.
QByteArray JpegIccProfile(const jpeg_decompress_struct& info);

// The orientation tag (0x0112) of IFD0 in an APP1 marker's data ("Exif\0\0" and
// a TIFF structure, either byte order): 1 to 8, or 1 when it is missing, out of
// range or the data are not EXIF. Reads nothing outside `data`.
int ExifOrientation(const QByteArray& app1);

// "4:2:0" and the like for colour with chroma subsampled as cameras do;
// the components' sampling factors ("2x2 1x1 1x1") otherwise; empty for one
// component.
QString ChromaSubsampling(const jpeg_decompress_struct& info);
