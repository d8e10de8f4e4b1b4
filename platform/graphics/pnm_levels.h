// SPDX-License-Identifier: MIT
#pragma once
// Portable grey and pix maps (P2, P3, P5, P6) whose maximum value is not 255,
// read by Prism itself: Qt's reader scales their samples by floor(x x 255 /
// maxval), a level low for many of them, where every sample here becomes the
// nearest level, round(x x 255 / maxval) with halves going up: at a maxval of
// 65535 the round(x / 257) that 16-bit PNG and TIFF give. Files of maxval 255
// and bitmaps (P1, P4) are left to Qt's reader, which reads them exactly.

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

struct PnmHeader {
    char type = 0; // '2', '3', '5' or '6'
    qint64 width = 0;
    qint64 height = 0;
    int maxval = 0;          // 1 to 65535, never 255
    qsizetype dataStart = 0; // where the samples begin

    bool Grey() const { return type == '2' || type == '5'; }
    bool Plain() const { return type == '2' || type == '3'; }
};

// The header at the start of `file` when it is a grey or pix map of a maxval
// other than 255; nullopt for anything else, which Qt's reader reads or refuses
// in its own words.
std::optional<PnmHeader> ScaledPnmHeader(const QByteArray& file);

// Decodes the samples of `file` into `image`: the header's size, zeroed,
// Format_Grayscale8 for grey maps and Format_RGB32 for pix maps. A sample over
// maxval counts as maxval. Returns whether the data ended before the picture
// did; the rest of the picture is then left as it was.
// With `fullCounts` (one table of maxval + 1 counts a channel: grey, or red,
// green and blue), also counts every pixel's samples at their own depth, a
// sample over maxval at maxval and the pixels the data do not reach at 0.
bool DecodeScaledPnm(const QByteArray& file, const PnmHeader& header, QImage& image,
                     std::vector<std::vector<std::uint64_t>>* fullCounts = nullptr);
