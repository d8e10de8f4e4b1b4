// SPDX-License-Identifier: MIT
#pragma once
// The scheduler of an "each" run: hands the pictures to an executor in input
// order, no more at once than it can take and the memory cap allows, writes
// each result in input order as soon as all before it are written, shows the
// progress, and stops handing out pictures on Ctrl+C or SIGTERM. It knows
// nothing of how a picture is run.

#include "app/batch/picture_job.h"
#include "app/each/picture_executor.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ScheduledPicture {
    QString file;
    QString outputFolder; // empty when the steps write no file
    QString error;        // why it cannot be run (found so by the walk): its line says so, and nothing runs
    QString reportImages; // the start of the names of its images for a report; empty: none
};

struct EachSchedule {
    std::vector<BatchStep> steps; // each picture's, after its load
    bool force = false;
    qint64 maxMemory = 0; // bytes of decoded pictures at a time; 0: no cap
    size_t asked = 1;     // pictures at a time asked for
    // The bytes a picture will take decoded, from its header; read only under a cap.
    std::function<qint64(const QString& file)> decodedBytes;
    // Writes the result of picture `index`; called in input order.
    std::function<void(size_t index, const PictureJobResult& result)> write;
    // Readable when a stop signal came: each byte read is its number. -1: none.
    int stopDescriptor = -1;
    // Whether `write` writes to standard output (which may be the terminal the
    // progress is on), not to a file of its own.
    bool writesStandardOutput = true;
};

class EachProgress;

class EachScheduler {
public:
    EachScheduler(std::vector<ScheduledPicture> pictures, EachSchedule schedule, PictureExecutor& executor);
    ~EachScheduler();

    // Runs until every picture is written, or a stop signal came and the
    // pictures in work are written. Returns that signal, or 0.
    int Run();

    bool AnyFailed() const { return anyFailed_; }

private:
    void Dispatch();
    void Collect();
    void Finish(size_t index, PictureJobResult result);
    void NoteShortfall();
    bool MemoryCapHoldsBack();
    void ReadStops();

    std::vector<ScheduledPicture> pictures_;
    std::unique_ptr<EachProgress> progress_;
    EachSchedule schedule_;
    PictureExecutor& executor_;
    std::vector<std::optional<PictureJobResult>> results_;
    std::vector<qint64> bytes_; // the estimate of each picture in work
    size_t next_ = 0;
    size_t inWork_ = 0;
    size_t written_ = 0;
    size_t done_ = 0;
    std::optional<qint64> nextBytes_;
    qint64 inWorkBytes_ = 0;
    size_t shortfallNoted_ = 0; // the capacity last told of
    bool allHandedOut_ = false; // and the executor told so
    bool anyFailed_ = false;
    int stopSignal_ = 0;
};
