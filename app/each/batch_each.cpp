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
#include "app/each/each_report.h"
#include "app/each/each_scheduler.h"
#include "app/each/line_file.h"
#include "app/each/thread_executor.h"
#include "app/each/worker_executor.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_limits.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// ---- the command line ----

bool TakeOption(EachRun& run, const QString& option, const QString& value, QString& error)
{
    // Values are stored before they are checked. That does no harm, as a false return makes
    // ParseEachArguments drop the whole run.
    if (option == QLatin1String("--jobs")) {
        bool number = false;
        run.jobs = value.toInt(&number);
        // toInt gives 0 and clears the flag for text that is no number or does not fit an int, so
        // "abc", "2.5" and "0" all end here.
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
    } else if (option == QLatin1String("--lines")) {
        run.lines = value;
    } else if (option == QLatin1String("--report")) {
        run.report = value;
    }
    // This check is for the options that take names. An empty name would later read as an option
    // not given at all, since run.output, run.lines and the others are tested with isEmpty.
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
    // Whole parts are compared, so "..a/b" passes. "a/../b" is refused although it would end up
    // inside, which spares resolving the path.
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

// Whether the steps are "stats" and nothing else: its line needs no window.
bool StatsAlone(const std::vector<BatchStep>& steps)
{
    // The size is checked too, so a stats step with a region step before it does not count.
    return steps.size() == 1 && steps.front().kind == BatchStep::Kind::Stats;
}

// Keeps a folder given with its slash from getting two: "out" and "out/" both give "out/a.png",
// and "/" gives "/a.png".
QString JoinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// ---- Ctrl+C and SIGTERM ----

int signalPipe[2] = {-1, -1};

// Runs as a signal handler, where only async-signal-safe calls such as write are allowed: no
// allocation, no Qt, no stdio. The signal's number travels as one byte (SIGINT is 2, SIGTERM 15)
// to the pipe end that RunEach hands to the scheduler.
void NoteSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    (void)!::write(signalPipe[1], &byte, 1);
}

void CatchStopSignals()
{
    // Non-blocking, so that a full pipe cannot hang the handler, and close-on-exec, so that
    // programs started from here do not inherit it. If the pipe cannot be made, no handler is
    // installed and both signals keep the effect they had.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESTART; // a write to standard output is not cut short; poll still wakes
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Fails by setting error, which the caller must look at: an empty list gives the same empty bytes
// as a failed read. The whole list is read to its end, so a list on standard input must be
// complete before the first picture starts.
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

// Sorts the words into options of each itself, which fill the run at once, and words of the steps,
// which are checked here and gathered in stepWords for ParseBatchArguments to read as a whole.
// "--jobs 4 negative -- a.png" gives jobs 4, the step word "negative" and the input "a.png". Rules
// that join several options are checked after the loop, because the options may come in any order.
std::optional<EachRun> ParseEachArguments(const QStringList& arguments, QString& error)
{
    EachRun run;
    bool inputsFollow = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) {
            inputsFollow = true;
            // Everything after "--" is an input, even a word that starts with a dash or is the
            // name of a step.
            run.inputs = arguments.mid(i + 1);
            break;
        }
        // A step's values and its argument are consumed together with the step further down, so
        // one that starts with a dash does not get here.
        if (word.startsWith(QLatin1Char('-'))) {
            if (word == QLatin1String("-h")) {
                run.help = true;
                return run;
            }
            if (word == QLatin1String("-0")) {
                run.nulSeparated = true;
                continue;
            }
            static constexpr LongOption kOptions[] = {
                {"--jobs", true},   {"--output", true},  {"--files-from", true}, {"--max-memory", true},
                {"--lines", true},  {"--resume", false}, {"--report", true},     {"--picture-memory", true},
                {"--force", false}, {"--help", false}};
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
            if (option == QLatin1String("--resume")) {
                run.resume = true;
                continue;
            }
            if (option == QLatin1String("--force")) {
                run.stepWords << option; // for the steps' own reading
                continue;
            }
            // The value may be attached, as in "--jobs=4", or be the next word, which is then
            // taken whatever it looks like. That is how "--files-from -" gets its dash.
            if (!match.attachedValue && i + 1 >= arguments.size()) {
                error = QStringLiteral("the option \"%1\" needs a value").arg(option);
                return std::nullopt;
            }
            // Both ways of writing the value end as one word, "--picture-memory=2G", so that it
            // stays with its option when the step words are read again or passed to a worker.
            if (option == QLatin1String("--picture-memory")) { // the steps' own, read with them
                run.stepWords << QStringLiteral("%1=%2").arg(option, match.attachedValue ? *match.attachedValue
                                                                                         : arguments[++i]);
                continue;
            }
            if (!TakeOption(run, option, match.attachedValue ? *match.attachedValue : arguments[++i], error))
                return std::nullopt;
            continue;
        }
        const std::optional<BatchStepShape> shape = BatchStepShapeOf(word);
        if (!shape) {
            // Most often a picture meant to follow "--".
            error = QStringLiteral("unknown step \"%1\" (put -- before the files)").arg(word);
            return std::nullopt;
        }
        if (word == QLatin1String("load")) {
            error = QStringLiteral("each loads every picture itself: the step \"load\" cannot be given");
            return std::nullopt;
        }
        run.stepWords << word;
        if (shape->values > 0) {
            // The last value stands at i + values: a step at index 2 with 4 values ends at index
            // 6, so at least 7 words are needed.
            if (i + shape->values >= arguments.size()) {
                error = QStringLiteral("the step \"%1\" needs %2 values").arg(word).arg(shape->values);
                return std::nullopt;
            }
            // A scratch step, used only to check the values while the word they belong to is at
            // hand. The words themselves go on to stepWords and are read again there. Every step
            // with values other than region is read as channels, so a new one needs its own case
            // here.
            BatchStep step{BatchStep::Kind::Load, {}};
            step.kind = word == QLatin1String("region") ? BatchStep::Kind::Region : BatchStep::Kind::Channels;
            const QStringList values = arguments.mid(i + 1, shape->values);
            if (!ReadStepValues(step, values, error))
                return std::nullopt;
            run.stepWords << values;
            i += shape->values;
        }
        // Where a step has both values and an argument, the values come first: i already stands on
        // the last value here.
        if (shape->takesArgument) {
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
    // The test is for the "--" itself, not for names after it: "--" with nothing behind it is
    // accepted and gives a run over no pictures.
    if (!inputsFollow && run.filesFrom.isEmpty()) {
        error = QStringLiteral("no picture given: name files or folders after \"--\", or a list with --files-from");
        return std::nullopt;
    }
    if (run.resume && run.lines.isEmpty()) {
        error = QStringLiteral("--resume goes on with the file of --lines: name it");
        return std::nullopt;
    }
    if (run.nulSeparated && run.filesFrom.isEmpty()) {
        error = QStringLiteral("-0 belongs to --files-from");
        return std::nullopt;
    }
    // A report makes its own figures: it needs no step.
    const bool noSteps =
        !run.report.isEmpty() && std::all_of(run.stepWords.begin(), run.stepWords.end(),
                                             [](const QString& word) { return word == QLatin1String("--force"); });
    // ParseBatchArguments refuses a list without a step, so it is passed by when only the report
    // is wanted. run.steps then stays empty until RunEach adds stats. A --force among the words
    // still counts, because RunEach looks for it in stepWords.
    if (!noSteps) {
        const std::optional<BatchRun> steps = ParseBatchArguments(run.stepWords, error);
        if (!steps)
            return std::nullopt;
        run.steps = steps->steps;
        run.pictureMemory = steps->pictureMemory;
    }
    // each gives one line per picture: a second step that writes it would
    // make two.
    if (std::count_if(run.steps.begin(), run.steps.end(),
                      [](const BatchStep& step) { return step.kind == BatchStep::Kind::Stats; }) > 1) {
        error = QStringLiteral("the step \"stats\" writes each picture's line, and each gives one line a "
                               "picture: it may be given once");
        return std::nullopt;
    }
    // An argument can only mean a file or folder to write here, since load, whose argument is
    // read, was refused above. RunEach decides by the same test whether pictures get output
    // folders.
    const bool writesFiles =
        std::any_of(run.steps.begin(), run.steps.end(), [](const BatchStep& step) { return !step.argument.isEmpty(); });
    if (writesFiles && run.output.isEmpty()) {
        error = QStringLiteral("the steps write files: name the folder for them with --output");
        return std::nullopt;
    }
    return run;
}

// Starts with a blank line because RunEach prints it straight after BatchUsage. The options are
// listed by hand: a change to kOptions or to the exit codes of RunEach has to be made here too.
QString EachUsage()
{
    return QStringLiteral("\n"
                          "Many pictures at once:\n"
                          "  prism-batch each [--jobs N] [--output DIR] [--files-from LIST [-0]]\n"
                          "                   [--max-memory SIZE] [--lines FILE [--resume]] [--report DIR]\n"
                          "                   [--force] STEP... -- FILE|DIR...\n"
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
                          "  --lines FILE       write the lines to FILE (anew), not to standard output,\n"
                          "                     each as soon as it and all before it are made\n"
                          "  --resume           go on with the lines already in the FILE of --lines: the\n"
                          "                     pictures they are for (the first of the inputs, by\n"
                          "                     position) are not run again, a last line cut short is\n"
                          "                     made again; the FILE ends as one run would leave it,\n"
                          "                     and so does the report of --report\n"
                          "  --report DIR       also write DIR/summary.csv (a row of figures a picture)\n"
                          "                     and DIR/index.html (pages of 1000 pictures with their\n"
                          "                     working panes, histograms and flags, a table that\n"
                          "                     sorts and filters), whole or not at all; no step is\n"
                          "                     needed for it. DIR/rows.jsonl keeps the rows as they\n"
                          "                     come, for --resume\n"
                          "Progress goes to standard error while it is a terminal. Exit codes: 0, 1 when\n"
                          "any picture failed, 2 for a usage error (nothing runs), 130 or 143 when\n"
                          "Ctrl+C or SIGTERM stopped the run (no picture is started after it; those in\n"
                          "work are finished).\n");
}

// Judges only the list it is given. With --report and no steps that list is empty and the answer
// is false, while RunEach asks again after adding stats and then does use threads.
bool EachRunsOnThreads(const std::vector<BatchStep>& steps)
{
    return StatsAlone(steps);
}

// Works in a fixed order: read the arguments and the list, give each input its place, open the
// report, cut and open the file of lines, then build the executor and let the scheduler run.
// Faults found before the scheduler starts return 2, so that no picture has been run by then.
// After it, 1 stands for output that could not be written or a picture that failed, and a stop
// signal gives 128 plus its number.
int RunEach(int argc, char** argv, BatchWorkerMain workerMain)
{
    QStringList arguments;
    // Starts at 2, after the program's name and the word "each".
    for (int i = 2; i < argc; ++i)
        arguments << FileNameFromBytes(argv[i]); // names are bytes, not always UTF-8
    QString error;
    std::optional<EachRun> run = ParseEachArguments(arguments, error);
    QStringList inputArguments;
    // Help skips the list, so "--files-from - --help" does not wait for standard input.
    if (run && !run->help) {
        inputArguments = run->inputs;
        if (!run->filesFrom.isEmpty()) {
            const QByteArray list = ReadList(run->filesFrom, error);
            // Dropping the run sends a list that cannot be read down the same path as a wrong
            // argument: message, hint and exit code 2.
            if (!error.isEmpty())
                run.reset();
            else
                inputArguments += SplitFileList(list, run->nulSeparated);
        }
    }
    if (!run) {
        std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: %s\nTry \"prism-batch --help\".\n",
                     FileNameBytes(error).constData());
        return 2;
    }
    if (run->help) {
        // Longer than the buffer, the text fails while it is written: the reason is known only then.
        if (std::fputs((BatchUsage() + EachUsage() + BatchFaultReport()).toLocal8Bit().constData(), stdout) == EOF) {
            std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: cannot write to standard output: %s\n",
                         std::strerror(errno));
            // _Exit leaves without the exit handlers and without flushing the streams again, so
            // the text left in the buffer is not tried a second time.
            std::_Exit(1);
        }
        return 0;
    }
    std::vector<BatchInput> inputs = FindBatchInputs(inputArguments);
    // Done over the whole input list, before a resumed run drops the pictures it has lines for.
    // Each picture therefore gets the same folder as in the earlier run: if "a.png" is done, the
    // second "a.png" still goes to "a.png-2".
    SeparatePlacements(inputs);
    // Asked of the steps as given, before stats is added for the report. The folder stays empty
    // when no step writes, and for an input that already carries an error.
    const bool placeOutputs = std::any_of(run->steps.begin(), run->steps.end(),
                                          [](const BatchStep& step) { return !step.argument.isEmpty(); });
    std::vector<ScheduledPicture> pictures;
    pictures.reserve(inputs.size());
    for (const BatchInput& input : inputs)
        pictures.push_back({input.path,
                            placeOutputs && input.error.isEmpty() ? JoinPath(run->output, input.placement) : QString(),
                            input.error,
                            {}});

    // The names of all inputs, taken before any are dropped for a resume. The report and the kept
    // lines are matched against this full list by position.
    QStringList all;
    for (const ScheduledPicture& picture : pictures)
        all << picture.file;
    const auto usageFailure = [](const QString& message) {
        std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: %s\n", FileNameBytes(message).constData());
        return 2;
    };

    // The report needs every picture's figures and its working pane: stats
    // runs for it where it was not asked for (its fields then stay out of the
    // line), and each job writes the working pane's image. A resumed run goes
    // on with the report the earlier one was writing: as far as it holds the
    // rows and images of the pictures it has lines of.
    std::vector<BatchStep> jobSteps = run->steps;
    // The same steps in two forms: threads are given jobSteps, worker processes read workerWords.
    // A step added to one must be added to the other.
    QStringList workerWords = run->stepWords;
    const bool statsAsked = std::any_of(jobSteps.begin(), jobSteps.end(),
                                        [](const BatchStep& step) { return step.kind == BatchStep::Kind::Stats; });
    std::unique_ptr<EachReport> report;
    // Without a report nothing limits how many earlier lines may be kept.
    size_t resumable = SIZE_MAX;
    if (!run->report.isEmpty()) {
        try {
            report = std::make_unique<EachReport>(run->report);
        } catch (const Exception& failure) {
            return usageFailure(failure.Message);
        }
        if (run->resume) {
            const std::optional<size_t> rows = report->Resumable(all);
            // Lines without report rows cannot be matched up, so the run is refused. A file of
            // lines that is missing or empty has size 0 and passes: there is nothing to resume,
            // and both start from the first picture.
            if (!rows && QFileInfo(run->lines).size() > 0)
                return usageFailure(QStringLiteral("cannot resume the report in \"%1\": the run that wrote \"%2\" "
                                                   "wrote no report there")
                                        .arg(run->report, run->lines));
            resumable = rows.value_or(0);
        }
        if (!statsAsked) {
            jobSteps.push_back({BatchStep::Kind::Stats, {}});
            workerWords << QStringLiteral("stats");
        }
    }

    // The lines go to their file, after those an earlier run left there when it
    // is resumed: its pictures are not run again.
    KeptLines kept;
    std::FILE* linesOut = stdout;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> linesFile(nullptr, std::fclose);
    if (!run->lines.isEmpty()) {
        if (run->resume) {
            const std::optional<KeptLines> earlier = KeepEarlierLines(run->lines, all, error, resumable);
            if (!earlier)
                return usageFailure(error);
            kept = *earlier;
            // From here on an index into pictures is no longer a position among the inputs: the
            // two differ by kept.count.
            pictures.erase(pictures.begin(), pictures.begin() + qsizetype(kept.count));
        }
        // Appends to the lines that were kept, or empties the file for a new run. KeepEarlierLines
        // has to be done with the file before it is opened here.
        linesFile.reset(std::fopen(FileNameBytes(run->lines).constData(), run->resume ? "ab" : "wb"));
        if (!linesFile) {
            std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: cannot write the lines to \"%s\": %s\n",
                         FileNameBytes(run->lines).constData(), std::strerror(errno));
            return 2;
        }
        linesOut = linesFile.get();
    }
    // Begin is told how many pictures are already done. The images are asked for by position among
    // all inputs, so with 40 lines kept the first picture still to run gets those of position 40.
    if (report) {
        try {
            report->Begin(all, kept.count);
            for (size_t i = 0; i < pictures.size(); ++i)
                pictures[i].reportImages = report->ImagesOf(kept.count + i);
        } catch (const Exception& failure) {
            return usageFailure(failure.Message);
        }
    }

    const int cores = std::max(1, QThread::idealThreadCount());
    const int jobs = run->jobs > 0 ? run->jobs : cores;
    // No more jobs than pictures, but at least one even when nothing is left to run, as the
    // division below needs. With 8 cores and 3 pictures, 3 jobs get 2 threads each; with --jobs 16
    // and 20 pictures, 8 / 16 gives 0 and is raised to 1.
    const size_t count = size_t(std::min<qsizetype>(jobs, std::max<size_t>(1, pictures.size())));
    // One picture's work may use its share of the cores, no more: with a job
    // per core, each works on one thread.
    const int threadsPerJob = std::max(1, cores / int(count));
    std::unique_ptr<PictureExecutor> executor;
    // Looks at jobSteps and not at the steps as given, so a run of --report alone, which has
    // become stats alone, needs no workers.
    if (StatsAlone(jobSteps)) {
        DecodeOptions options = SetUpThreadDecoding(threadsPerJob, jobSteps);
        // Threads are handed the picture's memory limit here; workers find it among their words.
        options.memoryLimit = run->pictureMemory;
        executor = std::make_unique<ThreadExecutor>(count, std::move(options));
    } else {
        executor = std::make_unique<WorkerExecutor>(count, threadsPerJob, workerWords, workerMain);
    }

    EachSchedule schedule;
    schedule.steps = jobSteps;
    schedule.force =
        std::find(run->stepWords.begin(), run->stepWords.end(), QLatin1String("--force")) != run->stepWords.end();
    schedule.maxMemory = run->maxMemory;
    schedule.asked = size_t(jobs);
    schedule.decodedBytes = EstimateDecodeMemory; // from the header, as the load checks it
    // A copy of the names still to run, made because pictures is moved into the scheduler below
    // while the write callback goes on needing them. It is built after the erase above, so its
    // indexes are those of the scheduler.
    QStringList files;
    for (const ScheduledPicture& picture : pictures)
        files << picture.file;
    QString reportFailure;
    // Holds references to locals of this function, which must outlive scheduler.Run. The index
    // counts from the first picture of this run, and first turns it into the position among all
    // inputs: with 40 lines kept, index 0 is row 40 of the report.
    schedule.write = [&files, linesOut, &report, statsAsked, &reportFailure,
                      first = kept.count](size_t index, const PictureJobResult& result) {
        const QString& file = files[qsizetype(index)];
        // The row is added before the line is written, so that a line does not get ahead of its
        // row, on which a resume depends. After the first failure the report gets no more rows.
        if (report && reportFailure.isEmpty()) {
            try {
                report->Add(first + index, file, result);
            } catch (const Exception& failure) {
                reportFailure = failure.Message; // the lines go on
            }
        }
        QByteArray line;
        if (statsAsked) {
            line = PictureLine(file, result);
        } else {
            // The result is const and the report has already had its figures, so the fields are
            // cleared in a copy. An error in it still reaches the line.
            PictureJobResult asked = result;
            asked.fields.clear();
            line = PictureLine(file, asked);
        }
        std::fwrite(line.constData(), 1, size_t(line.size()), linesOut);
        // Flushed line by line, so that a reader sees each one when it is made and a run that is
        // killed leaves its finished lines in the file for --resume. A failed write is not looked
        // at here: the stream remembers it until the check after the run.
        std::fflush(linesOut);
        // What the libraries said about it is dropped, so that it does not
        // pile up over a long run.
        LibraryChatter::PassOnOwnLines();
    };
    // Only now, so that Ctrl+C while the list is read or the files are prepared still has its
    // usual effect. It must come before the next line, which reads the pipe's end: -1 when there
    // is no pipe.
    CatchStopSignals();
    schedule.stopDescriptor = signalPipe[0];
    schedule.writesStandardOutput = linesOut == stdout;
    EachScheduler scheduler(std::move(pictures), std::move(schedule), *executor);
    const int stoppedBy = scheduler.Run();
    std::fflush(stdout);
    // Ends the executor before the results are closed and judged below.
    executor.reset();
    // ferror tells of any earlier write that failed, and fclose of the last flush. release hands
    // the file over so that it is not closed twice; when ferror already decides, the pointer still
    // closes it on return.
    if (linesFile && (std::ferror(linesFile.get()) || std::fclose(linesFile.release()) != 0)) {
        std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: cannot write the lines to \"%s\"\n",
                     FileNameBytes(run->lines).constData());
        return 1;
    }
    // Reached after a stop signal as well, but not when the lines could not be written. A failure
    // here or in an earlier Add gives exit code 1, even if the run was also stopped by a signal.
    if (report && reportFailure.isEmpty()) {
        try {
            report->Finish();
        } catch (const Exception& failure) {
            reportFailure = failure.Message;
        }
    }
    if (!reportFailure.isEmpty()) {
        std::fprintf(LibraryChatter::OwnStandardError(), "prism-batch: the report is not written: %s\n",
                     FileNameBytes(reportFailure).constData());
        return 1;
    }
    // The shell's convention for a signal: 2 for SIGINT gives 130, 15 for SIGTERM gives 143. It
    // goes before the failures of single pictures.
    if (stoppedBy)
        return 128 + stoppedBy;
    // Failures among the kept lines count too, so a resumed run ends with the code that one
    // uninterrupted run would have given.
    return scheduler.AnyFailed() || kept.anyFailed ? 1 : 0;
}
