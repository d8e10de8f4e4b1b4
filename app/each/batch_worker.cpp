// SPDX-License-Identifier: MIT
#include "app/each/batch_worker.h"

#include "app/batch/batch_statistics.h"
#include "app/batch/library_chatter.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/picture_memory.h"

#include <QFileInfo>
#include <QSize>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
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

bool WriteAllOf(int fd, const QByteArray& bytes)
{
    return WriteAll(bytes.constData(), bytes.size(),
                    [fd](const char* from, size_t count, qsizetype) { return ::write(fd, from, count); }) == 0;
}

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

QByteArray EncodeWorkerRequest(const QString& path, const QString& outputFolder, const QString& reportImages)
{
    QByteArray request = Field(FileNameBytes(path)) + ' ' + Field(FileNameBytes(outputFolder));
    if (!reportImages.isEmpty())
        request += ' ' + Field(FileNameBytes(reportImages));
    return request + '\n';
}

QByteArray EncodeWorkerAnswer(const PictureJobResult& result)
{
    return QByteArray(result.ok ? "ok" : "failed") + ' ' + Field(result.fields) + ' ' +
           Field(FileNameBytes(result.outputs)) + ' ' + Field(result.message.toUtf8()) + '\n';
}

std::optional<PictureJobResult> DecodeWorkerAnswer(const QByteArray& line)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 4 || (fields[0] != "ok" && fields[0] != "failed"))
        return std::nullopt;
    PictureJobResult result;
    result.ok = fields[0] == "ok";
    result.fields = Unfield(fields[1]);
    result.outputs = FileNameFromBytes(Unfield(fields[2]));
    result.message = QString::fromUtf8(Unfield(fields[3]));
    return result;
}

std::optional<WorkerRequest> ReadWorkerRequest()
{
    char* line = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&line, &capacity, stdin);
    const std::unique_ptr<char, decltype(&std::free)> owned(line, &std::free);
    if (length <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = QByteArray(line, length).trimmed().split(' ');
    if (fields.size() != 2 && fields.size() != 3)
        return std::nullopt;
    return WorkerRequest{FileNameFromBytes(Unfield(fields[0])), FileNameFromBytes(Unfield(fields[1])),
                         fields.size() == 3 ? FileNameFromBytes(Unfield(fields[2])) : QString()};
}

namespace {

// How a worker decodes, for its share of the cores.
void SetUpWorkerDecoding(int threads, const std::vector<BatchStep>& steps, DecodeOptions& options)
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
    KeepOnlyStretchesWhereTheyServe(steps, options);
}

} // namespace

std::optional<WorkerRequest> StartBatchWorker(int threads, const std::vector<BatchStep>& steps, DecodeOptions& options)
{
    SetUpWorkerDecoding(threads, steps, options);
    std::optional<WorkerRequest> first = ReadWorkerRequest();
    // The parent sends the first picture as soon as it has started us; it is
    // read and decoded while Qt and the window start, at the working pane's
    // size. Its load step takes it over, or does the work itself where
    // anything failed.
    if (first) {
        const QString suffix = QFileInfo(first->path).suffix().toLower();
        if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
            DecodeOptions ahead = options;
            ahead.stretchSizes = {QSize(kWorkingPaneWidth, kWorkingPaneHeight)};
            options.ahead = std::make_shared<DecodeAhead>(first->path, std::move(ahead));
        }
    }
    return first;
}

void KeepOnlyStretchesWhereTheyServe(const std::vector<BatchStep>& steps, DecodeOptions& options)
{
    const bool drawsWindow = std::any_of(steps.begin(), steps.end(), [](const BatchStep& step) {
        return step.kind == BatchStep::Kind::Export || step.kind == BatchStep::Kind::Screenshot;
    });
    if (!drawsWindow && options.threads == 1)
        options.onlyStretches = true;
}

int ServeBatchWorker(std::optional<WorkerRequest> request, const std::vector<BatchStep>& steps, bool force,
                     PictureJobRunner& runner, PictureMemoryPool* memory)
{
    // A Ctrl+C reaches the whole process group: the parent decides what stops.
    // The parent starts us with both blocked; a worker started by hand gets
    // the same from here on.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    // The answers have a descriptor of their own: nothing a library prints on
    // standard output can fall into them.
    std::fflush(stdout);
    const int answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0)
        return 1;
    if (const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC); nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    for (; request; request = ReadWorkerRequest()) {
        const PictureJob job{request->path, steps, request->outputFolder, force, request->reportImages};
        const PictureJobResult result = RunPictureJob(job, runner);
        LibraryChatter::PassOnOwnLines();
        if (!WriteAllOf(answers, EncodeWorkerAnswer(result)))
            break;
        // The next picture comes a moment after the answer when there is work;
        // when it does not (a memory cap holds it back, the run is ending), the
        // memory kept for it goes back rather than sit outside the cap.
        if (!RequestWithin(20) && memory)
            memory->Release();
    }
    return 0;
}
