// SPDX-License-Identifier: MIT
// The open dialog's preview of a 24-megapixel (6000 x 4000) 4:2:0 colour JPEG,
// beside the full decode a preview once took (the picture as Load reads it), in
// the same run. Ends with the ratio preview / full decode.
#include "bench_support.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_preview.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QString photoPath;

// What the dialog's worker makes of the file: read, decode at 1/8, fit.
void Preview(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PicturePreviewOf(photoPath, QSize(200, 200)).constBits());
}

// The picture as Load reads and decodes it, at full size.
void FullDecode(benchmark::State& state)
{
    for (auto _ : state) {
        TJPEGImage picture;
        picture.LoadFromFile(photoPath);
        benchmark::DoNotOptimize(picture.DecodedImage().constBits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const BenchPhoto photo = MakeBenchPhoto(dir);
    photoPath = photo.path;
    if (!dir.isValid() || photo.bytes.isEmpty()) {
        std::fprintf(stderr, "cannot make the %d x %d photo\n", kPhotoWidth, kPhotoHeight);
        return 1;
    }
    PictureFormats::Instance();
    benchmark::RegisterBenchmark("BM_FullDecode", FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Preview", Preview)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter("ratio preview / full decode:", {{"Preview", "BM_Preview", "BM_FullDecode"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
