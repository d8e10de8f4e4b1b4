// SPDX-License-Identifier: MIT
#pragma once
// The registry of picture file formats, by file extension.

#include "platform/graphics/graphic.h"

#include <functional>
#include <memory>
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
    // first use, so before any window exists.
    static PictureFormats& Instance();

    // Registers a reader for the extension (any case, with or without its dot).
    // A later registration of an extension replaces the earlier one in its place.
    void Register(const String& extension, const String& description, GraphicFactory create);
    void Unregister(const String& extension);

    // The format for the extension, compared without regard to case; null if none.
    const PictureFormat* Find(const String& extension) const;

    // Every registered format, in the order of registration.
    const std::vector<PictureFormat>& All() const { return formats_; }

private:
    std::vector<PictureFormat> formats_;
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
