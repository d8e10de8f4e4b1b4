// SPDX-License-Identifier: MIT
#pragma once
// Runs each picture in one of a few worker processes (batch_worker.h): each is
// prism-batch itself (a copy of this process made by fork while it has one
// thread, or the program started anew), started when first needed and fed
// picture after picture, so the start-up of Qt is paid once per worker, not
// once per picture. A worker that dies fails the picture it had; another takes
// its place. When fewer workers can be started than asked for, it runs with
// those it has.

#include "app/each/picture_executor.h"

#include <QStringList>
#include <memory>

// What a worker process runs, given the command line it would be started with
// ("prism-batch --worker THREADS STEP..."); returns its exit code.
using BatchWorkerMain = int (*)(int argc, char** argv);

class WorkerExecutor : public PictureExecutor {
public:
    // Up to `count` workers, each given `threadsPerWorker` and the steps as
    // words; `workerMain` null: each is the program started anew.
    WorkerExecutor(size_t count, int threadsPerWorker, QStringList stepWords, BatchWorkerMain workerMain);
    ~WorkerExecutor() override;

    size_t Capacity() const override;
    bool Submit(size_t index, const PictureJob& job) override;
    void Wait(int wake) override;
    std::vector<std::pair<size_t, PictureJobResult>> TakeFinished() override;
    void Finish() override;
    QString PlacesName() const override { return QStringLiteral("worker processes"); }
    QString NoPlaceMessage() const override { return QStringLiteral("Cannot start a worker process."); }

private:
    struct Worker;
    bool Start(Worker& worker);
    void Receive(Worker& worker);
    void Lost(Worker& worker);

    std::vector<Worker> workers_;
    int threadsPerWorker_;
    QStringList stepWords_;
    BatchWorkerMain workerMain_;
    std::vector<std::pair<size_t, PictureJobResult>> finished_;
};
