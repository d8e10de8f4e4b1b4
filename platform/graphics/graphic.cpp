// SPDX-License-Identifier: MIT
#include "platform/graphics/graphic.h"

TGraphic::~TGraphic() = default;

void TGraphic::LoadFromFile(const String& fileName)
{
    throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": this kind of picture is not read from files.")
                              .arg(fileName));
}

void TGraphic::SaveToFile(const String& fileName) const
{
    throw EInvalidGraphic(QStringLiteral("Cannot save \"%1\": this kind of picture is only read, never written.")
                              .arg(fileName));
}

QImage TGraphic::DecodedImageOrNull() noexcept
{
    try {
        return DecodedImage();
    } catch (...) {
        return QImage();
    }
}

PictureKind TGraphic::Kind() const
{
    return PictureKind{QStringLiteral("bitmap"), QStringLiteral("Bitmap")};
}
