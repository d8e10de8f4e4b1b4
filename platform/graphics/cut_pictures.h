// SPDX-License-Identifier: MIT
#pragma once
// Whether a picture file that a reader of Qt read without complaint ends before
// its picture does. Some of Qt's readers take a cut file as whole: the BMP
// reader leaves the missing rows as they were (uncompressed or run-length
// encoded), the GIF reader stops where the data stop, the XBM reader fills the
// missing bytes, the ICO reader reads the one image it picks. Their structure
// tells: a run-length encoded bitmap ends in its end-of-bitmap code, a GIF in
// its trailer, an XBM holds its rows' bytes, an icon's directory gives where
// each image ends. The other formats' readers refuse a cut file themselves, or
// are Prism's own and know.

#include <QByteArray>

// Whether `file`, the whole of a file of `format` (a registered extension,
// lower case), is cut short. False for formats without a check here, and for
// bytes whose structure the check does not know: the reader took them.
bool PictureFileEndsEarly(const QByteArray& format, QByteArrayView file);

// Whether PictureFileEndsEarly has a check for the format: for the others, the
// file need not be read for it.
bool ChecksForCutFiles(const QByteArray& format);
