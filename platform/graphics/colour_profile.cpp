// SPDX-License-Identifier: MIT
#include "platform/graphics/colour_profile.h"

#include <algorithm>

// Prefers the description the space itself carries; without one, it is named by its primaries and,
// where these are sRGB or unrecognised, by its transfer function too. An invalid space gives an
// empty string.
QString ColourSpaceDescription(const QColorSpace& space)
{
    if (!space.isValid())
        return {};
    const QString own = space.description();
    if (!own.isEmpty())
        return own;
    switch (space.primaries()) {
    case QColorSpace::Primaries::SRgb:
        if (space.transferFunction() == QColorSpace::TransferFunction::SRgb)
            return QStringLiteral("sRGB");
        if (space.transferFunction() == QColorSpace::TransferFunction::Linear)
            return QStringLiteral("sRGB, linear");
        // Three significant digits: a gamma of 2.19922 reads as 2.2.
        if (space.transferFunction() == QColorSpace::TransferFunction::Gamma)
            return QStringLiteral("sRGB primaries, gamma %1").arg(double(space.gamma()), 0, 'g', 3);
        return QStringLiteral("sRGB primaries");
    case QColorSpace::Primaries::AdobeRgb:
        return QStringLiteral("Adobe RGB");
    case QColorSpace::Primaries::DciP3D65:
        return QStringLiteral("Display P3");
    case QColorSpace::Primaries::ProPhotoRgb:
        return QStringLiteral("ProPhoto RGB");
    default:
        if (space.transferFunction() == QColorSpace::TransferFunction::Gamma)
            return QStringLiteral("primaries of its own, gamma %1").arg(double(space.gamma()), 0, 'g', 3);
        return QStringLiteral("primaries of its own");
    }
}

// An invalid space, as an image without a profile has, counts as sRGB.
bool IsSrgb(const QColorSpace& space)
{
    return !space.isValid() || space == QColorSpace(QColorSpace::SRgb);
}

TSrgbTally::TSrgbTally(const QColorSpace& from)
    : transform_(from.transformationToColorSpace(QColorSpace(QColorSpace::SRgb)))
{}

// Adds rows top up to but not including bottom to the running counts. The range is clamped to the
// image, so -5 to 10 counts rows 0 to 9.
void TSrgbTally::Add(const QImage& image, int top, int bottom)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height());
    if (top >= bottom)
        return;
    // Only the band is copied and converted, which leaves the caller's image untouched and bounds
    // the extra memory by the rows asked for.
    QImage band = image.copy(0, top, image.width(), bottom - top).convertToFormat(QImage::Format_ARGB32);
    band.setColorSpace(QColorSpace()); // the transform is applied as given, not from the band's own
    band.applyColorTransform(transform_);
    for (int y = 0; y < band.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(band.constScanLine(y));
        for (int x = 0; x < band.width(); ++x) {
            const QRgb p = row[x];
            // A fully transparent pixel shows no colour and is left out; a partly transparent one
            // counts in full.
            if (qAlpha(p) == 0)
                continue;
            ++counts_.channels[0][qRed(p)];
            ++counts_.channels[1][qGreen(p)];
            ++counts_.channels[2][qBlue(p)];
        }
    }
}

void TSrgbTally::AddAll(const QImage& image)
{
    constexpr int kRows = 64;
    // An image of 150 rows goes in as bands from 0, 64 and 128; Add cuts the last end from 192 to
    // 150.
    for (int top = 0; top < image.height(); top += kRows)
        Add(image, top, top + kRows);
}
