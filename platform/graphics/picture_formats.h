// SPDX-License-Identifier: MIT
#pragma once
// The registry of picture file formats, by file extension.

#include "platform/graphics/graphic.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using GraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct PictureFormat {
    String extension; // lower case, without the dot
    String description;
    GraphicFactory create;
};

class PictureFormats {
public:
    // The registry every picture uses. The built-in formats are registered on
    // first use, JPEG's at once and the rest (Qt's readers', TGA) when first
    // needed: asking Qt which formats it reads loads every image plugin it
    // has, which a JPEG's load does without. A Find of "jpeg" or "jpg" does
    // not need them; anything else does, from any thread.
    static PictureFormats& Instance();

    // Registers a reader for the extension (any case, with or without its dot).
    // A later registration of an extension replaces the earlier one in its place.
    void Register(const String& extension, const String& description, GraphicFactory create);
    void Unregister(const String& extension);

    // The format for the extension, compared without regard to case; null if none.
    const PictureFormat* Find(const String& extension) const;

    // Every registered format, in the order of registration.
    const std::vector<PictureFormat>& All() const;

private:
    // Registers what is left for later, once; every caller waits for it.
    void RegisterTheRest() const;

    std::vector<PictureFormat> formats_;
    std::vector<PictureFormat> first_; // formats_ as it was before the rest came; never changed
    std::atomic<bool> complete_{true}; // whether the rest is registered
    void (*rest_)(PictureFormats&) = nullptr;
    mutable std::once_flag restOnce_;
};

// What decoding the file takes at its peak, from its header as the reader its
// extension names reads it (DecodeMemoryNeed); 0 when no reader is registered
// for it or its header cannot be read: its load then fails before it holds
// any memory. Reads the header only.
qint64 EstimateDecodeMemory(const String& fileName);

// The one place where Prism's formats are registered: "jpeg" and then "jpg" for
// the JPEG reader, then every raster format Qt's readers on this machine read,
// then "tga" for Prism's own TGA reader.
void RegisterBuiltInPictureFormats(PictureFormats& formats);
