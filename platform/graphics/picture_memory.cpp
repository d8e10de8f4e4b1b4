// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_memory.h"

#include "platform/graphics/picture_limits.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstdlib>

namespace {

// Pictures of 4 MB and more get pages of their own in 2 MB pages where the
// kernel offers them: filling a fresh bitmap in 4 KB pages takes a page fault
// every 4 KB, which added about a quarter to the decode of a 24-megapixel photo.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kOwnPagesFrom = 2 * kHugePage;

struct Mapping {
    void* start;
    std::size_t length;
};

void unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->start, mapping->length);
    delete mapping;
}

void release(void* memory)
{
    std::free(memory);
}

// Anonymous pages are zero when first touched. Mapped one huge page larger than
// needed, so that the pixels can start on a huge page boundary.
QImage mappedImage(std::size_t bytes, int width, int height, qsizetype bytesPerLine, QImage::Format format)
{
    const std::size_t length = bytes + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return QImage();
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* pixels = reinterpret_cast<uchar*>((address + kHugePage - 1) / kHugePage * kHugePage);
    madvise(pixels, bytes, MADV_HUGEPAGE); // only advice: failing changes nothing
    auto* mapping = new Mapping{start, length};
    QImage image(pixels, width, height, bytesPerLine, format, &unmap, mapping);
    if (image.isNull())
        unmap(mapping); // a null image never calls its clean-up
    return image;
}

} // namespace

QImage NewZeroedPicture(const String& fileName, int width, int height, QImage::Format format)
{
    CheckPictureSize(fileName, width, height);
    if (format == QImage::Format_Invalid)
        return QImage();
    const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    // At most 256 megapixels of at most 128 bits: far from overflowing.
    const auto bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    if (bytes >= kOwnPagesFrom)
        return mappedImage(bytes, width, height, bytesPerLine, format);
    void* pixels = std::calloc(bytes, 1);
    if (!pixels)
        return QImage();
    QImage image(static_cast<uchar*>(pixels), width, height, bytesPerLine, format, &release, pixels);
    if (image.isNull())
        release(pixels);
    return image;
}
