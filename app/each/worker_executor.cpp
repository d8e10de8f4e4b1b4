// SPDX-License-Identifier: MIT
#include "app/each/worker_executor.h"

#include "app/batch/library_chatter.h"
#include "app/each/batch_worker.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h> // environ, which glibc declares with _GNU_SOURCE (g++ defines it)

struct WorkerExecutor::Worker {
    pid_t pid = -1;
    int socket = -1;        // both its standard input and output
    QByteArray received;    // an answer not yet whole
    qsizetype picture = -1; // the index of the one it works on; -1 when idle
};

namespace {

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

sigset_t StopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

// In the copy made by fork: its standard input and output are `socket`, and
// it keeps nothing else of the parent's (the other workers' sockets, the signal
// pipe, the parent's signal handlers), as a program started anew would not.
[[noreturn]] void BecomeWorker(int socket, BatchWorkerMain workerMain, std::vector<char*>& argv)
{
    LibraryChatter::Uninstall(); // the worker's filter is its own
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
    // Ctrl+C and SIGTERM stay blocked, as they were at the fork: they reach
    // the whole process group, and the parent decides what stops.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    const sigset_t stops = StopSignals();
    ::sigprocmask(SIG_SETMASK, &stops, nullptr);
    // Through exit, as a program's end: the worker's own clean-up runs, and the
    // parent's state copied with the memory has nothing to undo outside it.
    std::exit(workerMain(int(argv.size()) - 1, argv.data()));
}

bool StartWorker(pid_t& startedPid, int& startedSocket, int threads, const QStringList& workerArguments,
                 BatchWorkerMain workerMain)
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
        // The worker holds Ctrl+C and SIGTERM back from its first instruction:
        // one that came while it started would end it, and its picture with it.
        const sigset_t stops = StopSignals();
        sigset_t before;
        ::sigprocmask(SIG_BLOCK, &stops, &before);
        pid = ::fork();
        if (pid == 0)
            BecomeWorker(sockets[1], workerMain, argv);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, LibraryChatter::OwnStandardErrorDescriptor(), STDERR_FILENO);
        // Not the parent's handlers (they are reset by exec anyway), and Ctrl+C
        // and SIGTERM blocked from the first instruction, as for a fork.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        const sigset_t stops = StopSignals();
        posix_spawnattr_setsigmask(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(sockets[1]);
    if (pid < 0) {
        ::close(sockets[0]);
        return false;
    }
    startedPid = pid;
    startedSocket = sockets[0];
    return true;
}

// Its input ends: it finishes and exits.
template <typename Worker> void EndInput(Worker& worker)
{
    if (worker.socket >= 0)
        ::close(worker.socket);
    worker.socket = -1;
}

template <typename Worker> void StopWorker(Worker& worker)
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
    return WriteAll(bytes.constData(), bytes.size(), [socket](const char* from, size_t count, qsizetype) {
               return ::send(socket, from, count, MSG_NOSIGNAL);
           }) == 0;
}

QString DescribeEnd(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("The worker process ended with signal %1 while working on this picture.")
            .arg(WTERMSIG(status));
    return QStringLiteral("The worker process ended while working on this picture.");
}

} // namespace

WorkerExecutor::WorkerExecutor(size_t count, int threadsPerWorker, QStringList stepWords, BatchWorkerMain workerMain)
    : workers_(count), threadsPerWorker_(threadsPerWorker), stepWords_(std::move(stepWords)), workerMain_(workerMain)
{}

WorkerExecutor::~WorkerExecutor()
{
    Finish();
}

size_t WorkerExecutor::Capacity() const
{
    return workers_.size();
}

bool WorkerExecutor::Start(Worker& worker)
{
    if (!StartWorker(worker.pid, worker.socket, threadsPerWorker_, stepWords_, workerMain_))
        return false;
    worker.received.clear();
    worker.picture = -1;
    return true;
}

bool WorkerExecutor::Submit(size_t index, const PictureJob& job)
{
    const auto idle = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.picture < 0; });
    if (idle == workers_.end())
        return false;
    Worker& worker = *idle;
    if (worker.socket < 0 && !Start(worker)) {
        // As many as could be had: those running, whose pictures go on. The
        // places of the others go.
        std::erase_if(workers_, [](const Worker& w) { return w.socket < 0; });
        return false;
    }
    const QByteArray request = EncodeWorkerRequest(job.file, job.outputFolder, job.reportImages);
    if (!Send(worker.socket, request)) {
        // It ended while idle: the picture goes to a new one.
        Lost(worker);
        if (!Start(worker) || !Send(worker.socket, request)) {
            worker.picture = qsizetype(index);
            Lost(worker);
            return true;
        }
    }
    worker.picture = qsizetype(index);
    return true;
}

void WorkerExecutor::Wait(int wake)
{
    std::vector<pollfd> watched{{wake, POLLIN, 0}};
    std::vector<Worker*> owners{nullptr};
    for (Worker& worker : workers_) {
        if (worker.picture >= 0 && worker.socket >= 0) {
            watched.push_back({worker.socket, POLLIN, 0});
            owners.push_back(&worker);
        }
    }
    if (::poll(watched.data(), nfds_t(watched.size()), 1000) <= 0)
        return;
    for (size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents)
            Receive(*owners[i]);
    }
}

void WorkerExecutor::Receive(Worker& worker)
{
    char buffer[65536];
    const ssize_t count = ::read(worker.socket, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
        return;
    if (count <= 0) {
        Lost(worker);
        return;
    }
    worker.received.append(buffer, count);
    const qsizetype end = worker.received.indexOf('\n');
    if (end < 0)
        return;
    std::optional<PictureJobResult> answer = DecodeWorkerAnswer(worker.received.left(end));
    worker.received.remove(0, end + 1);
    const size_t picture = size_t(worker.picture);
    worker.picture = -1;
    if (!answer) {
        answer = PictureJobResult{};
        answer->message = QStringLiteral("The worker process gave no readable answer.");
    }
    finished_.emplace_back(picture, std::move(*answer));
}

// The worker ended (or cannot be reached) before answering: its picture fails
// and a new worker takes its place when one is needed.
void WorkerExecutor::Lost(Worker& worker)
{
    if (worker.socket >= 0)
        ::close(worker.socket);
    worker.socket = -1;
    int status = 0;
    if (worker.pid > 0) {
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    worker.pid = -1;
    if (worker.picture >= 0) {
        PictureJobResult failed;
        failed.message = DescribeEnd(status);
        finished_.emplace_back(size_t(worker.picture), std::move(failed));
    }
    worker.picture = -1;
}

std::vector<std::pair<size_t, PictureJobResult>> WorkerExecutor::TakeFinished()
{
    return std::exchange(finished_, {});
}

void WorkerExecutor::Finish()
{
    // Every input ends before the first wait, so that the workers close down
    // side by side, not one after another.
    for (Worker& worker : workers_)
        EndInput(worker);
    for (Worker& worker : workers_)
        StopWorker(worker);
}
