// SPDX-License-Identifier: MIT
#pragma once
// The colour profile a picture carries, as Qt reads it (QColorSpace): its name
// for people, and whether it is sRGB.

#include "platform/graphics/level_counts.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QString>

// The profile's own description; for a colour space declared without one (a
// PNG's sRGB or gAMA chunk), the name of the one Qt knows it as ("sRGB",
// "Adobe RGB", ...) or its gamma; empty for no colour space.
QString ColourSpaceDescription(const QColorSpace& space);

// Whether converting to sRGB would change nothing: the colour space is sRGB,
// or there is none (a picture without a profile counts as sRGB).
bool IsSrgb(const QColorSpace& space);

// The levels of a picture after conversion from its colour space to sRGB, with
// Qt's colour transform (QColorTransform: the profile's matrix and curves to
// the XYZ connection space and back, media-relative, as a relative
// colorimetric intent converts), counted a band of rows at a time, so that no
// converted copy of the whole picture is made. The pixels of alpha 0 are left
// out, as the stored values leave them; the others count unassociated, at 8
// bits a sample.
class TSrgbTally {
public:
    explicit TSrgbTally(const QColorSpace& from);

    // Adds rows [top, bottom) of `image`, clamped to it, in its colour space.
    void Add(const QImage& image, int top, int bottom);

    // The whole image, a band at a time.
    void AddAll(const QImage& image);

    const RgbLevelCounts& Counts() const { return counts_; }

private:
    QColorTransform transform_;
    RgbLevelCounts counts_;
};
