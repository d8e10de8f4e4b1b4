// SPDX-License-Identifier: MIT
#include "platform/graphics/tiff_cmyk.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// libtiff's functions, loaded the first time a picture needs them: linked,
// libtiff and the libraries of its codecs would be loaded and bound by every
// run of prism-batch, a JPEG's too. <tiffio.h> gives their types, so a
// function of another signature is not taken for one of these.
struct Libtiff {
    decltype(&::TIFFClientOpenExt) TIFFClientOpenExt = nullptr;
    decltype(&::TIFFClose) TIFFClose = nullptr;
    decltype(&::TIFFGetField) TIFFGetField = nullptr;
    decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted = nullptr;
    decltype(&::TIFFIsTiled) TIFFIsTiled = nullptr;
    decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFReadScanline) TIFFReadScanline = nullptr;
    decltype(&::TIFFReadTile) TIFFReadTile = nullptr;
    decltype(&::TIFFScanlineSize) TIFFScanlineSize = nullptr;
    decltype(&::TIFFTileSize) TIFFTileSize = nullptr;
    String failure; // the loader's words when it could not load them all, or empty
};

// Loaded once a process (by whichever thread first asks), and kept to its end.
// PRISM_LIBTIFF_SONAME is the soname of the libtiff the build compiles against.
const Libtiff& loadedLibtiff()
{
    static const Libtiff libtiff = [] {
        Libtiff loaded;
        void* library = ::dlopen(PRISM_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            loaded.failure = QString::fromLocal8Bit(::dlerror());
            return loaded;
        }
        const auto find = [&](const char* name, auto& function) {
            if (!loaded.failure.isEmpty())
                return;
            if (void* symbol = ::dlsym(library, name))
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
            else
                loaded.failure = QString::fromLocal8Bit(::dlerror());
        };
#define PRISM_FIND(name) find(#name, loaded.name)
        PRISM_FIND(TIFFClientOpenExt);
        PRISM_FIND(TIFFClose);
        PRISM_FIND(TIFFGetField);
        PRISM_FIND(TIFFGetFieldDefaulted);
        PRISM_FIND(TIFFIsTiled);
        PRISM_FIND(TIFFOpenOptionsAlloc);
        PRISM_FIND(TIFFOpenOptionsFree);
        PRISM_FIND(TIFFOpenOptionsSetErrorHandlerExtR);
        PRISM_FIND(TIFFOpenOptionsSetMaxSingleMemAlloc);
        PRISM_FIND(TIFFOpenOptionsSetWarningHandlerExtR);
        PRISM_FIND(TIFFReadScanline);
        PRISM_FIND(TIFFReadTile);
        PRISM_FIND(TIFFScanlineSize);
        PRISM_FIND(TIFFTileSize);
#undef PRISM_FIND
        if (loaded.failure.isEmpty())
            return loaded;
        ::dlclose(library);
        Libtiff failed; // none of whose functions point into the closed library
        failed.failure = loaded.failure;
        return failed;
    }();
    return libtiff;
}

// The file's bytes as libtiff reads them: mapped, so that a strip's data are
// read where they lie, never copied whole.
struct Source {
    const uchar* data;
    toff_t size;
    toff_t at = 0;
};

tsize_t readSource(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* source = static_cast<Source*>(handle);
    if (size <= 0 || source->at >= source->size)
        return 0;
    const auto count = static_cast<tsize_t>(std::min<toff_t>(toff_t(size), source->size - source->at));
    std::memcpy(buffer, source->data + source->at, static_cast<std::size_t>(count));
    source->at += toff_t(count);
    return count;
}

tsize_t writeNothing(thandle_t, tdata_t, tsize_t)
{
    return -1;
}

toff_t seekSource(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<Source*>(handle);
    if (whence == SEEK_CUR)
        offset += source->at;
    else if (whence == SEEK_END)
        offset += source->size;
    source->at = offset;
    return offset;
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOfSource(thandle_t handle)
{
    return static_cast<Source*>(handle)->size;
}

int mapSource(thandle_t handle, tdata_t* base, toff_t* size)
{
    auto* source = static_cast<Source*>(handle);
    *base = const_cast<uchar*>(source->data); // libtiff only reads a file opened for reading
    *size = source->size;
    return 1;
}

void unmapNothing(thandle_t, tdata_t, toff_t) {}

// libtiff's words go nowhere: a failure is told by the call's result, and
// the message names the file's damage in Prism's words.
int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// No allocation of libtiff's for one file may pass this: its buffers are a row
// or a tile; a directory asking for more is damaged.
constexpr tmsize_t kLargestAllocation = tmsize_t(256) << 20;

struct CloseTiff {
    decltype(&::TIFFClose) close;
    void operator()(TIFF* tiff) const { close(tiff); }
};

// Rows [top, bottom) of the picture hold C, M, Y and K in the places of red,
// green, blue and the unused fourth sample: made RGB.
void cmykToRgb(QImage& picture, int top, int bottom)
{
    const int width = picture.width();
    for (int y = top; y < bottom; ++y) {
        auto* p = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x, p += 4) {
            const quint32 white = 65535u - p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<quint16>(((65535u - p[c]) * white + 32767u) / 65535u);
            p[3] = 65535;
        }
    }
}

// The samples [0, 4) of `count` pixels of `samplesPerPixel` (in a plane of
// its own when `plane` is 0 to 3) into their places in `row`.
void place(const quint16* samples, int count, int samplesPerPixel, int plane, quint16* row)
{
    if (plane >= 0) {
        for (int x = 0; x < count; ++x)
            row[x * 4 + plane] = samples[x];
        return;
    }
    for (int x = 0; x < count; ++x, samples += samplesPerPixel)
        std::memcpy(row + x * 4, samples, 4 * sizeof(quint16));
}

TiffReadResult readStrips(const Libtiff& libtiff, TIFF* tiff, QImage& picture, int samplesPerPixel, bool planes,
                          const std::atomic<bool>& stop)
{
    const int width = picture.width();
    const int height = picture.height();
    std::vector<quint16> line(std::size_t(std::max<tmsize_t>(libtiff.TIFFScanlineSize(tiff), 1) + 1) / 2);
    if (line.size() < std::size_t(width) * (planes ? 1 : samplesPerPixel))
        return TiffReadResult::Damaged;
    // Plane after plane, each read top to bottom: reading across the planes
    // row by row would decode each plane's strip again from its start.
    for (int plane = planes ? 0 : -1; plane < (planes ? 4 : 0); ++plane) {
        for (int y = 0; y < height; ++y) {
            if (stop.load(std::memory_order_relaxed))
                return TiffReadResult::Stopped;
            if (libtiff.TIFFReadScanline(tiff, line.data(), uint32_t(y), uint16_t(std::max(plane, 0))) < 0)
                return TiffReadResult::Damaged;
            place(line.data(), width, samplesPerPixel, plane, reinterpret_cast<quint16*>(picture.scanLine(y)));
            if (!planes)
                cmykToRgb(picture, y, y + 1); // while the row is in the cache
        }
    }
    if (planes)
        cmykToRgb(picture, 0, height);
    return TiffReadResult::Read;
}

TiffReadResult readTiles(const Libtiff& libtiff, TIFF* tiff, QImage& picture, int samplesPerPixel, bool planes,
                         const std::atomic<bool>& stop)
{
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    if (!libtiff.TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !libtiff.TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) || tileWidth == 0 || tileLength == 0)
        return TiffReadResult::Damaged;
    const std::size_t tileSamples = std::size_t(tileWidth) * tileLength * (planes ? 1 : samplesPerPixel);
    std::vector<quint16> tile(std::size_t(std::max<tmsize_t>(libtiff.TIFFTileSize(tiff), 1) + 1) / 2);
    if (tile.size() < tileSamples)
        return TiffReadResult::Damaged;
    const uint32_t width = uint32_t(picture.width());
    const uint32_t height = uint32_t(picture.height());
    for (int plane = planes ? 0 : -1; plane < (planes ? 4 : 0); ++plane) {
        for (uint32_t top = 0; top < height; top += tileLength) {
            if (stop.load(std::memory_order_relaxed))
                return TiffReadResult::Stopped;
            for (uint32_t left = 0; left < width; left += tileWidth) {
                if (libtiff.TIFFReadTile(tiff, tile.data(), left, top, 0, uint16_t(std::max(plane, 0))) < 0)
                    return TiffReadResult::Damaged;
                const int columns = int(std::min(tileWidth, width - left));
                const uint32_t rows = std::min(tileLength, height - top);
                const std::size_t step = std::size_t(tileWidth) * (planes ? 1 : samplesPerPixel);
                for (uint32_t y = 0; y < rows; ++y)
                    place(tile.data() + y * step, columns, samplesPerPixel, plane,
                          reinterpret_cast<quint16*>(picture.scanLine(int(top + y))) + std::size_t(left) * 4);
            }
        }
    }
    cmykToRgb(picture, 0, picture.height());
    return TiffReadResult::Read;
}

} // namespace

String LibtiffFailure()
{
    return loadedLibtiff().failure;
}

bool ReadsCmyk16Tiff(const TiffDirectory& directory)
{
    return directory.photometric == PHOTOMETRIC_SEPARATED && directory.inkSet == INKSET_CMYK &&
           directory.bitsPerSample == 16 && directory.sampleFormat == SAMPLEFORMAT_UINT &&
           directory.samplesPerPixel >= 4;
}

TiffReadResult ReadCmyk16Tiff(QByteArrayView file, QImage& picture, const std::atomic<bool>& stop, int& orientation)
{
    orientation = 1;
    const Libtiff& libtiff = loadedLibtiff();
    if (!libtiff.failure.isEmpty())
        return TiffReadResult::NoLibtiff;
    Source source{reinterpret_cast<const uchar*>(file.data()), toff_t(file.size())};
    TIFFOpenOptions* options = libtiff.TIFFOpenOptionsAlloc();
    if (!options)
        return TiffReadResult::Damaged;
    libtiff.TIFFOpenOptionsSetErrorHandlerExtR(options, &quiet, nullptr);
    libtiff.TIFFOpenOptionsSetWarningHandlerExtR(options, &quiet, nullptr);
    libtiff.TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestAllocation);
    const std::unique_ptr<TIFF, CloseTiff> tiff(
        libtiff.TIFFClientOpenExt("picture", "r", &source, &readSource, &writeNothing, &seekSource, &closeNothing,
                                  &sizeOfSource, &mapSource, &unmapNothing, options),
        CloseTiff{libtiff.TIFFClose});
    libtiff.TIFFOpenOptionsFree(options);
    if (!tiff)
        return TiffReadResult::Damaged;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    uint16_t bits = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t inkSet = INKSET_CMYK;
    uint16_t planar = PLANARCONFIG_CONTIG;
    libtiff.TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    libtiff.TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    libtiff.TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &inkSet);
    libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (width != uint32_t(picture.width()) || height != uint32_t(picture.height()) ||
        picture.format() != kCmyk16TiffFormat || photometric != PHOTOMETRIC_SEPARATED || bits != 16 ||
        samplesPerPixel < 4 || sampleFormat != SAMPLEFORMAT_UINT || inkSet != INKSET_CMYK)
        return TiffReadResult::Damaged;
    uint16_t stored = 1;
    if (libtiff.TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &stored) && stored >= 1 && stored <= 8)
        orientation = stored;
    const bool planes = planar == PLANARCONFIG_SEPARATE;
    if (libtiff.TIFFIsTiled(tiff.get()))
        return readTiles(libtiff, tiff.get(), picture, samplesPerPixel, planes, stop);
    return readStrips(libtiff, tiff.get(), picture, samplesPerPixel, planes, stop);
}
