// SPDX-License-Identifier: MIT
// The parent of a "prism-batch each" run. The panes are widgets, usable from one
// thread of a process only, so the pictures are shared among worker processes:
// each is prism-batch itself (a copy of the parent made by fork, or the program
// started anew), started once and fed picture after picture, so the start-up of
// Qt is paid once per job, not once per picture. The parent then never
// decodes; it reads headers for the memory cap, keeps the order of the answers
// and writes the lines. "stats" alone needs no window: its lines are made on
// threads of the parent that touch no widget, without worker processes.
#include "app/each/batch_each.h"

#include "app/each/batch_inputs.h"
#include "app/batch/batch_statistics.h"
#include "app/each/batch_worker.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/picture_memory.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---- the command line ----

bool NeedsValue(const QString& option)
{
    return option == QLatin1String("--jobs") || option == QLatin1String("--output") ||
           option == QLatin1String("--files-from") || option == QLatin1String("--max-memory");
}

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

// ---- the lines written ----

void AppendJsonText(QByteArray& out, const QByteArray& utf8)
{
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

void AppendJsonString(QByteArray& out, const QString& text)
{
    AppendJsonText(out, text.toUtf8());
}

// "file":NAME as stats writes it: a name that is not UTF-8 with U+FFFD for its
// stray bytes, and then its bytes in hex.
void AppendFileName(QByteArray& out, const QString& file)
{
    const QByteArray bytes = FileNameBytes(file);
    const QByteArray text = QString::fromUtf8(bytes).toUtf8();
    out += "{\"file\":";
    AppendJsonText(out, text);
    if (text != bytes)
        out += ",\"file_bytes\":\"" + bytes.toHex() + '"';
}

QByteArray ErrorLine(const QString& file, const QString& message)
{
    QByteArray line;
    AppendFileName(line, file);
    line += ",\"error\":";
    AppendJsonString(line, message);
    return line + "}\n";
}

// What a picture that succeeded gives: the one object its steps printed (stats),
// or an object of its name alone, with the folder of its outputs added last.
QByteArray SuccessLines(const QString& file, const QByteArray& printed, const QString& outputs)
{
    QByteArray tail;
    if (!outputs.isEmpty()) {
        tail = ",\"outputs\":";
        AppendJsonText(tail, QString::fromUtf8(FileNameBytes(outputs)).toUtf8());
    }
    if (printed.isEmpty()) {
        QByteArray line;
        AppendFileName(line, file);
        return line + tail + "}\n";
    }
    const bool oneObject = printed.startsWith('{') && printed.endsWith("}\n") && printed.count('\n') == 1;
    if (!oneObject)
        return printed.endsWith('\n') ? printed : printed + '\n';
    return printed.left(printed.size() - 2) + tail + "}\n";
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

// ---- the workers ----

struct Worker {
    pid_t pid = -1;
    int socket = -1;        // both its standard input and output
    QByteArray received;    // an answer not yet whole
    qsizetype picture = -1; // the one it works on; -1 when idle
    qint64 bytes = 0;       // that picture's estimate
};

// Whether this process runs on one thread: a copy made by fork then has every
// thread the original had, with no lock held by a thread it lost.
bool OnlyThread()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed() == "1";
    }
    return false;
}

// In the copy made by fork: its standard input and output are `socket`, and
// it keeps nothing else of the parent's (the other workers' sockets, the signal
// pipe, the parent's signal handlers), as a program started anew would not.
[[noreturn]] void BecomeWorker(int socket, BatchWorkerMain workerMain, std::vector<char*>& argv)
{
    ::dup2(socket, STDIN_FILENO);
    ::dup2(socket, STDOUT_FILENO);
    // The requests come through the stream on standard input: whatever the
    // parent had read into it (a list of files, its end) goes.
    __fpurge(stdin);
    std::clearerr(stdin);
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3, last = int(::sysconf(_SC_OPEN_MAX)); fd < last; ++fd)
            ::close(fd);
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Through exit, as a program's end: the worker's own clean-up runs, and the
    // parent's state copied with the memory has nothing to undo outside it.
    std::exit(workerMain(int(argv.size()) - 1, argv.data()));
}

bool StartWorker(Worker& worker, int threads, const QStringList& workerArguments, BatchWorkerMain workerMain)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return false;
    std::vector<QByteArray> words{"prism-batch", kBatchWorkerOption, QByteArray::number(threads)};
    for (const QString& word : workerArguments)
        words.push_back(FileNameBytes(word));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (workerMain && OnlyThread()) {
        // What is buffered would otherwise be written twice, once by each.
        std::fflush(stdout);
        std::fflush(stderr);
        pid = ::fork();
        if (pid == 0)
            BecomeWorker(sockets[1], workerMain, argv);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
        // Not the parent's handlers (they are reset by exec anyway), nor a Ctrl+C
        // ignored by whoever started us: the worker sets its own.
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(sockets[1]);
    if (pid < 0) {
        ::close(sockets[0]);
        return false;
    }
    worker.pid = pid;
    worker.socket = sockets[0];
    worker.received.clear();
    worker.picture = -1;
    return true;
}

// Its input ends: it finishes and exits.
void EndInput(Worker& worker)
{
    if (worker.socket >= 0)
        ::close(worker.socket);
    worker.socket = -1;
}

void StopWorker(Worker& worker)
{
    EndInput(worker);
    if (worker.pid > 0) {
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    worker.pid = -1;
}

bool Send(int socket, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t count = ::send(socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

void WriteOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// ---- threads for "stats" alone ----

// Whether the steps are "stats" and nothing else: its line needs no window.
bool StatsAlone(const std::vector<BatchStep>& steps)
{
    return steps.size() == 1 && steps.front().kind == BatchStep::Kind::Stats;
}

// Threads that make the stats lines of the pictures handed to them, each as a
// load and "stats" in a fresh window would (StatisticsLineOfFile), touching no
// widget. An answer made is told on a pipe, for the parent's poll.
class StatsThreads {
public:
    StatsThreads(size_t count, DecodeOptions options) : options_(std::move(options))
    {
        if (::pipe2(told_, O_CLOEXEC | O_NONBLOCK) != 0)
            told_[0] = told_[1] = -1;
        for (size_t i = 0; i < count; ++i)
            threads_.emplace_back([this] { serve(); });
    }

    // Finishes the pictures handed out, then ends the threads.
    ~StatsThreads()
    {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        handedOut_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        for (int descriptor : told_)
            if (descriptor >= 0)
                ::close(descriptor);
    }

    bool Ready() const { return told_[0] >= 0; }

    void Start(qsizetype picture, const QString& path)
    {
        {
            const std::lock_guard lock(mutex_);
            pictures_.push_back({picture, path});
        }
        handedOut_.notify_one();
    }

    // Readable when answers are there to take.
    int Descriptor() const { return told_[0]; }

    std::vector<std::pair<qsizetype, WorkerAnswer>> Take()
    {
        char bytes[256];
        while (::read(told_[0], bytes, sizeof bytes) > 0) {
        }
        const std::lock_guard lock(mutex_);
        return std::exchange(answers_, {});
    }

private:
    void serve()
    {
        for (;;) {
            std::pair<qsizetype, QString> picture;
            {
                std::unique_lock lock(mutex_);
                handedOut_.wait(lock, [this] { return ending_ || !pictures_.empty(); });
                if (pictures_.empty())
                    return;
                picture = std::move(pictures_.front());
                pictures_.pop_front();
            }
            WorkerAnswer answer = Answer(picture.second, options_);
            {
                const std::lock_guard lock(mutex_);
                answers_.emplace_back(picture.first, std::move(answer));
            }
            const char byte = 1;
            (void)!::write(told_[1], &byte, 1);
        }
    }

    // A failure reads as the window reports it (TApplication::HandleException).
    static WorkerAnswer Answer(const QString& path, const DecodeOptions& options) noexcept
    {
        WorkerAnswer answer;
        try {
            answer.printed = StatisticsLineOfFile(path, options);
            answer.ok = true;
        } catch (const Exception& error) {
            answer.message = error.Message;
        } catch (const std::bad_alloc&) {
            answer.message = QStringLiteral("Out of memory.");
        } catch (const std::exception& error) {
            answer.message = QString::fromLocal8Bit(error.what());
        } catch (...) {
        }
        return answer;
    }

    const DecodeOptions options_;
    int told_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable handedOut_;
    std::deque<std::pair<qsizetype, QString>> pictures_;
    std::vector<std::pair<qsizetype, WorkerAnswer>> answers_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

// ---- progress on a terminal ----

class Progress {
public:
    explicit Progress(qsizetype total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1 && total > 0) {}

    void Update(qsizetype done)
    {
        if (!shown_)
            return;
        const auto now = Clock::now();
        if (done < total_ && now - lastDrawn_ < std::chrono::milliseconds(100))
            return;
        lastDrawn_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? done / seconds : 0;
        QString text = QStringLiteral("%1/%2 pictures").arg(done).arg(total_);
        if (done > 0 && rate > 0) {
            const qint64 left = qint64((total_ - done) / rate + 0.5);
            text += QStringLiteral(", %1 a second, %2:%3 left")
                        .arg(rate, 0, 'f', 1)
                        .arg(left / 60)
                        .arg(left % 60, 2, 10, QLatin1Char('0'));
        }
        Draw(text);
    }

    // Takes the line away, so that other output starts at the left margin.
    void Clear()
    {
        if (shown_ && width_ > 0)
            Draw(QString());
    }

private:
    using Clock = std::chrono::steady_clock;

    void Draw(const QString& text)
    {
        const QByteArray bytes = text.toLocal8Bit();
        const qsizetype blank = std::max<qsizetype>(0, width_ - bytes.size());
        std::fprintf(stderr, "\r%s%*s\r%s", bytes.constData(), int(blank), "", bytes.constData());
        std::fflush(stderr);
        width_ = bytes.size();
    }

    qsizetype total_;
    bool shown_;
    qsizetype width_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

QString DescribeEnd(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("The worker process ended with signal %1 while working on this picture.")
            .arg(WTERMSIG(status));
    return QStringLiteral("The worker process ended while working on this picture.");
}

// ---- the run ----

class EachScheduler {
public:
    EachScheduler(const EachRun& run, std::vector<BatchInput> inputs, BatchWorkerMain workerMain)
        : run_(run), inputs_(std::move(inputs)), lines_(inputs_.size()), progress_(qsizetype(inputs_.size())),
          workerMain_(workerMain)
    {
        placeOutputs_ = std::any_of(run_.steps.begin(), run_.steps.end(),
                                    [](const BatchStep& step) { return !step.argument.isEmpty(); });
        const int cores = std::max(1, QThread::idealThreadCount());
        const int jobs = run_.jobs > 0 ? run_.jobs : cores;
        const size_t count = size_t(std::min<qsizetype>(jobs, std::max<size_t>(1, inputs_.size())));
        // One picture's work may use its share of the cores, no more: with a job
        // per core, each works on one thread.
        threadsPerWorker_ = std::max(1, cores / int(count));
        if (StatsAlone(run_.steps))
            StartStatsThreads(count);
        if (!statsThreads_)
            workers_.resize(count);
    }

    // Returns the signal that stopped the run, or 0.
    int Run()
    {
        CatchStopSignals();
        while (written_ < inputs_.size()) {
            if (!stopSignal_)
                Dispatch();
            if (Busy() == 0) {
                if (stopSignal_ || next_ >= inputs_.size())
                    break;
            }
            Wait();
        }
        progress_.Clear();
        std::fflush(stdout);
        statsThreads_.reset();
        // Every input ends before the first wait, so that the workers close
        // down side by side, not one after another.
        for (Worker& worker : workers_)
            EndInput(worker);
        for (Worker& worker : workers_)
            StopWorker(worker);
        return stopSignal_;
    }

    bool AnyFailed() const { return anyFailed_; }

private:
    // As the workers would set themselves up for their share of the cores.
    void StartStatsThreads(size_t count)
    {
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        DecodeOptions options;
        if (threadsPerWorker_ == 1) {
            options.threads = 1;
            KeepFreedHeapBuffersInProcess(); // the process's own, set once here
        }
        KeepOnlyStretchesWhereTheyServe(run_.steps, options);
        statsThreads_ = std::make_unique<StatsThreads>(count, std::move(options));
        if (!statsThreads_->Ready())
            statsThreads_.reset(); // no pipe to be told on: worker processes instead
        else
            threadSlots_ = count;
    }

    size_t Busy() const
    {
        if (statsThreads_)
            return threadsBusy_;
        return size_t(std::count_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.picture >= 0; }));
    }

    bool MemoryCapHoldsBack()
    {
        if (!nextBytes_) // headers are read only for a cap
            nextBytes_ = run_.maxMemory > 0 ? DecodedBytes(inputs_[next_].path) : 0;
        return run_.maxMemory > 0 && inFlightBytes_ > 0 && inFlightBytes_ + *nextBytes_ > run_.maxMemory;
    }

    void DispatchToThreads()
    {
        while (threadsBusy_ < threadSlots_ && next_ < inputs_.size() && !MemoryCapHoldsBack()) {
            pictureBytes_[qsizetype(next_)] = *nextBytes_;
            inFlightBytes_ += *nextBytes_;
            statsThreads_->Start(qsizetype(next_), inputs_[next_].path);
            ++threadsBusy_;
            ++next_;
            nextBytes_.reset();
        }
    }

    void ReceiveFromThreads()
    {
        for (auto& [picture, answer] : statsThreads_->Take()) {
            --threadsBusy_;
            inFlightBytes_ -= pictureBytes_[picture];
            pictureBytes_.erase(picture);
            const QString& path = inputs_[size_t(picture)].path;
            if (answer.ok)
                Finish(picture, SuccessLines(path, answer.printed, QString()), false);
            else
                Finish(picture, ErrorLine(path, answer.message), true);
        }
    }

    // Hands out pictures in input order while a worker is idle and the memory cap
    // lets the next one in; a picture larger than the cap alone waits until
    // nothing else is in flight.
    void Dispatch()
    {
        if (statsThreads_) {
            DispatchToThreads();
            return;
        }
        for (Worker& worker : workers_) {
            if (next_ >= inputs_.size())
                return;
            if (worker.picture >= 0)
                continue;
            if (MemoryCapHoldsBack())
                return;
            const BatchInput& input = inputs_[next_];
            const QString outputs = placeOutputs_ ? JoinPath(run_.output, input.placement) : QString();
            if (worker.socket < 0 && !StartWorker(worker, threadsPerWorker_, run_.stepWords, workerMain_)) {
                Finish(qsizetype(next_), ErrorLine(input.path, QStringLiteral("Cannot start a worker process.")), true);
                ++next_;
                nextBytes_.reset();
                continue;
            }
            const QByteArray request = EncodeWorkerRequest(input.path, outputs);
            if (!Send(worker.socket, request)) {
                // It ended while idle: the picture goes to a new one.
                Lost(worker, -1);
                if (!StartWorker(worker, threadsPerWorker_, run_.stepWords, workerMain_) || !Send(worker.socket, request)) {
                    Lost(worker, qsizetype(next_));
                    ++next_;
                    nextBytes_.reset();
                    continue;
                }
            }
            worker.picture = qsizetype(next_);
            worker.bytes = *nextBytes_;
            inFlightBytes_ += worker.bytes;
            ++next_;
            nextBytes_.reset();
        }
    }

    void Wait()
    {
        std::vector<pollfd> watched{{signalPipe[0], POLLIN, 0}};
        std::vector<Worker*> owners{nullptr};
        if (statsThreads_) {
            watched.push_back({statsThreads_->Descriptor(), POLLIN, 0});
            owners.push_back(nullptr);
        }
        for (Worker& worker : workers_) {
            if (worker.picture >= 0) {
                watched.push_back({worker.socket, POLLIN, 0});
                owners.push_back(&worker);
            }
        }
        if (::poll(watched.data(), nfds_t(watched.size()), 1000) <= 0)
            return;
        if (watched[0].revents & POLLIN) {
            char signal = 0;
            while (::read(signalPipe[0], &signal, 1) == 1)
                stopSignal_ = signal;
        }
        for (size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            if (owners[i])
                Receive(*owners[i]);
            else
                ReceiveFromThreads();
        }
    }

    void Receive(Worker& worker)
    {
        char buffer[65536];
        const ssize_t count = ::read(worker.socket, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            return;
        if (count <= 0) {
            Lost(worker, worker.picture);
            return;
        }
        worker.received.append(buffer, count);
        const qsizetype end = worker.received.indexOf('\n');
        if (end < 0)
            return;
        const std::optional<WorkerAnswer> answer = DecodeWorkerAnswer(worker.received.left(end));
        worker.received.remove(0, end + 1);
        const qsizetype picture = worker.picture;
        worker.picture = -1;
        inFlightBytes_ -= worker.bytes;
        const BatchInput& input = inputs_[size_t(picture)];
        if (!answer)
            Finish(picture, ErrorLine(input.path, QStringLiteral("The worker process gave no readable answer.")), true);
        else if (!answer->ok)
            Finish(picture, ErrorLine(input.path, answer->message), true);
        else
            Finish(picture, SuccessLines(input.path, answer->printed,
                                         placeOutputs_ ? JoinPath(run_.output, input.placement) : QString()),
                   false);
    }

    // The worker ended (or cannot be reached) before answering: its picture fails
    // and a new worker takes its place when one is needed.
    void Lost(Worker& worker, qsizetype picture)
    {
        ::close(worker.socket);
        worker.socket = -1;
        int status = 0;
        if (worker.pid > 0) {
            while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        worker.pid = -1;
        if (worker.picture >= 0)
            inFlightBytes_ -= worker.bytes;
        worker.picture = -1;
        if (picture >= 0)
            Finish(picture, ErrorLine(inputs_[size_t(picture)].path, DescribeEnd(status)), true);
    }

    // Lines go out in input order as soon as all before them are there.
    void Finish(qsizetype picture, QByteArray lines, bool failed)
    {
        anyFailed_ = anyFailed_ || failed;
        lines_[size_t(picture)] = std::move(lines);
        ++done_;
        bool wrote = false;
        while (written_ < lines_.size() && lines_[written_]) {
            if (!wrote)
                progress_.Clear();
            WriteOut(*lines_[written_]);
            lines_[written_].reset();
            ++written_;
            wrote = true;
        }
        if (wrote)
            std::fflush(stdout);
        progress_.Update(done_);
    }

    const EachRun& run_;
    std::vector<BatchInput> inputs_;
    std::vector<std::optional<QByteArray>> lines_;
    Progress progress_;
    BatchWorkerMain workerMain_;
    std::vector<Worker> workers_;
    std::unique_ptr<StatsThreads> statsThreads_; // instead of workers, for "stats" alone
    size_t threadSlots_ = 0;
    size_t threadsBusy_ = 0;
    std::map<qsizetype, qint64> pictureBytes_; // the estimates of those on the threads
    bool placeOutputs_ = false;
    int threadsPerWorker_ = 1;
    size_t next_ = 0;
    std::optional<qint64> nextBytes_;
    qint64 inFlightBytes_ = 0;
    size_t written_ = 0;
    qsizetype done_ = 0;
    bool anyFailed_ = false;
    int stopSignal_ = 0;
};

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
            if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
                run.help = true;
                return run;
            }
            if (word == QLatin1String("-0")) {
                run.nulSeparated = true;
                continue;
            }
            if (word == QLatin1String("--force")) {
                run.stepWords << word;
                continue;
            }
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            const QString option = equals > 0 ? word.left(equals) : word;
            if (!NeedsValue(option)) {
                error = QStringLiteral("unknown option \"%1\"").arg(word);
                return std::nullopt;
            }
            if (equals < 0 && i + 1 >= arguments.size()) {
                error = QStringLiteral("the option \"%1\" needs a value").arg(option);
                return std::nullopt;
            }
            if (!TakeOption(run, option, equals > 0 ? word.mid(equals + 1) : arguments[++i], error))
                return std::nullopt;
            continue;
        }
        const std::optional<bool> takesArgument = BatchStepTakesArgument(word);
        if (!takesArgument) {
            error = QStringLiteral("unknown step \"%1\"").arg(word);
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
        std::fprintf(stderr, "prism-batch: %s\nTry \"prism-batch --help\".\n", FileNameBytes(error).constData());
        return 2;
    }
    if (run->help) {
        std::fputs((BatchUsage() + EachUsage()).toLocal8Bit().constData(), stdout);
        return 0;
    }
    std::vector<BatchInput> inputs = FindBatchInputs(inputArguments);
    SeparatePlacements(inputs);
    EachScheduler scheduler(*run, std::move(inputs), workerMain);
    const int stoppedBy = scheduler.Run();
    if (stoppedBy)
        return 128 + stoppedBy;
    return scheduler.AnyFailed() ? 1 : 0;
}
