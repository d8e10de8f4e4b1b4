// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_formats.h"

#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/raster_image.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Maps a file extension to a factory for the graphic that reads it, filling the shared registry in
// two stages. Extensions are normalised on the way in and on lookup, so ".JPG" and "jpg" meet as
// one key. Find tries the small first list and completes the registry only on a miss; listing or
// changing the formats completes it at once. The memory estimate uses the same lookup, then asks a
// fresh graphic for the file's header.
String normalised(const String& extension)
{
    String result = extension.toLower();
    if (result.startsWith(QLatin1Char('.')))
        result.remove(0, 1);
    return result;
}

// The result points into the vector, so it must not be kept across a change to that vector.
const PictureFormat* findIn(const std::vector<PictureFormat>& formats, const String& key)
{
    auto found =
        std::find_if(formats.begin(), formats.end(), [&](const PictureFormat& f) { return f.extension == key; });
    return found == formats.end() ? nullptr : &*found;
}

void registerJpeg(PictureFormats& formats)
{
    const auto jpeg = [] { return std::make_unique<TJPEGImage>(); };
    formats.Register(QStringLiteral("jpeg"), QStringLiteral("JPEG Image File"), jpeg);
    formats.Register(QStringLiteral("jpg"), QStringLiteral("JPEG Image File"), jpeg);
}

void registerReadersAndTga(PictureFormats& formats)
{
    for (const RasterFormat& raster : RasterImageFormats()) {
        // A copy for the factory to capture by value, since it runs long after the loop has ended.
        const String extension = raster.extension;
        formats.Register(extension, raster.description,
                         [extension] { return std::make_unique<TRasterImage>(extension); });
    }
    // Read by Prism itself (tga_image.h), in the place of Qt's where Qt has one.
    formats.Register(QStringLiteral("tga"), QStringLiteral("Targa Images"),
                     [] { return std::make_unique<TRasterImage>(QStringLiteral("tga")); });
}

} // namespace

PictureFormats& PictureFormats::Instance()
{
    // Built once even when threads race to it, and never deleted, so it can still be used while
    // other statics are destroyed.
    static PictureFormats* formats = [] {
        auto* registry = new PictureFormats;
        registerJpeg(*registry);
        registry->first_ = registry->formats_;
        registry->rest_ = registerReadersAndTga;
        // Cleared last: while it is true, the Register calls of registerJpeg return from
        // RegisterTheRest at once, before rest_ is set.
        registry->complete_ = false;
        return registry;
    }();
    return *formats;
}

void PictureFormats::RegisterTheRest() const
{
    // The rest registers through Register, which must not wait for itself.
    static thread_local bool registering = false;
    // The flag is per thread: the registering thread passes through, where entering call_once
    // again would deadlock, while other threads go on to call_once and wait.
    if (registering || complete_.load(std::memory_order_acquire))
        return;
    std::call_once(restOnce_, [this] {
        auto* self = const_cast<PictureFormats*>(this);
        registering = true;
        rest_(*self);
        registering = false;
        // Pairs with the acquire loads: a thread that reads true also sees formats_ filled.
        self->complete_.store(true, std::memory_order_release);
    });
}

const std::vector<PictureFormat>& PictureFormats::All() const
{
    RegisterTheRest();
    return formats_;
}

void PictureFormats::Register(const String& extension, const String& description, GraphicFactory create)
{
    // The built-in formats must come first, or they would later replace what the caller registers
    // now.
    RegisterTheRest();
    PictureFormat format{normalised(extension), description, std::move(create)};
    auto existing = std::find_if(formats_.begin(), formats_.end(),
                                 [&](const PictureFormat& f) { return f.extension == format.extension; });
    if (existing != formats_.end())
        *existing = std::move(format);
    else
        formats_.push_back(std::move(format));
}

void PictureFormats::Unregister(const String& extension)
{
    // Completing first keeps a removed format from coming back later, and stops Find from
    // answering out of first_, which still holds "jpg".
    RegisterTheRest();
    const String key = normalised(extension);
    std::erase_if(formats_, [&](const PictureFormat& f) { return f.extension == key; });
}

const PictureFormat* PictureFormats::Find(const String& extension) const
{
    const String key = normalised(extension);
    if (key.isEmpty())
        return nullptr;
    // Before the rest is registered, the first formats answer for themselves.
    if (!complete_.load(std::memory_order_acquire)) {
        // "jpg" is answered here; "png" misses, completes the registry and is looked up in
        // formats_ below.
        if (const PictureFormat* format = findIn(first_, key))
            return format;
        RegisterTheRest();
    }
    return findIn(formats_, key);
}

qint64 EstimateDecodeMemory(const String& fileName)
{
    const PictureFormat* format = PictureFormats::Instance().Find(QFileInfo(fileName).suffix());
    if (!format)
        return 0;
    // The temporary graphic lives only for this statement, and its picture is not decoded.
    const std::optional<DecodeHeader> header = format->create()->ReadDecodeHeader(fileName);
    return header ? DecodeMemoryNeed(*header) : 0;
}

void RegisterBuiltInPictureFormats(PictureFormats& formats)
{
    registerJpeg(formats);
    registerReadersAndTga(formats);
}
