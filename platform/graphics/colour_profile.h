// SPDX-License-Identifier: MIT
#pragma once
// The colour profile a picture carries, as Qt reads it (QColorSpace): its name
// for people, and whether it is sRGB.

#include <QColorSpace>
#include <QString>

// The profile's own description; for a colour space declared without one (a
// PNG's sRGB or gAMA chunk), the name of the one Qt knows it as ("sRGB",
// "Adobe RGB", ...) or its gamma; empty for no colour space.
QString ColourSpaceDescription(const QColorSpace& space);

// Whether converting to sRGB would change nothing: the colour space is sRGB,
// or there is none (a picture without a profile counts as sRGB).
bool IsSrgb(const QColorSpace& space);
