// SPDX-License-Identifier: MIT
// prism-batch: Prism's commands without a person at the screen. The steps click
// the buttons of a main window that is never shown, with the dialogs answered
// from the arguments, so they run exactly the code the window runs; the pictures
// the panes show are written out as PNG files.
#include "app/each/batch_each.h"
#include "app/batch/batch_statistics.h"
#include "app/batch/batch_steps.h"
#include "app/each/batch_worker.h"
#include "app/window/form1.h"
#include "app/batch/library_chatter.h"
#include "platform/controls/application.h"
#include "platform/controls/confirm.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/jpeg/jpeg_image.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

void PrintLine(FILE* stream, const QString& text)
{
    // File names in messages come back as the bytes they were given.
    std::fprintf(stream, "%s\n", FileNameBytes(text).constData());
}

// Every line of a diagnostic: "prism-batch: FILE: MESSAGE", the message as the
// window shows it, FILE the one the step was about; without "FILE: " for steps
// that have none. A message of several lines gets the prefix on each.
void PrintDiagnostic(const QString& file, const QString& message)
{
    const QString prefix = file.isEmpty() ? QStringLiteral("prism-batch: ") : QStringLiteral("prism-batch: %1: ").arg(file);
    for (const QString& line : message.split(QLatin1Char('\n')))
        PrintLine(stderr, prefix + line);
}

// Qt's own chatter (font substitutions and the like) would mix with the one
// message a failing step prints; only its critical and fatal reports stay.
void KeepOnlySeriousQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        LibraryChatterFilter::ReleaseActiveWhole(); // the process ends after this line
    if (type == QtCriticalMsg || type == QtFatalMsg)
        PrintDiagnostic({}, message);
}

// Output that cannot be written is a failure, as for GNU programs: "prism-batch
// --help >/dev/full" must not exit with 0. Run at exit, once all is written.
void CloseStandardOutput()
{
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "prism-batch: cannot write to standard output: %s\n", std::strerror(errno));
        std::_Exit(1);
    }
    if (std::ferror(stdout)) {
        std::fputs("prism-batch: cannot write to standard output\n", stderr);
        std::_Exit(1);
    }
}

// The window's client area as it would show, drawn at one device pixel per
// pixel whatever scaling the environment asks for.
QImage DrawWindow(QWidget& window)
{
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(window.palette().color(QPalette::Window));
    window.render(&image);
    return image;
}

QByteArray EncodePng(const QImage& image, const QString& fileName)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(fileName, writer.errorString()));
    return encoded;
}

// Makes the folder and the missing ones above it; Undo removes those it made
// unless the step that made them succeeded.
class MadeFolders {
public:
    explicit MadeFolders(const QString& path)
    {
        if (const PathEntryKind kind = TargetKindOf(path); kind != PathEntryKind::Missing) {
            if (kind != PathEntryKind::Folder)
                throw Exception(QStringLiteral("Cannot export into \"%1\": it is not a folder.").arg(path));
            return;
        }
        // By the name's text alone: QFileInfo would lose bytes that are not UTF-8.
        const auto parentOf = [](const QString& folder) {
            const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : folder.left(slash);
        };
        for (QString missing = QDir::cleanPath(path); !missing.isEmpty() && !PathEntryExists(missing);
             missing = parentOf(missing))
            made_.push_back(missing);
        String reason;
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) { // shallowest first
            if (!MakeFolder(*folder, reason)) {
                Undo();
                throw Exception(
                    QStringLiteral("Cannot export into \"%1\": the folder cannot be made: %2.").arg(path, reason));
            }
        }
    }

    ~MadeFolders() { Undo(); }
    void Keep() { made_.clear(); }

private:
    void Undo()
    {
        for (const QString& folder : made_) // deepest first; a folder not empty stays
            rmdir(FileNameBytes(folder).constData());
        made_.clear();
    }

    std::vector<QString> made_;
};

// The panes by the names of their roles.
std::vector<std::pair<TImage*, QString>> NamedPanes(const TForm1& form)
{
    return {
        {form.Image1, QStringLiteral("source.png")},
        {form.Image2, QStringLiteral("working.png")},
        {form.Image3, QStringLiteral("output.png")},
        {form.Image4, QStringLiteral("red.png")},
        {form.Image5, QStringLiteral("green.png")},
        {form.Image6, QStringLiteral("blue.png")},
        {form.Image7, QStringLiteral("red-histogram.png")},
        {form.Image8, QStringLiteral("green-histogram.png")},
        {form.Image9, QStringLiteral("blue-histogram.png")},
    };
}

// Every pane that holds a picture, cut out of the drawn window so that each file
// is exactly what its pane shows there; all are drawn and encoded before the
// first file is written.
void ExportPanes(TForm1& form, const QString& folder)
{
    const QImage window = DrawWindow(form);
    std::vector<std::pair<QString, QByteArray>> encoded;
    for (const auto& [pane, name] : NamedPanes(form)) {
        const TGraphic* graphic = pane->Picture->Graphic;
        if (!graphic || graphic->Empty())
            continue;
        const QRect shown(pane->mapTo(&form, QPoint(0, 0)), pane->size());
        const QString fileName = QDir(folder).filePath(name);
        encoded.emplace_back(fileName, EncodePng(window.copy(shown), fileName));
    }
    MadeFolders made(folder);
    FileWriteSet files;
    for (const auto& [fileName, content] : encoded)
        files.Add(fileName, content);
    files.Commit();
    made.Keep();
}

void WriteScreenshot(TForm1& form, const QString& fileName)
{
    WriteFileSafely(fileName, EncodePng(DrawWindow(form), fileName));
}

class BatchRunner {
public:
    BatchRunner(TForm1& form, bool force) : form_(form)
    {
        // With nobody to ask, --force answers yes; otherwise the question ends
        // the step as its failure, so nothing is replaced silently.
        SetQuestionAnswerer([force](const String& question) {
            if (!force)
                throw Exception(question);
            return true;
        });
    }

    ~BatchRunner() { SetQuestionAnswerer(nullptr); }

    // Runs the step. Its failure goes to Application->OnException.
    void Run(const BatchStep& step)
    {
        const LibraryChatterFilter onlyOurMessages("prism-batch: ");
        switch (step.kind) {
        case BatchStep::Kind::Load:
            form_.OpenPictureDialog1->Chooser = Choose(step.argument);
            form_.Button1->click();
            break;
        case BatchStep::Kind::Reload:
            form_.OpenPictureDialog1->Chooser = [](String&) { return false; };
            form_.Button1->click();
            break;
        case BatchStep::Kind::Negative:
            form_.Button2->click();
            break;
        case BatchStep::Kind::Histogram:
            form_.Button3->click();
            break;
        case BatchStep::Kind::Save:
            form_.SavePictureDialog1->Chooser = Choose(step.argument);
            form_.Button4->click();
            break;
        case BatchStep::Kind::Export:
            DeliverEvent(&form_, [&] { ExportPanes(form_, step.argument); });
            break;
        case BatchStep::Kind::Screenshot:
            DeliverEvent(&form_, [&] { WriteScreenshot(form_, step.argument); });
            break;
        case BatchStep::Kind::Stats:
            DeliverEvent(&form_, [&] { PrintStatistics(form_.GetPanes()); });
            break;
        case BatchStep::Kind::Counts:
            DeliverEvent(&form_, [&] { WriteFileSafely(step.argument, CountsCsv(RequireStatistics(form_.GetPanes()))); });
            break;
        }
    }

private:
    static std::function<bool(String&)> Choose(const QString& fileName)
    {
        return [fileName](String& chosen) {
            chosen = fileName;
            return true;
        };
    }

    TForm1& form_;
};

// One run of steps, or a worker of "each" ("--worker THREADS STEP...": its
// share of the threads and the steps, the pictures coming on standard input).
int RunSteps(int argc, char** argv)
{
    const bool worker = argc > 2 && qstrcmp(argv[1], kBatchWorkerOption) == 0;
    QStringList arguments;
    for (int i = worker ? 3 : 1; i < argc; ++i)
        arguments << FileNameFromBytes(argv[i]); // names are bytes, not always UTF-8
    QString error;
    const std::optional<BatchRun> run = ParseBatchArguments(arguments, error);
    if (!run) {
        PrintLine(stderr, QStringLiteral("prism-batch: %1\nTry \"prism-batch --help\".").arg(error));
        return 2;
    }
    if (run->help || run->version) {
        std::fputs((run->help ? BatchUsage() + EachUsage() : BatchVersion()).toLocal8Bit().constData(), stdout);
        return 0;
    }

    // Always Qt's offscreen platform, whatever the environment names: the window
    // is never shown, so no display is needed, and what export and screenshot
    // draw does not depend on the desktop it runs on. Qt sees no arguments of
    // ours, so that a file named like one of its options stays a file.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The first picture is read and decoded while Qt and the window start; its
    // load step takes it over, or does the work itself where anything failed.
    // The size is the working pane's, as the form gives it: at another size the
    // stretch made meanwhile would only go unused.
    std::optional<WorkerRequest> firstRequest;
    QString firstPicture;
    DecodeOptions decodeOptions; // this run's, for every window it makes
    if (worker) {
        firstRequest = StartBatchWorker(QByteArray(argv[2]).toInt(), decodeOptions);
        firstPicture = firstRequest ? firstRequest->path : QString();
    } else if (!run->steps.empty() && run->steps.front().kind == BatchStep::Kind::Load) {
        firstPicture = run->steps.front().argument;
    }
    KeepOnlyStretchesWhereTheyServe(run->steps, decodeOptions);
    const QString suffix = QFileInfo(firstPicture).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        DecodeOptions ahead = decodeOptions;
        ahead.stretchSizes = {QSize(kWorkingPaneWidth, kWorkingPaneHeight)};
        decodeOptions.ahead = std::make_shared<DecodeAhead>(firstPicture, std::move(ahead));
    }
    qInstallMessageHandler(KeepOnlySeriousQtMessages);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication qtApplication(qtArgc, qtArgv);

    // The report the window gives in a message box, as text: exactly the message,
    // after the file of the step that failed.
    bool failed = false;
    QString failure;
    const BatchStep* running = nullptr;
    Application->OnException = [&](TObject*, Exception* E) {
        if (!worker)
            PrintDiagnostic(running ? BatchStepFile(*running) : QString(), E->Message);
        failure = E->Message;
        failed = true;
    };
    // Each picture of a worker gets a window of its own, as a run of its own would.
    const auto runSteps = [&](const std::vector<BatchStep>& steps) {
        Application->CreateForm<TForm1>(&Form1, decodeOptions);
        BatchRunner runner(*Form1, run->force);
        for (const BatchStep& step : steps) {
            running = &step;
            runner.Run(step);
            if (failed)
                break;
        }
    };
    try {
        Application->Initialize();
        if (worker) {
            const auto runPicture = [&](const std::vector<BatchStep>& steps) -> std::optional<QString> {
                failed = false;
                runSteps(steps);
                Application->DestroyComponents();
                return failed ? std::optional<QString>(failure) : std::nullopt;
            };
            ServeBatchWorker(std::move(firstRequest), run->steps, runPicture, decodeOptions.memory.get());
            // Every answer is written and every file in place; taking Qt down
            // piece by piece would only keep the run waiting for this process.
            std::fflush(stderr);
            std::_Exit(0);
        } else {
            runSteps(run->steps);
        }
    } catch (...) {
        // Only start-up can get here; each step reports its own failure.
        Application->HandleException(nullptr);
        failed = true;
    }
    // The windows go while the widget application they need is still there.
    Application->DestroyComponents();
    Application->OnException = nullptr;
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::atexit(CloseStandardOutput);
    if (argc > 1 && qstrcmp(argv[1], kBatchEachCommand) == 0) {
        // "stats" alone runs on threads of this process, where Qt's readers may talk.
        qInstallMessageHandler(KeepOnlySeriousQtMessages);
        const int code = RunEach(argc, argv, RunSteps);
        // Every line is written and every worker gone: the run is over once
        // the output is; taking Qt's globals down would only make it wait.
        CloseStandardOutput();
        std::_Exit(code);
    }
    return RunSteps(argc, argv);
}
