// SPDX-License-Identifier: MIT
#pragma once
// Why one of Qt's readers refused a file. Qt says "Unable to read image data."
// for a picture too large, a file of another format and a file cut short alike;
// the user needs to know which.

#include "platform/graphics/exceptions.h"

#include <QImageReader>
#include <QIODevice>
#include <QRect>
#include <QSize>
#include <optional>

// The size the header of a BMP, PBM/PGM/PPM or XBM file declares, read without
// Qt's readers (which refuse a large one without telling its size); invalid for
// other formats or a header that declares none.
QSize DeclaredPictureSize(const QByteArray& format, const QByteArray& head);

// The size and frames an animated WebP file's extended header declares, read
// without Qt's reader, which allocates and fills the whole canvas as soon as
// it is asked for the size; nullopt for a still picture or other bytes.
// Where the extended header keeps its flags, and the one that declares alpha.
constexpr qint64 kWebpFlagsAt = 20;
constexpr char kWebpAlphaFlag = 0x10;
struct WebpCanvas {
    QSize size;
    bool animated = false;
};
std::optional<WebpCanvas> WebpExtendedHeader(const QByteArray& head);

// A GIF's first frame as its header and the blocks before the frame's data
// tell: the canvas (the screen the header declares), where the frame lies on
// it, and whether the canvas under it is to be restored once it has been
// shown (disposal 3), for which Qt's reader keeps that area aside as it draws
// the frame. Qt's reader declares the frame's size, and decodes the canvas.
// Nullopt for other bytes, and where `head` ends before the frame's descriptor.
struct GifFirstFrame {
    QSize canvas;
    QRect area;
    bool restoresUnder = false;

    // The picture Qt's reader makes: the canvas, which clips the frame; the
    // frame's size where the header declares no canvas.
    QSize Picture() const { return canvas.isEmpty() ? area.size() : canvas; }
};
std::optional<GifFirstFrame> ReadGifFirstFrame(const QByteArray& head);

// What a TIFF file's first directory says of its picture: sizes, samples and
// how its data are cut. Read without Qt's reader; the device's position is
// kept. Nullopt for other bytes.
struct TiffDirectory {
    quint32 width = 0;
    quint32 height = 0;
    quint32 bitsPerSample = 1;
    quint32 samplesPerPixel = 1;
    quint32 sampleFormat = 1; // 1 unsigned, 2 signed, 3 floating-point
    quint32 photometric = 0xFFFFFFFF; // none given
    quint32 inkSet = 1;               // CMYK
    quint32 rowsPerStrip = 0xFFFFFFFF;
    quint32 tileWidth = 0;
    quint32 tileLength = 0;

    // One strip (or tile) decoded whole, as libtiff's RGBA interface holds it.
    qint64 DecodedStripBytes() const;
};
std::optional<TiffDirectory> ReadTiffDirectory(QIODevice& file);

// What a TIFF file's first directory says of its samples, when they are of a
// kind Qt's reader refuses (more than 16 bits, or signed, or floating-point
// samples but for 32-bit float RGB): "32-bit floating-point samples, 1 a pixel";
// nullopt for the kinds it reads and for anything it cannot find out.
std::optional<String> UnreadTiffSamples(QIODevice& file);

// The reason to give for the refusal by `reader` (reading `file` as `format`).
// Raises the size limit's EInvalidGraphic when the header declares a picture
// over the limit. Otherwise: the file is empty; it does not hold a picture of
// that format (naming the format it looks like); its picture data is damaged or
// cut short; or, for refusals Qt words clearly itself, Qt's words.
String RasterRefusalReason(const String& fileName, QIODevice& file, const QByteArray& format,
                           const QImageReader& reader);
