// SPDX-License-Identifier: MIT
// The whole sequence a user clicks through, Load, Button3, Button2 and Save, on
// the main window (never shown) with a 24-megapixel (6000 x 4000) 4:2:0 colour
// JPEG, beside a bare libjpeg-turbo decode of the same file with the same
// settings, in the same run. Ends with the ratio sequence / bare decode.
#include "app/window/form1.h"
#include "bench_support.h"
#include "platform/controls/application.h"
#include "platform/controls/confirm.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

QString photoPath;
QString savePath; // the Save command appends ".jpg"
QByteArray photoBytes;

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
template <class Command> bool RunCommands(benchmark::State& state, Command&& command)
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

// libjpeg-turbo alone, with the settings Prism decodes with.
void BareDecodeOfThePhoto(benchmark::State& state)
{
    RunBareDecodes(state, photoBytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // the window and its panes are widgets
    benchmark::Initialize(&argc, argv);
    Application->Initialize();
    QTemporaryDir dir;
    const BenchPhoto photo = MakeBenchPhoto(dir);
    photoPath = photo.path;
    photoBytes = photo.bytes;
    savePath = dir.filePath("saved");
    if (!dir.isValid() || photoBytes.isEmpty()) {
        std::fprintf(stderr, "cannot make the %d x %d photo with %s\n", kPhotoWidth, kPhotoHeight, CJPEG_PROGRAM);
        return 1;
    }
    // Several runs of each: the first run of a process also pays for fresh
    // memory pages, which later runs reuse (bench/compare-with-djpeg measures the
    // one-shot process).
    benchmark::RegisterBenchmark("BM_BareDecode", BareDecodeOfThePhoto)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_Sequence", Sequence)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_SequenceAfterLoad", SequenceAfterLoad)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RatioReporter reporter("ratio Load, Button3, Button2, Save / bare decode:",
                           {{"Sequence", "BM_Sequence", "BM_BareDecode"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
