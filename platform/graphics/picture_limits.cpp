// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_limits.h"

#include <QFileInfo>
#include <QLocale>

void CheckPictureSize(const String& fileName, qint64 width, qint64 height)
{
    if (width > 0 && height > 0 && width <= kMaxPicturePixels / height)
        return;
    const QLocale c(QLocale::English, QLocale::UnitedStates); // digits grouped the same everywhere
    throw EInvalidGraphic(
        QStringLiteral("Cannot load \"%1\": the picture is %2 x %3 pixels, larger than the %4 pixels Prism opens.")
            .arg(fileName, c.toString(width), c.toString(height), c.toString(kMaxPicturePixels)));
}

std::unique_ptr<QFile> OpenPictureFile(const String& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        throw EInvalidGraphic(QStringLiteral("Cannot open \"%1\": the file does not exist.").arg(fileName));
    if (info.isDir())
        throw EInvalidGraphic(QStringLiteral("Cannot open \"%1\": it is a folder, not a picture file.").arg(fileName));
    if (!info.isFile())
        throw EInvalidGraphic(QStringLiteral("Cannot open \"%1\": it is not a regular file.").arg(fileName));
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly))
        throw EInvalidGraphic(QStringLiteral("Cannot open \"%1\": %2.").arg(fileName, file->errorString()));
    return file;
}

QByteArray ReadPictureFile(const String& fileName)
{
    std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    const qint64 size = file->size();
    if (size > kMaxPictureFileBytes)
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": the file is larger than %2 bytes.")
                                  .arg(fileName, QLocale(QLocale::English, QLocale::UnitedStates).toString(kMaxPictureFileBytes)));
    QByteArray bytes = file->read(size);
    if (bytes.size() != size)
        throw EInvalidGraphic(QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, file->errorString()));
    return bytes;
}
