// SPDX-License-Identifier: MIT
#pragma once
// A small picture of a JPEG file, for a file dialog's preview: cheap, and safe
// to make on any thread.

#include "platform/graphics/picture_kind.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <atomic>

// Decodes `file` (a whole JPEG file in memory) at the smallest of libjpeg's
// scales 1/8 ... 8/8 that still covers the picture fitted into `box` with its
// aspect kept, with the fast integer IDCT and plain upsampling, as RGB32 (CMYK
// read as Adobe's inverted CMYK). Null when the file cannot be decoded, declares
// more than kMaxPicturePixels, has more scans than its size allows a load
// (JpegDecodeWorkAllowed), would need more memory than a preview may take, or
// when `cancel` becomes true meanwhile. Never raises; touches nothing shared.
// `facts`, when given, gets the picture's size and kind once the header is read,
// even where no preview follows.
QImage DecodeJpegPreview(const QByteArray& file, QSize box, const std::atomic<bool>* cancel = nullptr,
                         PictureFacts* facts = nullptr);

// The most libjpeg may allocate for one preview: enough for the coefficients of
// a 100-megapixel progressive photograph, not for a small file that declares a
// huge one.
constexpr long kJpegPreviewMemoryLimit = 384L << 20;
