// SPDX-License-Identifier: MIT
#pragma once
// A picture of some format held in memory: what a pane's TPicture holds.

#include "platform/graphics/decode_options.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/level_counts.h"
#include "platform/graphics/picture_kind.h"
#include "platform/graphics/property.h"

#include <QImage>
#include <optional>
#include <vector>

class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    virtual ~TGraphic();

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    Property<TGraphic, int, &TGraphic::GetWidth> Width{this};
    Property<TGraphic, int, &TGraphic::GetHeight> Height{this};
    bool Empty() const { return GetWidth() <= 0 || GetHeight() <= 0; }

    // Reads the file into this graphic, to be decoded as `options` say (the
    // graphic keeps what its later decode needs). Raises, naming the file, when
    // it cannot; on failure the graphic is left as it was.
    virtual void LoadFromFile(const String& fileName, const DecodeOptions& options);
    void LoadFromFile(const String& fileName) { LoadFromFile(fileName, DecodeOptions()); }

    // What the header of the file tells of the memory its decode by this
    // graphic's reader takes (DecodeMemoryNeed), read without decoding; nullopt
    // when the file or its header cannot be read (its load then fails before
    // it holds any memory) and for graphics that read no files.
    virtual std::optional<DecodeHeader> ReadDecodeHeader(const String& fileName) const;

    // Writes this graphic in its own format. Formats Prism only reads raise.
    virtual void SaveToFile(const String& fileName) const;
    // The same to a file found beforehand, when the user was asked about it.
    virtual void SaveToFile(WriteTarget target) const;

    // The pixels at the graphic's own size, decoded on first use and kept.
    // Raises EInvalidGraphic when they cannot be decoded. An empty graphic gives
    // a null image. Given by value: a graphic whose pixels change (a bitmap)
    // gives a deep copy, one that never changes them may share them.
    virtual QImage DecodedImage() = 0;

    // The pixels stretched to `size`, as ResampleImage stretches them; the
    // pixels themselves when they are opaque and of that size. A graphic whose
    // pixels never change keeps its stretches by size, so that every later draw
    // at a size gets the first one's without new work, and its decode makes
    // those of DecodeOptions::stretchSizes as the rows come. Null for an empty
    // graphic or size. Raises as DecodedImage.
    virtual QImage StretchedImage(QSize size);

    // As DecodedImage, but never raises: a graphic that cannot be drawn gives a
    // null image. For painting, which must not fail.
    QImage DecodedImageOrNull() noexcept;

    // The stored samples at the graphic's own size, where the pixels shown
    // differ from them (a greyscale JPEG's grey, before its dithering: decoded
    // again, not kept); DecodedImage for every other graphic. Raises as
    // DecodedImage.
    virtual QImage StoredImage() { return DecodedImage(); }
    // As StoredImage, but a graphic that cannot be decoded gives a null image.
    QImage StoredImageOrNull() noexcept;

    // The levels of every pixel of DecodedImage, as the picture shows on white,
    // counted when it was decoded, with whether the data were whole; null before
    // the pixels are decoded and when they cannot be. Asking never decodes.
    const PictureLevels* Levels() const { return levels_ ? &*levels_ : nullptr; }

    // What kind of picture this is, for describing it; known once it is loaded.
    virtual PictureKind Kind() const;

    // The name of the file it was read from, as given to TPicture::LoadFromFile;
    // empty for a picture made in memory.
    String FileName() const { return fileName_; }
    void SetFileName(const String& fileName) { fileName_ = fileName; }

protected:
    void SetLevels(std::optional<PictureLevels> levels) { levels_ = std::move(levels); }

    // The stretches kept (StretchedImage): one more, the one of a size, none.
    void KeepStretch(const QImage& stretch);
    QImage KeptStretch(QSize size) const;
    void ForgetStretches() { stretches_.clear(); }

private:
    std::optional<PictureLevels> levels_;
    std::vector<QImage> stretches_; // newest first
    String fileName_;
};
