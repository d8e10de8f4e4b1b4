// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_memory.h"

#include "platform/graphics/picture_limits.h"

#include <malloc.h>
#include <sys/mman.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Pictures of 4 MB and more get pages of their own in 2 MB pages where the
// kernel offers them: filling a fresh bitmap in 4 KB pages takes a page fault
// every 4 KB, which added about a quarter to the decode of a 24-megapixel photo.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kOwnPagesFrom = 2 * kHugePage;

struct Mapping {
    void* start;
    std::size_t length;
    uchar* pixels;      // the first huge page boundary in it
    std::size_t usable; // bytes from `pixels` to the end
};

// The mapping of the last picture freed, once KeepFreedPictureMemory was called.
std::atomic<bool> keepingFreed = false;
// The heap keeps what it is given back, once KeepFreedPictureBuffers was called.
std::atomic<bool> keepingBuffers = false;
std::mutex keptMutex;
Mapping* kept = nullptr;

void destroy(Mapping* mapping)
{
    munmap(mapping->start, mapping->length);
    delete mapping;
}

void unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (keepingFreed) {
        // The one kept is the latest: the next picture is likely of its size.
        const std::lock_guard lock(keptMutex);
        std::swap(mapping, kept);
    }
    if (mapping)
        destroy(mapping);
}

// The kept mapping when `bytes` fit in it with little to spare; otherwise it
// goes back to the system before other memory is taken, so that a process never
// holds it beside a picture, nor much more than the picture it serves (a memory
// cap counts the pictures in work by their own size).
Mapping* takeKept(std::size_t bytes)
{
    Mapping* mapping = nullptr;
    {
        const std::lock_guard lock(keptMutex);
        mapping = std::exchange(kept, nullptr);
    }
    if (!mapping)
        return nullptr;
    if (mapping->usable >= bytes && mapping->usable - bytes <= bytes / 4 + kHugePage)
        return mapping;
    destroy(mapping);
    return nullptr;
}

void releaseKept()
{
    Mapping* mapping = nullptr;
    {
        const std::lock_guard lock(keptMutex);
        mapping = std::exchange(kept, nullptr);
    }
    if (mapping)
        destroy(mapping);
}

void release(void* memory)
{
    std::free(memory);
}

// Anonymous pages are zero when first touched. Mapped one huge page larger than
// needed, so that the pixels can start on a huge page boundary.
Mapping* newMapping(std::size_t bytes)
{
    const std::size_t length = bytes + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* pixels = reinterpret_cast<uchar*>((address + kHugePage - 1) / kHugePage * kHugePage);
    madvise(pixels, bytes, MADV_HUGEPAGE); // only advice: failing changes nothing
    const auto usable = static_cast<std::size_t>(static_cast<uchar*>(start) + length - pixels);
    return new Mapping{start, length, pixels, usable};
}

enum class Contents { Zeroed, Overwritten };

QImage mappedImage(std::size_t bytes, int width, int height, qsizetype bytesPerLine, qsizetype lineBytes,
                   QImage::Format format, Contents contents)
{
    Mapping* mapping = takeKept(bytes);
    if (mapping) {
        if (contents == Contents::Zeroed) {
            std::memset(mapping->pixels, 0, bytes);
        } else if (lineBytes < bytesPerLine) {
            for (int y = 0; y < height; ++y)
                std::memset(mapping->pixels + y * bytesPerLine + lineBytes, 0, size_t(bytesPerLine - lineBytes));
        }
    } else {
        mapping = newMapping(bytes);
        if (!mapping)
            return QImage();
    }
    QImage image(mapping->pixels, width, height, bytesPerLine, format, &unmap, mapping);
    if (image.isNull())
        unmap(mapping); // a null image never calls its clean-up
    return image;
}

QImage newPicture(const String& fileName, int width, int height, QImage::Format format, Contents contents)
{
    CheckPictureSize(fileName, width, height);
    if (format == QImage::Format_Invalid)
        return QImage();
    const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    const qsizetype lineBytes = (qsizetype(width) * depth + 7) / 8;
    // At most 256 megapixels of at most 128 bits: far from overflowing.
    const auto bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    if (bytes >= kOwnPagesFrom)
        return mappedImage(bytes, width, height, bytesPerLine, lineBytes, format, contents);
    releaseKept();
    void* pixels = std::calloc(bytes, 1);
    if (!pixels)
        return QImage();
    QImage image(static_cast<uchar*>(pixels), width, height, bytesPerLine, format, &release, pixels);
    if (image.isNull())
        release(pixels);
    return image;
}

} // namespace

QImage NewZeroedPicture(const String& fileName, int width, int height, QImage::Format format)
{
    return newPicture(fileName, width, height, format, Contents::Zeroed);
}

QImage NewPictureToOverwrite(const String& fileName, int width, int height, QImage::Format format)
{
    return newPicture(fileName, width, height, format, Contents::Overwritten);
}

void KeepFreedPictureMemory()
{
    keepingFreed = true;
}

void KeepFreedPictureBuffers()
{
#ifdef __GLIBC__
    // From the heap, and kept there when freed: only the pixels of a very
    // large picture get pages of their own.
    keepingBuffers = true;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

void ReleaseKeptPictureMemory()
{
    releaseKept();
#ifdef __GLIBC__
    if (keepingBuffers)
        malloc_trim(0);
#endif
}
