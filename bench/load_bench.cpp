// The whole Load command on a 24-megapixel (6000 x 4000) 4:2:0 colour JPEG,
// beside a bare libjpeg-turbo decode of the same file with the same settings
// into a reused buffer, in the same run. Ends with the ratio Load / bare decode,
// and first reports how much a Load of the file raises the peak memory, against
// the size of its decoded bitmap.
#include "analysis/load_command.h"
#include "platform/jpeg/jpeg_image.h"
#include "platform/resample.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;

// The photo's file and its bytes, made once at start-up.
QString photoPath;
QByteArray photoBytes;

// A photo-like picture, written row by row so that no full-size image is ever
// held here: smooth gradients, ripples of several sizes, hard edges and noise,
// so that the coder meets texture everywhere, as in a photo.
bool WritePhotoPpm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArrayLiteral("P6\n") + QByteArray::number(kPhotoWidth) + ' ' + QByteArray::number(kPhotoHeight) +
               "\n255\n");
    std::vector<unsigned char> row(kPhotoWidth * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int jitter = static_cast<int>((noise >> 16) % 24) - 12;
            const int ripple = ((x * 7 + y * 3) / 5 % 64 < 32) ? 20 : -20;
            const int cell = ((x / 97 + y / 61) % 3) * 40;
            const int r = x * 200 / kPhotoWidth + cell / 2 + jitter + ripple / 2;
            const int g = y * 180 / kPhotoHeight + 30 + jitter - ripple / 3;
            const int b = 255 - (x + y) * 160 / (kPhotoWidth + kPhotoHeight) - cell / 3 + jitter / 2 + ripple;
            row[x * 3 + 0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            row[x * 3 + 2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
        file.write(reinterpret_cast<const char*>(row.data()), static_cast<qint64>(row.size()));
    }
    return file.error() == QFileDevice::NoError;
}

bool MakePhotoJpeg(const QTemporaryDir& dir)
{
    const QString ppm = dir.filePath("photo.ppm");
    photoPath = dir.filePath("photo.jpg");
    if (!WritePhotoPpm(ppm))
        return false;
    QProcess cjpeg;
    cjpeg.start(CJPEG_PROGRAM, {"-sample", "2x2", "-quality", "90", "-outfile", photoPath, ppm});
    if (!cjpeg.waitForFinished(120000) || cjpeg.exitStatus() != QProcess::NormalExit || cjpeg.exitCode() != 0)
        return false;
    QFile::remove(ppm);
    QFile jpeg(photoPath);
    if (!jpeg.open(QIODevice::ReadOnly))
        return false;
    photoBytes = jpeg.readAll();
    return !photoBytes.isEmpty();
}

// The nine panes at the window's sizes, fresh.
class BenchPanes {
public:
    BenchPanes()
    {
        for (int i = 0; i < 9; i++) {
            images_[i] = std::make_unique<TImage>();
            images_[i]->Width = i >= 6 ? 256 : 193;
            images_[i]->Height = i >= 6 ? 256 : 209;
            images_[i]->Stretch = true;
        }
    }
    Panes panes() const
    {
        return Panes{images_[0].get(), images_[1].get(), images_[2].get(), images_[3].get(), images_[4].get(),
                     images_[5].get(), images_[6].get(), images_[7].get(), images_[8].get()};
    }

private:
    std::array<std::unique_ptr<TImage>, 9> images_;
};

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

// libjpeg-turbo alone, with the settings Prism decodes with, one row per call,
// into a buffer reused for every decode. libjpeg's own error exit ends the
// program, which is all a benchmark needs.
void BareDecode(benchmark::State& state)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(photoBytes.constData()),
                     static_cast<unsigned long>(photoBytes.size()));
        jpeg_read_header(&info, TRUE);
        info.scale_num = 1;
        info.scale_denom = 1;
        info.dct_method = JDCT_FLOAT;
        info.do_block_smoothing = TRUE;
        info.do_fancy_upsampling = TRUE;
        jpeg_start_decompress(&info);
        const size_t stride = static_cast<size_t>(info.output_width) * 3;
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.data() + info.output_scanline * stride;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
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

// The console report, then the ratio Load / bare decode.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With --benchmark_repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto load = times_.find("BM_LoadCommand");
        const auto bare = times_.find("BM_BareDecode");
        if (load != times_.end() && bare != times_.end() && bare->second > 0)
            std::printf("\nratio Load / bare decode (target <= 1.10): %.3f\n", load->second / bare->second);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // panes are widgets
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !MakePhotoJpeg(dir)) {
        std::fprintf(stderr, "cannot make the %d x %d photo with %s\n", kPhotoWidth, kPhotoHeight, CJPEG_PROGRAM);
        return 1;
    }
    ReportPeakMemoryOfALoad();
    benchmark::RegisterBenchmark("BM_BareDecode", BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_LoadCommand", LoadCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PictureDecode", PictureDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_StretchDecoded", StretchDecoded)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
