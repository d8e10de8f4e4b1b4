// SPDX-License-Identifier: MIT
// "prism-batch each": its command line, and the run put together from the
// inputs (batch_inputs.h), an executor and the scheduler (each_scheduler.h).
// The panes are widgets, usable from one thread of a process only, so jobs
// with a pane step go to worker processes (worker_executor.h); "stats" alone
// needs no window, and its jobs run on threads of this process
// (thread_executor.h). The lines are made here, from the results.
#include "app/each/batch_each.h"

#include "app/batch/json_line.h"
#include "app/batch/library_chatter.h"
#include "app/each/batch_inputs.h"
#include "app/each/each_scheduler.h"
#include "app/each/thread_executor.h"
#include "app/each/worker_executor.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_limits.h"

#include <QFile>
#include <QImageReader>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>


namespace {

// ---- the command line ----

bool TakeOption(EachRun& run, const QString& option, const QString& value, QString& error)
{
    if (option == QLatin1String("--jobs")) {
        bool number = false;
        run.jobs = value.toInt(&number);
        if (!number || run.jobs < 1) {
            error = QStringLiteral("--jobs needs a whole number of at least 1, not \"%1\"").arg(value);
            return false;
        }
    } else if (option == QLatin1String("--max-memory")) {
        run.maxMemory = ParseMemorySize(value);
        if (run.maxMemory <= 0) {
            error = QStringLiteral("--max-memory needs a size such as 512M or 2G, not \"%1\"").arg(value);
            return false;
        }
    } else if (option == QLatin1String("--output")) {
        run.output = value;
    } else if (option == QLatin1String("--files-from")) {
        run.filesFrom = value;
    }
    if (value.isEmpty()) {
        error = QStringLiteral("the option \"%1\" needs a value").arg(option);
        return false;
    }
    return true;
}

// A step's file or folder is placed inside the picture's own folder: it may not
// lead out of it.
bool StaysInside(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

// Whether the steps are "stats" and nothing else: its line needs no window.
bool StatsAlone(const std::vector<BatchStep>& steps)
{
    return steps.size() == 1 && steps.front().kind == BatchStep::Kind::Stats;
}

QString JoinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The bytes the picture's decoded bitmap will take, from its header alone: three
// a pixel for JPEG (24-bit rows), four for the others. 0 when the header cannot be read:
// such a picture fails before it holds any memory.
qint64 DecodedBytes(const QString& path)
{
    std::unique_ptr<QFile> file;
    try {
        file = OpenPictureFile(path);
    } catch (const Exception&) {
        return 0;
    }
    QImageReader reader(file.get());
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    const bool jpeg = reader.format() == "jpeg" || reader.format() == "jpg";
    return qint64(size.width()) * size.height() * (jpeg ? 3 : 4);
}

// ---- Ctrl+C and SIGTERM ----

int signalPipe[2] = {-1, -1};

void NoteSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    (void)!::write(signalPipe[1], &byte, 1);
}

void CatchStopSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESTART; // a write to standard output is not cut short; poll still wakes
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QByteArray ReadList(const QString& name, QString& error)
{
    QFile list;
    const bool opened = name == QLatin1String("-") ? list.open(stdin, QIODevice::ReadOnly)
                                                    : (list.setFileName(name), list.open(QIODevice::ReadOnly));
    if (!opened) {
        error = QStringLiteral("cannot read the list \"%1\": %2").arg(name, list.errorString());
        return {};
    }
    return list.readAll();
}

} // namespace

qint64 ParseMemorySize(const QString& text)
{
    QString number = text.trimmed();
    qint64 unit = 1;
    for (const QString& suffix : {QStringLiteral("iB"), QStringLiteral("B")}) {
        if (number.endsWith(suffix, Qt::CaseInsensitive) && number.size() > suffix.size()) {
            number.chop(suffix.size());
            break;
        }
    }
    const QString units = QStringLiteral("KMGT");
    if (!number.isEmpty()) {
        const qsizetype power = units.indexOf(number.back().toUpper());
        if (power >= 0) {
            number.chop(1);
            unit = qint64(1) << (10 * (power + 1));
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || value <= 0 || value * double(unit) > 9.0e18)
        return 0;
    return qint64(value * double(unit));
}

std::optional<EachRun> ParseEachArguments(const QStringList& arguments, QString& error)
{
    EachRun run;
    bool inputsFollow = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) {
            inputsFollow = true;
            run.inputs = arguments.mid(i + 1);
            break;
        }
        if (word.startsWith(QLatin1Char('-'))) {
            if (word == QLatin1String("-h")) {
                run.help = true;
                return run;
            }
            if (word == QLatin1String("-0")) {
                run.nulSeparated = true;
                continue;
            }
            static constexpr LongOption kOptions[] = {{"--jobs", true},       {"--output", true},
                                                      {"--files-from", true}, {"--max-memory", true},
                                                      {"--force", false},     {"--help", false}};
            const LongOptionMatch match = MatchLongOption(word, kOptions);
            if (match.outcome != LongOptionMatch::Outcome::Matched) {
                error = LongOptionError(word, match);
                return std::nullopt;
            }
            const QString option = QLatin1String(match.option->name);
            if (option == QLatin1String("--help")) {
                run.help = true;
                return run;
            }
            if (option == QLatin1String("--force")) {
                run.stepWords << option; // for the steps' own reading
                continue;
            }
            if (!match.attachedValue && i + 1 >= arguments.size()) {
                error = QStringLiteral("the option \"%1\" needs a value").arg(option);
                return std::nullopt;
            }
            if (!TakeOption(run, option, match.attachedValue ? *match.attachedValue : arguments[++i], error))
                return std::nullopt;
            continue;
        }
        const std::optional<bool> takesArgument = BatchStepTakesArgument(word);
        if (!takesArgument) {
            // Most often a picture meant to follow "--".
            error = QStringLiteral("unknown step \"%1\" (put -- before the files)").arg(word);
            return std::nullopt;
        }
        if (word == QLatin1String("load")) {
            error = QStringLiteral("each loads every picture itself: the step \"load\" cannot be given");
            return std::nullopt;
        }
        run.stepWords << word;
        if (*takesArgument) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("the step \"%1\" needs an argument").arg(word);
                return std::nullopt;
            }
            const QString& name = arguments[++i];
            if (!StaysInside(name)) {
                error = QStringLiteral("the step \"%1\" writes into each picture's own folder under --output: "
                                       "its name \"%2\" may not be absolute or contain \"..\"")
                            .arg(word, name);
                return std::nullopt;
            }
            run.stepWords << name;
        }
    }
    if (!inputsFollow && run.filesFrom.isEmpty()) {
        error = QStringLiteral("no picture given: name files or folders after \"--\", or a list with --files-from");
        return std::nullopt;
    }
    if (run.nulSeparated && run.filesFrom.isEmpty()) {
        error = QStringLiteral("-0 belongs to --files-from");
        return std::nullopt;
    }
    const std::optional<BatchRun> steps = ParseBatchArguments(run.stepWords, error);
    if (!steps)
        return std::nullopt;
    run.steps = steps->steps;
    // each gives one line per picture: a second step that writes it would
    // make two.
    if (std::count_if(run.steps.begin(), run.steps.end(),
                      [](const BatchStep& step) { return step.kind == BatchStep::Kind::Stats; }) > 1) {
        error = QStringLiteral("the step \"stats\" writes each picture's line, and each gives one line a "
                               "picture: it may be given once");
        return std::nullopt;
    }
    const bool writesFiles = std::any_of(run.steps.begin(), run.steps.end(),
                                         [](const BatchStep& step) { return !step.argument.isEmpty(); });
    if (writesFiles && run.output.isEmpty()) {
        error = QStringLiteral("the steps write files: name the folder for them with --output");
        return std::nullopt;
    }
    return run;
}

QString EachUsage()
{
    return QStringLiteral(
        "\n"
        "Many pictures at once:\n"
        "  prism-batch each [--jobs N] [--output DIR] [--files-from LIST [-0]]\n"
        "                   [--max-memory SIZE] [--force] STEP... -- FILE|DIR...\n"
        "Runs the steps on every picture named after \"--\" (a folder: every picture\n"
        "below it, by the registered extensions, in sorted order, hidden ones left\n"
        "out) and then in LIST (\"-\": standard input; a name a line, or NUL-separated\n"
        "with -0), each loaded as by \"load\" on a fresh window: each gets exactly what\n"
        "a run of its own would give. Standard output gets one JSON line per picture,\n"
        "in input order: what its steps print (stats), else {\"file\": NAME}, with\n"
        "\"outputs\": FOLDER added when steps write files; a picture that fails gives\n"
        "{\"file\": NAME, \"error\": MESSAGE} and the others go on.\n"
        "  --jobs N           pictures at a time (default: one per core), each in a\n"
        "                     worker process; with \"stats\" alone, on a thread\n"
        "  --output DIR       the files and folders that steps name go to\n"
        "                     DIR/PLACE/NAME: PLACE is the picture's path below its\n"
        "                     folder argument, or the base name of a file named\n"
        "                     directly; a PLACE already taken gets -2, -3... after it\n"
        "  --files-from LIST  read more names from LIST\n"
        "  -0                 the names in LIST are separated by NUL bytes\n"
        "  --max-memory SIZE  start no picture whose decoded size (read from its\n"
        "                     header) would take those in work over SIZE (K, M, G:\n"
        "                     binary); a larger one runs when nothing else does\n"
        "Progress goes to standard error while it is a terminal. Exit codes: 0, 1 when\n"
        "any picture failed, 2 for a usage error (nothing runs), 130 or 143 when\n"
        "Ctrl+C or SIGTERM stopped the run (no picture is started after it; those in\n"
        "work are finished).\n");
}

int RunEach(int argc, char** argv, BatchWorkerMain workerMain)
{
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << FileNameFromBytes(argv[i]); // names are bytes, not always UTF-8
    QString error;
    std::optional<EachRun> run = ParseEachArguments(arguments, error);
    QStringList inputArguments;
    if (run && !run->help) {
        inputArguments = run->inputs;
        if (!run->filesFrom.isEmpty()) {
            const QByteArray list = ReadList(run->filesFrom, error);
            if (!error.isEmpty())
                run.reset();
            else
                inputArguments += SplitFileList(list, run->nulSeparated);
        }
    }
    if (!run) {
        std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: %s\nTry \"prism-batch --help\".\n", FileNameBytes(error).constData());
        return 2;
    }
    if (run->help) {
        std::fputs((BatchUsage() + EachUsage() + BatchFaultReport()).toLocal8Bit().constData(), stdout);
        return 0;
    }
    std::vector<BatchInput> inputs = FindBatchInputs(inputArguments);
    SeparatePlacements(inputs);
    const bool placeOutputs = std::any_of(run->steps.begin(), run->steps.end(),
                                          [](const BatchStep& step) { return !step.argument.isEmpty(); });
    std::vector<ScheduledPicture> pictures;
    pictures.reserve(inputs.size());
    for (const BatchInput& input : inputs)
        pictures.push_back({input.path, placeOutputs ? JoinPath(run->output, input.placement) : QString()});

    const int cores = std::max(1, QThread::idealThreadCount());
    const int jobs = run->jobs > 0 ? run->jobs : cores;
    const size_t count = size_t(std::min<qsizetype>(jobs, std::max<size_t>(1, pictures.size())));
    // One picture's work may use its share of the cores, no more: with a job
    // per core, each works on one thread.
    const int threadsPerJob = std::max(1, cores / int(count));
    std::unique_ptr<PictureExecutor> executor;
    if (StatsAlone(run->steps)) {
        executor = std::make_unique<ThreadExecutor>(count, SetUpThreadDecoding(threadsPerJob, run->steps));
    } else {
        executor = std::make_unique<WorkerExecutor>(count, threadsPerJob, run->stepWords, workerMain);
    }

    EachSchedule schedule;
    schedule.steps = run->steps;
    schedule.force = std::find(run->stepWords.begin(), run->stepWords.end(), QLatin1String("--force")) !=
                     run->stepWords.end();
    schedule.maxMemory = run->maxMemory;
    schedule.asked = size_t(jobs);
    schedule.decodedBytes = DecodedBytes;
    QStringList files;
    for (const ScheduledPicture& picture : pictures)
        files << picture.file;
    schedule.write = [files](size_t index, const PictureJobResult& result) {
        const QByteArray line = PictureLine(files[qsizetype(index)], result);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        // What the libraries said about it is dropped, so that it does not
        // pile up over a long run.
        LibraryChatter::PassOnOwnLines();
    };
    CatchStopSignals();
    schedule.stopDescriptor = signalPipe[0];
    EachScheduler scheduler(std::move(pictures), std::move(schedule), *executor);
    const int stoppedBy = scheduler.Run();
    std::fflush(stdout);
    executor.reset();
    if (stoppedBy)
        return 128 + stoppedBy;
    return scheduler.AnyFailed() ? 1 : 0;
}
