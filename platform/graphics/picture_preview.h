// SPDX-License-Identifier: MIT
#pragma once
// Previews of picture files: small, cheap, and safe to make off the GUI thread.

#include "platform/graphics/exceptions.h"
#include "platform/graphics/picture_kind.h"

#include <QImage>
#include <QSize>
#include <atomic>

// The picture of the file fitted into `box` with its aspect kept, or null when
// there is none to show: no registered extension, a file that cannot be read or
// declares more than kMaxPicturePixels, one not JPEG whose decode would take more
// than kDefaultDecodeMemoryLimit (DecodeMemoryNeed), or `cancel` set meanwhile. JPEG files
// (by extension, as Load reads them) are decoded at a reduced scale
// (DecodeJpegPreview), others through Qt's reader at the fitted size. Never
// raises; touches no widget and no shared state but the format registry, which
// must exist already (PictureFormats::Instance()).
QImage PicturePreviewOf(const String& path, QSize box, const std::atomic<bool>* cancel = nullptr);

// A file's preview with what its header tells of the whole picture.
struct PictureFilePreview {
    QImage image;       // as PicturePreviewOf gives it
    PictureFacts facts; // size empty when the header could not be read
};

// PicturePreviewOf, with the picture's size and kind from its header: those
// are there whenever the header could be read, even when no preview could be
// made of a picture too large or damaged further on.
PictureFilePreview PreviewPictureFile(const String& path, QSize box, const std::atomic<bool>* cancel = nullptr);
