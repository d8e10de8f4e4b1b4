// SPDX-License-Identifier: MIT
// The whole Load command on a 24-megapixel (6000 x 4000) 4:2:0 colour JPEG,
// beside a bare libjpeg-turbo decode of the same file with the same settings
// into a reused buffer, in the same run. Ends with the ratio Load / bare decode,
// and first reports how much a Load of the file raises the peak memory, against
// the size of its decoded bitmap.
#include "analysis/load_command.h"
#include "bench_support.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/resample.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The photo's file and its bytes, made once at start-up.
QString photoPath;
QByteArray photoBytes;

void LoadPhoto()
{
    BenchPanes set;
    TOpenPictureDialog dialog;
    dialog.Chooser = [](String& name) {
        name = photoPath;
        return true;
    };
    LoadAndSplit(set.panes(), &dialog);
}

// The whole command, on fresh panes each time: read the file, its header, decode
// it, stretch it into the working pane, copy and split.
void LoadCommand(benchmark::State& state)
{
    for (auto _ : state)
        LoadPhoto();
}

// The two halves of the command's cost beside the bare decode: the picture
// alone (read, header, decode into a fresh bitmap), and the stretch of the
// decoded bitmap into the working pane's size.
void PictureDecode(benchmark::State& state)
{
    for (auto _ : state) {
        TJPEGImage picture;
        picture.LoadFromFile(photoPath);
        benchmark::DoNotOptimize(picture.DecodedImage().constBits());
    }
}

void StretchDecoded(benchmark::State& state)
{
    TJPEGImage picture;
    picture.LoadFromFile(photoPath);
    const QImage& decoded = picture.DecodedImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(ResampleImage(decoded, QSize(193, 209)).constBits());
}

// The whole-picture level counts the decode adds: one pass over the bitmap.
void CountLevelsOfDecoded(benchmark::State& state)
{
    TJPEGImage picture;
    picture.LoadFromFile(photoPath);
    const QImage& decoded = picture.DecodedImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(CountLevels(decoded).Pixels());
}

// libjpeg-turbo alone, with the settings Prism decodes with.
void BareDecodeOfThePhoto(benchmark::State& state)
{
    RunBareDecodes(state, photoBytes);
}

long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How far one Load raises the process's peak memory. Run before any benchmark,
// while the peak is still what start-up left.
void ReportPeakMemoryOfALoad()
{
    const long before = PeakResidentKilobytes();
    LoadPhoto();
    const long after = PeakResidentKilobytes();
    const double bitmap = kPhotoWidth * 3.0 * kPhotoHeight / 1e6;
    std::printf("peak memory of one Load of the %d x %d photo (%.1f MB file): +%.1f MB; "
                "its decoded bitmap is %.1f MB (ratio %.2f)\n\n",
                kPhotoWidth, kPhotoHeight, photoBytes.size() / 1e6, (after - before) * 1024 / 1e6, bitmap,
                (after - before) * 1024 / 1e6 / bitmap);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // panes are widgets
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const BenchPhoto photo = MakeBenchPhoto(dir);
    photoPath = photo.path;
    photoBytes = photo.bytes;
    if (!dir.isValid() || photoBytes.isEmpty()) {
        std::fprintf(stderr, "cannot make the %d x %d photo with %s\n", kPhotoWidth, kPhotoHeight, CJPEG_PROGRAM);
        return 1;
    }
    ReportPeakMemoryOfALoad();
    benchmark::RegisterBenchmark("BM_BareDecode", BareDecodeOfThePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_LoadCommand", LoadCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PictureDecode", PictureDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_StretchDecoded", StretchDecoded)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CountLevels", CountLevelsOfDecoded)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter(
        "ratio Load / bare decode (target <= 1.05):",
        {{"Load", "BM_LoadCommand", "BM_BareDecode"}, {"level counts", "BM_CountLevels", "BM_BareDecode"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
