// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_preview.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/jpeg/jpeg_preview.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_limits.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

bool ReadAsJpeg(const PictureFormat& format)
{
    const std::unique_ptr<TGraphic> graphic = format.create();
    return dynamic_cast<TJPEGImage*>(graphic.get()) != nullptr;
}

// Files are opened by the bytes of their names (OpenPictureFile), which raises
// for a file that cannot be opened.
QImage JpegPreview(const String& path, QSize box, const std::atomic<bool>* cancel, PictureFacts& facts)
{
    const std::unique_ptr<QFile> file = OpenPictureFile(path);
    if (file->size() > kMaxPictureFileBytes)
        return {};
    // A file that does not start as a JPEG file is not read whole to find out.
    if (!file->peek(2).startsWith("\xFF\xD8"))
        return {};
    return DecodeJpegPreview(file->readAll(), box, cancel, &facts);
}

QImage ReaderPreview(const String& path, const QString& extension, QSize box, PictureFacts& facts)
{
    // The extension is the reader's hint, as it is when Qt opens the file itself.
    const std::unique_ptr<QFile> file = OpenPictureFile(path);
    QImageReader reader(file.get(), extension.toLower().toLatin1());
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    // As a loaded picture names its kind (TRasterImage).
    facts.size = size;
    facts.kind.format = QString::fromLatin1(reader.format()).toLower();
    facts.kind.description = facts.kind.format.toUpper();
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    // Formats that can decode at a smaller size do so; the others scale after.
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

PictureFilePreview PreviewPictureFile(const String& path, QSize box, const std::atomic<bool>* cancel)
{
    PictureFilePreview preview;
    try {
        const QString extension = QFileInfo(path).suffix();
        const PictureFormat* format = PictureFormats::Instance().Find(extension);
        if (!format || TargetKindOf(path) != PathEntryKind::File || box.isEmpty())
            return {};
        const bool jpeg = ReadAsJpeg(*format);
        if (!jpeg) {
            // What a load would refuse for its memory a preview does not decode
            // either: Qt's readers decode most formats whole before they scale.
            // Its size comes from the header alone then: asked for it, Qt's
            // WebP reader already fills an animation's whole canvas.
            const std::optional<DecodeHeader> header = format->create()->ReadDecodeHeader(path);
            if (header && DecodeMemoryNeed(*header) > kDefaultDecodeMemoryLimit) {
                preview.facts.size = header->size;
                preview.facts.kind.format =
                    extension.toLower() == QLatin1String("tif") ? QStringLiteral("tiff") : extension.toLower();
                preview.facts.kind.description = preview.facts.kind.format.toUpper();
                return preview;
            }
        }
        QImage image =
            jpeg ? JpegPreview(path, box, cancel, preview.facts) : ReaderPreview(path, extension, box, preview.facts);
        if (cancel && cancel->load())
            return {};
        if (image.isNull())
            return preview;
        const QSize fitted = image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        if (image.size() != fitted)
            image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        preview.image = std::move(image);
        return preview;
    } catch (...) {
        preview.image = QImage();
        return preview;
    }
}

QImage PicturePreviewOf(const String& path, QSize box, const std::atomic<bool>* cancel)
{
    return PreviewPictureFile(path, box, cancel).image;
}
