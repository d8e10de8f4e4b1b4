// SPDX-License-Identifier: MIT
#include "platform/graphics/graphic.h"

#include "platform/graphics/resample.h"

TGraphic::~TGraphic() = default;

void TGraphic::LoadFromFile(const String& fileName, const DecodeOptions&)
{
    throw EInvalidGraphic(
        QStringLiteral("Cannot load \"%1\": this kind of picture is not read from files.").arg(fileName));
}

std::optional<DecodeHeader> TGraphic::ReadDecodeHeader(const String&) const
{
    return std::nullopt;
}

void TGraphic::SaveToFile(const String& fileName) const
{
    throw EInvalidGraphic(
        QStringLiteral("Cannot save \"%1\": this kind of picture is only read, never written.").arg(fileName));
}

void TGraphic::SaveToFile(WriteTarget target) const
{
    SaveToFile(target.FileName());
}

QImage TGraphic::DecodedImageOrNull() noexcept
{
    try {
        return DecodedImage();
    } catch (...) {
        return QImage();
    }
}

QImage TGraphic::StoredImageOrNull() noexcept
{
    try {
        return StoredImage();
    } catch (...) {
        return QImage();
    }
}

PictureKind TGraphic::Kind() const
{
    PictureKind kind;
    kind.format = QStringLiteral("bitmap");
    kind.description = QStringLiteral("Bitmap");
    return kind;
}

QImage TGraphic::StretchedImage(QSize size)
{
    if (size.isEmpty())
        return QImage();
    if (QImage kept = KeptStretch(size); !kept.isNull())
        return kept;
    const QImage source = DecodedImage();
    if (source.isNull())
        return QImage();
    // The decode may have made it alongside.
    if (QImage kept = KeptStretch(size); !kept.isNull())
        return kept;
    // An opaque picture of the size asked is its own stretch: resampling it
    // would give the same pixels, at the cost of a pass.
    QImage stretched = source.size() == size && !source.hasAlphaChannel() ? source : ResampleImage(source, size);
    KeepStretch(stretched);
    return stretched;
}

void TGraphic::KeepStretch(const QImage& stretch)
{
    // A few sizes (the working pane's, a pane on a screen of another scale, a
    // preview), none of them large.
    constexpr std::size_t kKept = 4;
    constexpr qint64 kLargestKeptPixels = 4LL * 1024 * 1024;
    if (stretch.isNull() || qint64(stretch.width()) * stretch.height() > kLargestKeptPixels)
        return;
    std::erase_if(stretches_, [&](const QImage& kept) { return kept.size() == stretch.size(); });
    stretches_.insert(stretches_.begin(), stretch);
    if (stretches_.size() > kKept)
        stretches_.pop_back();
}

QImage TGraphic::KeptStretch(QSize size) const
{
    for (const QImage& kept : stretches_)
        if (kept.size() == size)
            return kept;
    return QImage();
}
