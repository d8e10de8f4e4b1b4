// SPDX-License-Identifier: MIT
#include "app/each/batch_worker.h"

#include "platform/graphics/exceptions.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_memory.h"

#include <QDir>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Field(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : bytes.toHex();
}

QByteArray Unfield(const QByteArray& field)
{
    return field == "-" ? QByteArray() : QByteArray::fromHex(field);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// Standard output of the steps goes to a memory file, read back after each
// picture; the pipe to the parent keeps a descriptor of its own.
class PrintedCapture {
public:
    PrintedCapture()
    {
        std::fflush(stdout);
        answers_ = ::dup(STDOUT_FILENO);
        memory_ = ::memfd_create("prism-batch-printed", MFD_CLOEXEC);
        if (answers_ < 0 || memory_ < 0 || ::dup2(memory_, STDOUT_FILENO) < 0)
            throw Exception(QStringLiteral("Cannot collect the output of the steps."));
        ::fcntl(answers_, F_SETFD, FD_CLOEXEC);
    }

    // False when the memory file cannot be emptied: what the last picture
    // printed would then be read back as this one's.
    bool Start()
    {
        std::fflush(stdout);
        return ::ftruncate(memory_, 0) == 0 && ::lseek(STDOUT_FILENO, 0, SEEK_SET) == 0;
    }

    QByteArray Take()
    {
        std::fflush(stdout);
        const off_t size = ::lseek(memory_, 0, SEEK_END);
        QByteArray printed(qsizetype(size > 0 ? size : 0), Qt::Uninitialized);
        for (qsizetype read = 0; read < printed.size();) {
            const ssize_t count = ::pread(memory_, printed.data() + read, size_t(printed.size() - read), read);
            if (count <= 0) {
                printed.truncate(read);
                break;
            }
            read += count;
        }
        return printed;
    }

    int AnswerDescriptor() const { return answers_; }

private:
    int answers_ = -1;
    int memory_ = -1;
};

// The folders the picture's outputs need, made before its steps run; those left
// empty afterwards (its steps failed or wrote nothing there) are removed again.
class OutputFolders {
public:
    OutputFolders(const QString& outputFolder, const std::vector<BatchStep>& steps)
    {
        if (outputFolder.isEmpty())
            return;
        for (const BatchStep& step : steps) {
            if (step.kind == BatchStep::Kind::Load || step.argument.isEmpty())
                continue;
            Make(ParentOf(step.argument)); // export makes its own folder, not the one above it

        }
    }

    ~OutputFolders()
    {
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
            ::rmdir(FileNameBytes(*folder).constData()); // only an empty one goes
    }

private:
    // Another worker may remove a folder above ours that it made and found
    // empty, between our look and our mkdir: then we look again.
    void Make(const QString& folder)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::vector<QString> missing;
            for (QString above = QDir::cleanPath(folder); !above.isEmpty() && above != QLatin1String(".") &&
                                                          above != QLatin1String("/") && !PathEntryExists(above);
                 above = ParentOf(above))
                missing.push_back(above);
            bool lost = false;
            for (auto made = missing.rbegin(); made != missing.rend() && !lost; ++made) {
                if (::mkdir(FileNameBytes(*made).constData(), 0777) == 0)
                    made_.push_back(*made);
                else
                    lost = errno == ENOENT;
            }
            if (!lost)
                return;
        }
    }

    // By the name's text alone: QFileInfo would lose bytes that are not UTF-8.
    static QString ParentOf(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QString() : path.left(slash);
    }

    std::vector<QString> made_; // outermost first
};

// Waits until the next request has come or `patience` has passed; true when it has.
bool RequestWithin(int patience)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&input, 1, patience)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

} // namespace

QByteArray EncodeWorkerRequest(const QString& path, const QString& outputFolder)
{
    return Field(FileNameBytes(path)) + ' ' + Field(FileNameBytes(outputFolder)) + '\n';
}

QByteArray EncodeWorkerAnswer(const WorkerAnswer& answer)
{
    return QByteArray(answer.ok ? "ok" : "failed") + ' ' + Field(answer.printed) + ' ' +
           Field(answer.message.toUtf8()) + '\n';
}

std::optional<WorkerAnswer> DecodeWorkerAnswer(const QByteArray& line)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 3 || (fields[0] != "ok" && fields[0] != "failed"))
        return std::nullopt;
    return WorkerAnswer{fields[0] == "ok", Unfield(fields[1]), QString::fromUtf8(Unfield(fields[2]))};
}

std::vector<BatchStep> StepsForPicture(const QString& path, const QString& outputFolder,
                                       const std::vector<BatchStep>& steps)
{
    std::vector<BatchStep> picture{{BatchStep::Kind::Load, path}};
    for (BatchStep step : steps) {
        if (!step.argument.isEmpty() && !outputFolder.isEmpty())
            step.argument = outputFolder + QLatin1Char('/') + step.argument;
        picture.push_back(step);
    }
    return picture;
}

std::optional<WorkerRequest> ReadWorkerRequest()
{
    static char* line = nullptr; // kept for the next request, as getline reuses it
    static size_t capacity = 0;
    if (::getline(&line, &capacity, stdin) <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = QByteArray(line).trimmed().split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    return WorkerRequest{FileNameFromBytes(Unfield(fields[0])), FileNameFromBytes(Unfield(fields[1]))};
}

std::optional<WorkerRequest> StartBatchWorker(int threads, DecodeOptions& options)
{
    // The process's own settings, set once here at the worker's start.
    if (threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    // With one core's share, a thread beside the decode only competes with the
    // other workers.
    if (threads == 1) {
        options.threads = 1;
        KeepFreedHeapBuffersInProcess();
    }
    // One picture at a time: the next one decodes into the last one's pages,
    // already faulted in, instead of fresh ones the kernel must zero.
    options.memory = std::make_shared<PictureMemoryPool>(threads == 1);
    // The parent sends the first picture as soon as it has started us.
    return ReadWorkerRequest();
}

void KeepOnlyStretchesWhereTheyServe(const std::vector<BatchStep>& steps, DecodeOptions& options)
{
    const bool drawsWindow = std::any_of(steps.begin(), steps.end(), [](const BatchStep& step) {
        return step.kind == BatchStep::Kind::Export || step.kind == BatchStep::Kind::Screenshot;
    });
    if (!drawsWindow && options.threads == 1)
        options.onlyStretches = true;
}

int ServeBatchWorker(std::optional<WorkerRequest> request, const std::vector<BatchStep>& steps,
                     const PictureRunner& runPicture, PictureMemoryPool* memory)
{
    // A Ctrl+C reaches the whole process group: the parent decides what stops.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    PrintedCapture capture;
    for (; request; request = ReadWorkerRequest()) {
        const std::vector<BatchStep> pictureSteps = StepsForPicture(request->path, request->outputFolder, steps);
        WorkerAnswer answer;
        if (!capture.Start()) {
            answer.ok = false;
            answer.message = QStringLiteral("Cannot collect the output of the steps.");
            if (!WriteAll(capture.AnswerDescriptor(), EncodeWorkerAnswer(answer)))
                break;
            continue;
        }
        {
            OutputFolders folders(request->outputFolder, pictureSteps);
            const std::optional<QString> failure = runPicture(pictureSteps);
            answer.ok = !failure;
            answer.message = failure.value_or(QString());
        }
        answer.printed = capture.Take();
        if (!WriteAll(capture.AnswerDescriptor(), EncodeWorkerAnswer(answer)))
            break;
        // The next picture comes a moment after the answer when there is work;
        // when it does not (a memory cap holds it back, the run is ending), the
        // memory kept for it goes back rather than sit outside the cap.
        if (!RequestWithin(20) && memory)
            memory->Release();
    }
    return 0;
}
