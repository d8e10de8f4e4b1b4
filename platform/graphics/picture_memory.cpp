// SPDX-License-Identifier: MIT
#include "platform/graphics/picture_memory.h"

#include "platform/graphics/picture_limits.h"

#include <malloc.h>
#include <sys/mman.h>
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
    uchar* pixels;                                  // the first huge page boundary in it
    std::size_t usable;                             // bytes from `pixels` to the end
    std::shared_ptr<PictureMemoryPool::State> pool; // where it goes back when freed, if anywhere
};

void destroy(Mapping* mapping)
{
    munmap(mapping->start, mapping->length);
    delete mapping;
}

} // namespace

// The mapping of the last picture of the pool freed.
struct PictureMemoryPool::State {
    std::mutex mutex;
    Mapping* kept = nullptr;

    ~State()
    {
        if (kept)
            destroy(kept);
    }

    Mapping* take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(kept, nullptr);
    }
};

namespace {

void unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (const std::shared_ptr<PictureMemoryPool::State> pool = std::move(mapping->pool)) {
        // The one kept is the latest: the next picture is likely of its size.
        const std::lock_guard lock(pool->mutex);
        std::swap(mapping, pool->kept);
    }
    if (mapping)
        destroy(mapping);
}

// The kept mapping when `bytes` fit in it with little to spare; otherwise it
// goes back to the system before other memory is taken, so that a process never
// holds it beside a picture, nor much more than the picture it serves (a memory
// cap counts the pictures in work by their own size).
Mapping* takeKept(PictureMemoryPool::State* pool, std::size_t bytes)
{
    Mapping* mapping = pool ? pool->take() : nullptr;
    if (!mapping)
        return nullptr;
    if (mapping->usable >= bytes && mapping->usable - bytes <= bytes / 4 + kHugePage)
        return mapping;
    destroy(mapping);
    return nullptr;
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
    return new Mapping{start, length, pixels, usable, nullptr};
}

enum class Contents { Zeroed, Overwritten };

QImage mappedImage(PictureMemoryPool* pool, std::size_t bytes, int width, int height, qsizetype bytesPerLine,
                   qsizetype lineBytes, QImage::Format format, Contents contents)
{
    Mapping* mapping = takeKept(pool ? pool->Shared().get() : nullptr, bytes);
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
    if (pool)
        mapping->pool = pool->Shared();
    QImage image(mapping->pixels, width, height, bytesPerLine, format, &unmap, mapping);
    if (image.isNull())
        unmap(mapping); // a null image never calls its clean-up
    return image;
}

QImage newPicture(const String& fileName, int width, int height, QImage::Format format, Contents contents,
                  PictureMemoryPool* pool)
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
        return mappedImage(pool, bytes, width, height, bytesPerLine, lineBytes, format, contents);
    if (pool) {
        if (Mapping* kept = pool->Shared()->take())
            destroy(kept);
    }
    void* pixels = std::calloc(bytes, 1);
    if (!pixels)
        return QImage();
    QImage image(static_cast<uchar*>(pixels), width, height, bytesPerLine, format, &release, pixels);
    if (image.isNull())
        release(pixels);
    return image;
}

} // namespace

PictureMemoryPool::PictureMemoryPool(bool trimsHeap) : state_(std::make_shared<State>()), trimsHeap_(trimsHeap) {}

PictureMemoryPool::~PictureMemoryPool() = default;

void PictureMemoryPool::Release()
{
    if (Mapping* mapping = state_->take())
        destroy(mapping);
#ifdef __GLIBC__
    if (trimsHeap_)
        malloc_trim(0);
#endif
}

QImage NewZeroedPicture(const String& fileName, int width, int height, QImage::Format format, PictureMemoryPool* pool)
{
    return newPicture(fileName, width, height, format, Contents::Zeroed, pool);
}

PictureRowsToOverwrite::PictureRowsToOverwrite(const String& fileName, int width, int height, QImage::Format format,
                                               PictureMemoryPool* pool)
    : image_(newPicture(fileName, width, height, format, Contents::Overwritten, pool))
{
    rows_ = image_.isNull() ? nullptr : image_.bits(); // the image's own: no detach
}

QImage PictureRowsToOverwrite::Take()
{
    QImage taken = std::exchange(image_, QImage());
    rows_ = nullptr;
    if (written_ < taken.height())
        return QImage();
    return taken;
}

void KeepFreedHeapBuffersInProcess()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

void GiveBackFreedHeapBuffersFromNowOn()
{
#ifdef __GLIBC__
    // A thread's arena gives back the free memory at its top once it is at
    // least this much, when a large buffer is freed.
    mallopt(M_TRIM_THRESHOLD, 256 << 10);
#endif
}
