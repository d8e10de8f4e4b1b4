// SPDX-License-Identifier: MIT
#pragma once
// TIFF pictures of CMYK in 16-bit samples, which Qt's reader does not read
// (libtiff's RGBA interface, through which it reads CMYK, takes 8-bit samples
// only), read by Prism on libtiff a row, or a tile, at a time into a picture
// of 16-bit RGB: nothing of the picture's size is held beside it, whatever
// the file's strips (a file of one strip too). Each channel is
// (65535 - C) (65535 - K) / 65535, rounded, as the JPEG reader converts CMYK
// at 8 bits; samples past the fourth (alpha) are not read. libtiff is loaded
// the first time a file is read, not linked: a process that reads none of
// these files never loads it.

#include "platform/graphics/raster_refusal.h"

#include <QByteArrayView>
#include <QImage>
#include <atomic>

// Whether the directory is of a picture this reader reads: separated
// (PhotometricInterpretation 5) with the CMYK ink set, four or more unsigned
// samples of 16 bits.
bool ReadsCmyk16Tiff(const TiffDirectory& directory);

// The format of the picture the reader fills.
constexpr QImage::Format kCmyk16TiffFormat = QImage::Format_RGBX64;

enum class TiffReadResult { Read, Damaged, Stopped, NoLibtiff };

// Why libtiff could not be loaded, in the dynamic loader's words (which name
// the library, and the function it lacks if one), or empty when it is loaded.
// Loads it the first time it is asked, as ReadCmyk16Tiff does.
String LibtiffFailure();

// Reads the first directory of the file whose bytes are `file` into `picture`,
// of its size in kCmyk16TiffFormat, top row first as the file stores them
// (sets `orientation` to the file's Orientation, 1 when it has none).
// Damaged: libtiff found the file cut short or its data damaged, or the
// directory is not one ReadsCmyk16Tiff admits. Stopped: `stop` was set, which
// is looked at every row. NoLibtiff: libtiff could not be loaded, or lacks a
// function the reader calls (LibtiffFailure says which); nothing was read.
TiffReadResult ReadCmyk16Tiff(QByteArrayView file, QImage& picture, const std::atomic<bool>& stop, int& orientation);
