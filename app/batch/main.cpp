// SPDX-License-Identifier: MIT
// prism-batch: Prism's commands without a person at the screen. A run of steps
// goes to the window runner (the buttons of a main window that is never shown)
// or, when no step needs a pane, to the headless runner; "each" to the engine
// in app/each. Lines and diagnostics are written here, from the results.
#include "app/batch/batch_statistics.h"
#include "app/batch/batch_steps.h"
#include "app/batch/headless_job_runner.h"
#include "app/batch/json_line.h"
#include "app/batch/library_chatter.h"
#include "app/batch/picture_job.h"
#include "app/batch/prism_batch_modules.h"
#include "app/each/batch_each.h"
#include "app/each/batch_worker.h"
#ifndef PRISM_BATCH_HEADLESS
#include "app/batch/window_job_runner.h"
#include "platform/controls/application.h"
#endif
#include "platform/graphics/file_system.h"
#include "platform/graphics/jpeg/jpeg_image.h"

#ifndef PRISM_BATCH_HEADLESS
#include <QApplication>
#endif
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

void PrintLine(std::FILE* stream, const QString& text)
{
    // File names in messages come back as the bytes they were given.
    std::fprintf(stream, "%s\n", FileNameBytes(text).constData());
}

void PrintFailure(const std::optional<StepFailure>& failure);

// Qt's own chatter (font substitutions and the like) would mix with the one
// message a failing step prints; only its critical and fatal reports stay.
void KeepOnlySeriousQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        LibraryChatter::ReleaseWhole(); // the process ends after this line
    if (type == QtCriticalMsg || type == QtFatalMsg)
        PrintFailure(StepFailure{QString(), message, {}});
}

// Output that cannot be written is a failure, as for GNU programs: "prism-batch
// --help >/dev/full" must not exit with 0. Run at exit, once all is written.
void CloseStandardOutput()
{
    LibraryChatter::PassOnOwnLines();
    if (std::fflush(stdout) != 0) {
        std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: cannot write to standard output: %s\n",
                     std::strerror(errno));
        std::_Exit(1);
    }
    if (std::ferror(stdout)) {
        std::fputs("prism-batch: cannot write to standard output\n", LibraryChatter::OwnStandardError());
        std::_Exit(1);
    }
}

// The line a stats step gives, written at once: a line that cannot be written
// fails the step, so that nothing after it runs as if it had been written.
void WriteStatisticsLine(const QString& file, const QByteArray& fields)
{
    PictureJobResult shown;
    shown.ok = true;
    shown.fields = fields;
    const QByteArray line = PictureLine(file, shown);
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout) !=
            static_cast<size_t>(line.size()) ||
        std::fflush(stdout) != 0) {
        const int error = errno;
        std::clearerr(stdout); // reported here, once
        throw Exception(QStringLiteral("Cannot write the statistics to standard output: %1.").arg(SystemReason(error)));
    }
}

void PrintFailure(const std::optional<StepFailure>& failure)
{
    if (!failure)
        return;
    for (const QString& line : DiagnosticLines(*failure))
        PrintLine(LibraryChatter::OwnStandardError(), line);
}

// Whether a single run can go without a window: it loads first and has no
// pane step.
bool HeadlessRun(const std::vector<BatchStep>& steps)
{
    return !steps.empty() && steps.front().kind == BatchStep::Kind::Load && !NeedsWindow(steps);
}

#ifndef PRISM_BATCH_HEADLESS
// How a single run on the window decodes: the first picture is read and
// decoded while Qt and the window start; its load step takes it over, or does
// the work itself where anything failed. The size is the working pane's, as
// the form gives it: at another size the stretch made meanwhile would only go
// unused.
DecodeOptions WindowRunDecoding(const std::vector<BatchStep>& steps, const QString& firstPicture, qint64 memoryLimit)
{
    DecodeOptions options;
    options.memoryLimit = memoryLimit;
    KeepOnlyStretchesWhereTheyServe(steps, options);
    const QString suffix = QFileInfo(firstPicture).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        DecodeOptions ahead = options;
        ahead.stretchSizes = {QSize(kWorkingPaneWidth, kWorkingPaneHeight)};
        options.ahead = std::make_shared<DecodeAhead>(firstPicture, std::move(ahead));
    }
    return options;
}
#endif

// One run of steps, or a worker of "each" ("--worker THREADS STEP...": its
// share of the threads and the steps, the pictures coming on standard input).
int RunSteps(int argc, char** argv)
{
    LibraryChatter::Install();
    const bool worker = argc > 2 && qstrcmp(argv[1], kBatchWorkerOption) == 0;
    QStringList arguments;
    for (int i = worker ? 3 : 1; i < argc; ++i)
        arguments << FileNameFromBytes(argv[i]); // names are bytes, not always UTF-8
    QString error;
    const std::optional<BatchRun> run = ParseBatchArguments(arguments, error);
    if (!run) {
        PrintLine(LibraryChatter::OwnStandardError(),
                  QStringLiteral("prism-batch: %1\nTry \"prism-batch --help\".").arg(error));
        return 2;
    }
#ifndef PRISM_BATCH_HEADLESS
    if (run->help || run->version) {
        // Written and flushed here: the usage is longer than stdio's buffer, and
        // the reason a write failed is known only at the call that failed.
        const QByteArray text =
            (run->help ? BatchUsage() + EachUsage() + BatchFaultReport() : BatchVersion()).toLocal8Bit();
        if (std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout) !=
                static_cast<size_t>(text.size()) ||
            std::fflush(stdout) != 0) {
            const int error = errno;
            LibraryChatter::PassOnOwnLines();
            std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: cannot write to standard output: %s\n",
                         std::strerror(error));
            std::_Exit(1);
        }
        return 0;
    }
#endif
    qInstallMessageHandler(KeepOnlySeriousQtMessages);
    if (!worker && HeadlessRun(run->steps)) {
        HeadlessJobRunner runner(HeadlessRunDecoding(run->steps, run->pictureMemory));
        const std::optional<StepFailure> failure = runner.RunSteps(run->steps, WriteStatisticsLine);
        PrintFailure(failure);
        // Every line is written and every file in place: taking the picture,
        // the pools and Qt's globals down would only keep the run waiting.
        CloseStandardOutput();
        std::_Exit(failure ? 1 : 0);
    }
#ifdef PRISM_BATCH_HEADLESS
    return kPrismBatchNeedsWindow;
#else

    // Always Qt's offscreen platform, whatever the environment names: the window
    // is never shown, so no display is needed, and what export and screenshot
    // draw does not depend on the desktop it runs on. Qt sees no arguments of
    // ours, so that a file named like one of its options stays a file.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::optional<WorkerRequest> firstRequest;
    DecodeOptions decodeOptions; // this run's, for every window it makes
    if (worker) {
        firstRequest = StartBatchWorker(QByteArray(argv[2]).toInt(), run->steps, decodeOptions);
    } else {
        const BatchStep* first = run->steps.empty() ? nullptr : &run->steps.front();
        decodeOptions =
            WindowRunDecoding(run->steps, first && first->kind == BatchStep::Kind::Load ? first->argument : QString(),
                              run->pictureMemory);
    }
    decodeOptions.memoryLimit = run->pictureMemory;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication qtApplication(qtArgc, qtArgv);

    std::optional<StepFailure> failure;
    try {
        Application->Initialize();
        WindowJobRunner runner(run->force, decodeOptions);
        if (worker) {
            ServeBatchWorker(std::move(firstRequest), run->steps, run->force, runner, decodeOptions.memory.get());
            // Every answer is written and every file in place; taking Qt down
            // piece by piece would only keep the run waiting for this process.
            LibraryChatter::PassOnOwnLines();
            std::_Exit(0);
        }
        failure = runner.RunSteps(run->steps, WriteStatisticsLine);
    } catch (...) {
        // Only start-up can get here; each step reports its own failure.
        failure = StepFailure{QString(), MessageOfCurrentException(), {}};
    }
    if (!worker) // a worker's parent tells of its end, in the picture's line
        PrintFailure(failure);
    // The windows go while the widget application they need is still there.
    Application->DestroyComponents();
    return failure ? 1 : 0;
#endif
}

} // namespace

#ifdef PRISM_BATCH_HEADLESS
extern "C" PRISM_BATCH_ENTRY bool PrismBatchRunsHeadless(int argc, char** argv)
{
    // Workers run steps on a window; "each" runs on threads, without one, only
    // the steps it gives no worker.
    if (argc > 1 && qstrcmp(argv[1], kBatchWorkerOption) == 0)
        return false;
    const bool each = argc > 1 && qstrcmp(argv[1], kBatchEachCommand) == 0;
    QStringList arguments;
    for (int i = each ? 2 : 1; i < argc; ++i)
        arguments << FileNameFromBytes(argv[i]);
    QString error;
    if (each) {
        const std::optional<EachRun> run = ParseEachArguments(arguments, error);
        return run && !run->help && EachRunsOnThreads(run->steps);
    }
    const std::optional<BatchRun> run = ParseBatchArguments(arguments, error);
    return run && !run->help && !run->version && HeadlessRun(run->steps);
}
#endif

extern "C" PRISM_BATCH_ENTRY int PrismBatchMain(int argc, char** argv)
{
    // Once, before any library has a chance to talk; a worker made by fork
    // sets up its own.
    LibraryChatter::Install();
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
