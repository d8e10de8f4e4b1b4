// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>

namespace {

// Streams the synthetic photo as a binary PPM, one 18000-byte row at a time. The fixed seed makes
// the picture the same on every run, and the file is closed on return, before cjpeg opens it.
bool writePhotoPpm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("P6\n" + QByteArray::number(kPhotoWidth) + ' ' + QByteArray::number(kPhotoHeight) + "\n255\n");
    std::vector<unsigned char> row(kPhotoWidth * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The low bits of this generator repeat after short periods, so the jitter is taken
            // from bit 16 up; it lies in -12..11.
            const int jitter = static_cast<int>((noise >> 16) % 24) - 12;
            // Slanted stripes: at y = 0, x = 22 gives 154 / 5 = 30 and +20, x = 23 gives 161 / 5 =
            // 32 and -20.
            const int ripple = ((x * 7 + y * 3) / 5 % 64 < 32) ? 20 : -20;
            const int cell = ((x / 97 + y / 61) % 3) * 40;
            const int r = x * 200 / kPhotoWidth + cell / 2 + jitter + ripple / 2;
            const int g = y * 180 / kPhotoHeight + 30 + jitter - ripple / 3;
            const int b = 255 - (x + y) * 160 / (kPhotoWidth + kPhotoHeight) - cell / 3 + jitter / 2 + ripple;
            // The sums leave the byte range, so an unclamped cast would wrap: at x = 0, y = 0 blue
            // is at least 255 - 6 + 20 = 269.
            row[x * 3 + 0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            row[x * 3 + 2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
        file.write(reinterpret_cast<const char*>(row.data()), static_cast<qint64>(row.size()));
    }
    return file.error() == QFileDevice::NoError;
}

} // namespace

BenchPhoto MakeBenchPhoto(const QTemporaryDir& dir)
{
    BenchPhoto photo{dir.filePath("photo.jpg"), {}};
    const QString ppm = dir.filePath("photo.ppm");
    if (!writePhotoPpm(ppm))
        return photo;
    QProcess cjpeg;
    cjpeg.start(CJPEG_PROGRAM, {"-sample", "2x2", "-quality", "90", "-outfile", photo.path, ppm});
    // A cjpeg that cannot start also ends here, with the bytes left empty. The exit code means
    // something only after a normal exit, so the status is tested first.
    if (!cjpeg.waitForFinished(120000) || cjpeg.exitStatus() != QProcess::NormalExit || cjpeg.exitCode() != 0)
        return photo;
    QFile::remove(ppm);
    QFile jpeg(photo.path);
    if (jpeg.open(QIODevice::ReadOnly))
        photo.bytes = jpeg.readAll();
    return photo;
}

// The stock error manager ends the process on a fatal error, so `jpeg` must hold a decodable
// image.
void BareDecode(const QByteArray& jpeg, std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // Set before the decompressor is created, because creation already reports its errors through
    // it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The data is read in place, so `jpeg` must stay unchanged until the decode finishes.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header resets these settings to defaults, so they are set after it and before the
    // start, which fixes the output size.
    info.scale_num = 1;
    info.scale_denom = 1;
    info.dct_method = JDCT_FLOAT;
    info.do_block_smoothing = TRUE;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
    pixels.resize(stride * info.output_height);
    // jpeg_read_scanlines advances output_scanline, which is what ends the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void RunBareDecodes(benchmark::State& state, const QByteArray& jpeg)
{
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        BareDecode(jpeg, pixels);
        // Keeps the compiler from dropping the decoded pixels as unused.
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

BenchPanes::BenchPanes()
{
    for (int i = 0; i < 9; i++) {
        images_[i] = std::make_unique<TImage>();
        images_[i]->Width = i >= 6 ? 256 : 193;
        images_[i]->Height = i >= 6 ? 256 : 209;
        images_[i]->Stretch = true;
    }
}

// The pointers stay owned by this object, which must outlive the Panes.
Panes BenchPanes::panes() const
{
    return Panes{images_[0].get(), images_[1].get(), images_[2].get(), images_[3].get(), images_[4].get(),
                 images_[5].get(), images_[6].get(), images_[7].get(), images_[8].get()};
}

RatioReporter::RatioReporter(std::string heading, std::vector<Ratio> ratios)
    : heading_(std::move(heading)), ratios_(std::move(ratios))
{}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    // Aggregates arrive after the single repetitions, so the median overwrites their times.
    for (const Run& run : runs) {
        // With --benchmark_repetitions the median stands for the benchmark.
        if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
            times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    std::printf("\n%s\n", heading_.c_str());
    for (const Ratio& ratio : ratios_) {
        const auto numerator = times_.find(ratio.numerator);
        const auto denominator = times_.find(ratio.denominator);
        // A benchmark left out by a filter has no time, and its ratio is skipped. Both times must
        // be in the same unit: 150 over 120 prints 1.250.
        if (numerator != times_.end() && denominator != times_.end() && denominator->second > 0)
            std::printf("  %-12s %6.3f\n", ratio.label.c_str(), numerator->second / denominator->second);
    }
}
