// SPDX-License-Identifier: MIT
#pragma once
// A worker process of "prism-batch each": started once with the steps, it runs
// them on picture after picture, each a picture job on a fresh window, as long
// as its parent sends pictures. One request a line on standard input, one
// answer a line on standard output, every field hex-encoded ("-" when empty)
// so that any name or message passes:
//   request:  PATH OUTPUT_FOLDER
//   answer:   ok|failed FIELDS OUTPUTS MESSAGE   (the job's result, as data)

#include "app/batch/batch_steps.h"
#include "app/batch/picture_job.h"
#include "platform/graphics/decode_options.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The option that makes prism-batch a worker: "prism-batch --worker THREADS STEP...".
inline constexpr char kBatchWorkerOption[] = "--worker";

struct WorkerRequest {
    QString path;
    QString outputFolder; // empty when there is none
    QString reportImages; // empty when there is none
};

QByteArray EncodeWorkerRequest(const QString& path, const QString& outputFolder, const QString& reportImages = {});
QByteArray EncodeWorkerAnswer(const PictureJobResult& result);
std::optional<PictureJobResult> DecodeWorkerAnswer(const QByteArray& line);

// The next request on standard input; nullopt when the input ends or the line
// is not a request.
std::optional<WorkerRequest> ReadWorkerRequest();

// Before Qt starts: sets the process up for its share of the cores (`threads`,
// when above 0, caps the threads a picture's work may use, so that the workers
// together do not start more than there are cores) and reads the first request,
// so that its picture can be decoded while Qt and the window start. Gives in
// `options` how the worker's pictures decode: on one thread with one core's
// share, into the memory of a pool kept from one picture to the next, the
// first one decoded ahead.
std::optional<WorkerRequest> StartBatchWorker(int threads, const std::vector<BatchStep>& steps, DecodeOptions& options);

// Once `options` say how many threads a picture's decode has (StartBatchWorker,
// or the threads of "stats" alone): without a step that draws the window a
// picture is only ever drawn into the working pane, so where it decodes on one
// thread, a large one keeps that stretch alone, never its pixels at full size.
// With threads to spare, the whole picture's stretch and counts run beside its decode.
void KeepOnlyStretchesWhereTheyServe(const std::vector<BatchStep>& steps, DecodeOptions& options);

// Serves `first`, then the requests that follow, until standard input ends:
// each a picture job of the steps on `runner`, its result sent back as the
// answer; `memory`, the pool the runner's loads use, is given back while no
// picture comes. Ctrl+C and SIGTERM are left to the parent, which ends the run
// by closing our input. Returns the exit code.
int ServeBatchWorker(std::optional<WorkerRequest> first, const std::vector<BatchStep>& steps, bool force,
                     PictureJobRunner& runner, PictureMemoryPool* memory);
