// SPDX-License-Identifier: MIT
#include "platform/graphics/picture.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"

#include <QFileInfo>

// Owns one graphic and keeps a second, typed pointer to it for when it is a bitmap. Loading, and
// asking for a bitmap where there is none, end in SetGraphic, which resets both pointers and the
// spare flag before it notifies; KeepSpare sets them itself, silently. Saving asks GetGraphic
// first, so a spare not yet handed out counts as no picture.
TPicture::TPicture() = default;

TPicture::~TPicture() = default;

TBitmap* TPicture::GetBitmap()
{
    // A spare still hidden is dropped for an empty bitmap, so its size is lost. SetGraphic sets
    // bitmap_, so the result is never null.
    if (!bitmap_ || spareHidden())
        SetGraphic(std::make_unique<TBitmap>());
    return bitmap_;
}

TCanvas* TPicture::KeepSpare(int width, int height)
{
    if (graphic_ && !spareHidden())
        return nullptr;
    if (!bitmap_ || bitmap_->Width != width || bitmap_->Height != height) {
        auto spare = std::make_unique<TBitmap>();
        spare->SetSize(width, height);
        // Set here and not through SetGraphic, so that OnChange stays silent. The raw pointer must
        // be taken before the move empties `spare`.
        bitmap_ = spare.get();
        graphic_ = std::move(spare);
    }
    spareHidden_ = true;
    return bitmap_->Canvas;
}

void TPicture::LoadFromFile(const String& fileName, const DecodeOptions& options)
{
    const String extension = QFileInfo(fileName).suffix();
    const PictureFormat* format = PictureFormats::Instance().Find(extension);
    if (!format) {
        // A folder's name has no extension to go by, as a rule: that no reader
        // takes it would hide what it names.
        if (TargetKindOf(fileName) == PathEntryKind::Folder)
            throw EInvalidGraphic(
                QStringLiteral("Cannot open \"%1\": it is a folder, not a picture file.").arg(VisibleName(fileName)));
        if (fileName.endsWith(QLatin1Char('/')) && !PathEntryExists(fileName))
            throw EInvalidGraphic(
                QStringLiteral("Cannot open \"%1\": the folder does not exist.").arg(VisibleName(fileName)));
        // A carriage return a list left on the name would not show.
        const String named = extension.isEmpty() ? QStringLiteral("no extension")
                                                 : QStringLiteral("the extension \".%1\"").arg(VisibleName(extension));
        throw EInvalidGraphic(QStringLiteral("Cannot load \"%1\": Prism reads no picture format with %2.")
                                  .arg(VisibleName(fileName), named));
    }
    // Loaded into a local first: when the reader throws, graphic_ is untouched and OnChange does
    // not run.
    std::unique_ptr<TGraphic> graphic = format->create();
    graphic->LoadFromFile(fileName, options);
    graphic->SetFileName(fileName);
    SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const String& fileName) const
{
    if (!GetGraphic())
        throw EInvalidGraphic(QStringLiteral("Cannot save \"%1\": there is no picture to save.").arg(fileName));
    graphic_->SaveToFile(fileName);
}

void TPicture::SaveToFile(WriteTarget target) const
{
    if (!GetGraphic())
        throw EInvalidGraphic(
            QStringLiteral("Cannot save \"%1\": there is no picture to save.").arg(target.FileName()));
    graphic_->SaveToFile(std::move(target));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    graphic_ = std::move(graphic);
    // The old graphic is already destroyed here, so bitmap_ must be derived anew; it is null for a
    // null graphic or one of another type.
    bitmap_ = dynamic_cast<TBitmap*>(graphic_.get());
    spareHidden_ = false;
    if (OnChange)
        OnChange();
}
