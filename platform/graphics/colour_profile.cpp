// SPDX-License-Identifier: MIT
#include "platform/graphics/colour_profile.h"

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

bool IsSrgb(const QColorSpace& space)
{
    return !space.isValid() || space == QColorSpace(QColorSpace::SRgb);
}
