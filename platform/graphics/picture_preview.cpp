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
QImage JpegPreview(const String& path, QSize box, const std::atomic<bool>* cancel)
{
    const std::unique_ptr<QFile> file = OpenPictureFile(path);
    if (file->size() > kMaxPictureFileBytes)
        return {};
    // A file that does not start as a JPEG file is not read whole to find out.
    if (!file->peek(2).startsWith("\xFF\xD8"))
        return {};
    return DecodeJpegPreview(file->readAll(), box, cancel);
}

QImage ReaderPreview(const String& path, const QString& extension, QSize box)
{
    // The extension is the reader's hint, as it is when Qt opens the file itself.
    const std::unique_ptr<QFile> file = OpenPictureFile(path);
    QImageReader reader(file.get(), extension.toLower().toLatin1());
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    // Formats that can decode at a smaller size do so; the others scale after.
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

QImage PicturePreviewOf(const String& path, QSize box, const std::atomic<bool>* cancel)
{
    try {
        const QString extension = QFileInfo(path).suffix();
        const PictureFormat* format = PictureFormats::Instance().Find(extension);
        if (!format || TargetKindOf(path) != PathEntryKind::File || box.isEmpty())
            return {};
        const bool jpeg = ReadAsJpeg(*format);
        if (!jpeg) {
            // What a load would refuse for its memory a preview does not decode
            // either: Qt's readers decode most formats whole before they scale.
            const std::optional<DecodeHeader> header = format->create()->ReadDecodeHeader(path);
            if (header && DecodeMemoryNeed(*header) > kDefaultDecodeMemoryLimit)
                return {};
        }
        QImage image = jpeg ? JpegPreview(path, box, cancel) : ReaderPreview(path, extension, box);
        if (image.isNull() || (cancel && cancel->load()))
            return {};
        const QSize fitted = image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        if (image.size() != fitted)
            image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (...) {
        return {};
    }
}
