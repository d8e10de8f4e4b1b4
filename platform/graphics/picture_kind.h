// SPDX-License-Identifier: MIT
#pragma once
// What kind of picture a graphic holds, as the statistics panel and prism-batch
// describe it. The levels are of the stored values: none of the notes below is
// applied to them.

#include "platform/graphics/exceptions.h"

#include <QSize>

struct PictureKind {
    String format;               // the format read, lower case, one name a format: "jpeg", "png", "tiff", ...
    String description;          // "JPEG, YCbCr 4:2:0, baseline", "PNG", ...
    bool colourProfile = false;  // an embedded ICC profile (or a declared colour space), not applied
    int orientation = 1;         // EXIF orientation 1 to 8, 1 being normal; not applied
    bool reducedTo8Bits = false; // more than 8 bits a sample, reduced to 8
    int frames = 1;              // of an animation only the first frame is shown

    // As the file stores the samples.
    String colourSpace = QStringLiteral("rgb"); // "rgb", "grey", "ycbcr", "cmyk", "ycck"
    String subsampling;        // a JPEG's chroma subsampling, "4:2:0" or the factors "2x2 2x1 1x1"; else empty
    bool progressive = false;  // a JPEG coded in several scans
    int depth = 8;             // bits a sample
    bool alpha = false;        // an alpha channel (or transparent colours)
    String profileDescription; // of the colour profile (colourProfile), as it names itself; may be empty
};

// What a file's header tells of its picture before any decode: its size in
// pixels and its kind. The size is empty when it is not known.
struct PictureFacts {
    QSize size;
    PictureKind kind;
};
