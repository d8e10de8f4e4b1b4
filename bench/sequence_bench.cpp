// The whole sequence a user clicks through, Load, Button3, Button2 and Save, on
// the main window (never shown) with a 24-megapixel (6000 x 4000) 4:2:0 colour
// JPEG, beside a bare libjpeg-turbo decode of the same file with the same
// settings, in the same run. Ends with the ratio sequence / bare decode.
#include "app/form1.h"
#include "platform/application.h"
#include "platform/confirm.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;

QString photoPath;
QString savePath; // the Save command appends ".jpg"
QByteArray photoBytes;

// Gradients, ripples, cells with hard edges and noise, written row by row: the
// coder meets texture everywhere, as in a photo, and no full-size image is held.
bool WritePhotoPpm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("P6\n" + QByteArray::number(kPhotoWidth) + ' ' + QByteArray::number(kPhotoHeight) + "\n255\n");
    std::vector<unsigned char> row(kPhotoWidth * 3);
    std::uint32_t noise = 2024;
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int jitter = static_cast<int>((noise >> 24) % 20) - 10;
            const int ripple = ((x * 5 + y * 9) / 7 % 48 < 24) ? 18 : -18;
            const int cell = ((x / 83 + y / 71) % 4) * 30;
            const int r = x * 190 / kPhotoWidth + cell / 2 + jitter + ripple / 2;
            const int g = y * 170 / kPhotoHeight + 40 + jitter - ripple / 3 + cell / 4;
            const int b = 240 - (x + y) * 150 / (kPhotoWidth + kPhotoHeight) - cell / 3 + jitter / 2 + ripple;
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
    savePath = dir.filePath("saved");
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

// The window with both dialogs answered and every replace question answered yes.
class BenchWindow {
public:
    BenchWindow() : form_(nullptr)
    {
        form_.OpenPictureDialog1->Chooser = [](String& name) {
            name = photoPath;
            return true;
        };
        form_.SavePictureDialog1->Chooser = [](String& name) {
            name = savePath;
            return true;
        };
        SetQuestionAnswerer([](const String&) { return true; });
    }
    ~BenchWindow() { SetQuestionAnswerer(nullptr); }

    TForm1& form() { return form_; }

private:
    TForm1 form_;
};

// A command that raises ends the benchmark with its message.
template <class Command>
bool RunCommands(benchmark::State& state, Command&& command)
{
    try {
        command();
        return true;
    } catch (Exception& E) {
        state.SkipWithError(E.Message.toStdString().c_str());
        return false;
    }
}

// Load, Button3, Button2, Save, each through its handler, on a fresh window
// each time, as a user who starts Prism for one photo.
void Sequence(benchmark::State& state)
{
    for (auto _ : state) {
        BenchWindow window;
        TForm1& f = window.form();
        if (!RunCommands(state, [&] {
                f.Button1Click(f.Button1);
                f.Button3Click(f.Button3);
                f.Button2Click(f.Button2);
                f.Button4Click(f.Button4);
            }))
            break;
    }
}

// The three steps after Load alone: they work on the small panes only, so their
// cost does not grow with the photo.
void SequenceAfterLoad(benchmark::State& state)
{
    BenchWindow window;
    TForm1& f = window.form();
    if (!RunCommands(state, [&] { f.Button1Click(f.Button1); }))
        return;
    for (auto _ : state) {
        if (!RunCommands(state, [&] {
                f.Button3Click(f.Button3);
                f.Button2Click(f.Button2);
                f.Button4Click(f.Button4);
            }))
            break;
    }
}

// libjpeg-turbo alone, with the settings Prism decodes with, one row per call,
// into a buffer reused for every decode.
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
        info.dct_method = JDCT_FLOAT;
        info.do_block_smoothing = TRUE;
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

// The console report, then the ratio sequence / bare decode.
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
        const auto sequence = times_.find("BM_Sequence");
        const auto bare = times_.find("BM_BareDecode");
        if (sequence != times_.end() && bare != times_.end() && bare->second > 0)
            std::printf("\nratio Load, Button3, Button2, Save / bare decode: %.3f\n", sequence->second / bare->second);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // the window and its panes are widgets
    benchmark::Initialize(&argc, argv);
    Application->Initialize();
    QTemporaryDir dir;
    if (!dir.isValid() || !MakePhotoJpeg(dir)) {
        std::fprintf(stderr, "cannot make the %d x %d photo with %s\n", kPhotoWidth, kPhotoHeight, CJPEG_PROGRAM);
        return 1;
    }
    // Several runs of each: the first run of a process also pays for fresh
    // memory pages, which later runs reuse (bench/compare-with-djpeg measures the
    // one-shot process).
    benchmark::RegisterBenchmark("BM_BareDecode", BareDecode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_Sequence", Sequence)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_SequenceAfterLoad", SequenceAfterLoad)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
