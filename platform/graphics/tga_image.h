// SPDX-License-Identifier: MIT
#pragma once
// Truevision TGA pictures, read by Prism itself: Qt's reader takes only files
// that end in the TrueVision 2.0 footer, and only uncompressed true colour,
// while most TGA files are written without the footer (ImageMagick, GIMP and
// many games write none) and many are run-length encoded, grey or colour-mapped.
// Every image type of the format is read: colour-mapped, true colour and grey,
// uncompressed or run-length encoded, 8, 15, 16, 24 and 32 bits a pixel, in any
// of the four orders of rows and columns.

#include <QByteArray>
#include <QImage>

#include <optional>

// What the 18-byte header (and the footer's extension area, where there is one)
// says of the picture.
struct TgaHeader {
    int idLength = 0;
    int colourMapType = 0;
    int imageType = 0;
    int colourMapFirst = 0;
    int colourMapLength = 0;
    int colourMapBits = 0;
    int width = 0;
    int height = 0;
    int pixelBits = 0;
    int alphaBits = 0;               // of each pixel (or colour-map entry) that are alpha
    bool premultipliedAlpha = false; // the footer's extension area says so
    bool rightToLeft = false;
    bool topToBottom = false;

    bool RunLengthEncoded() const { return imageType >= 9; }
    bool ColourMapped() const { return (imageType & 7) == 1; }
    bool Grey() const { return (imageType & 7) == 3; }
};

// The header of a TGA file, or nullopt when the bytes cannot be one: an image
// type the format does not define (or 0, no picture), no width or height, a
// pixel or colour-map depth that type does not take. The format has no
// signature: these checks are all that tell it from other bytes.
std::optional<TgaHeader> ReadTgaHeader(const QByteArray& file);

// Why ReadTgaHeader refuses the file, for a message: a file that ends in the
// TrueVision 2.0 footer is signed as a TGA file, so its refusal names the kind
// of picture it holds (an image type or a depth that the format's reader does
// not take) or that it holds none; any other "does not hold a TGA picture".
QString TgaRefusalReason(const QByteArray& file);

// Decodes the picture of `file`, whose header is `header`, into `image`, which
// has the header's size and is zeroed: Format_Grayscale8 for grey without alpha,
// Format_ARGB32 where the pixels carry alpha, Format_RGB32 otherwise
// (TgaImageFormat). Data that end early leave the rest of the picture as it was
// and set `endedEarly`; colour-map indexes past the map give black pixels,
// counted in `badIndexes`.
void DecodeTga(const QByteArray& file, const TgaHeader& header, QImage& image, bool& endedEarly, int& badIndexes);

// The format DecodeTga writes for a picture with this header.
QImage::Format TgaImageFormat(const TgaHeader& header);
