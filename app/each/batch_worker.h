// SPDX-License-Identifier: MIT
#pragma once
// A worker process of "prism-batch each": started once with the steps, it runs
// them on picture after picture, each on a fresh window, as long as its parent
// sends pictures. One request a line on standard input, one answer a line on
// standard output, every field hex-encoded so that any name or message passes:
//   request:  PATH OUTPUT_FOLDER          (the folder "-" when there is none)
//   answer:   ok|failed PRINTED MESSAGE   (what the steps printed; the failure's message)

#include "app/batch/batch_steps.h"
#include "platform/graphics/decode_options.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The option that makes prism-batch a worker: "prism-batch --worker THREADS STEP...".
inline constexpr char kBatchWorkerOption[] = "--worker";

struct WorkerRequest {
    QString path;
    QString outputFolder; // empty when there is none
};

struct WorkerAnswer {
    bool ok = false;
    QByteArray printed;
    QString message;
};

QByteArray EncodeWorkerRequest(const QString& path, const QString& outputFolder);
QByteArray EncodeWorkerAnswer(const WorkerAnswer& answer);
std::optional<WorkerAnswer> DecodeWorkerAnswer(const QByteArray& line);

// The steps of one picture: its load, then the given steps with the argument of
// every step that writes a file placed in the output folder.
std::vector<BatchStep> StepsForPicture(const QString& path, const QString& outputFolder,
                                       const std::vector<BatchStep>& steps);

// Runs the steps of one picture on a fresh window; returns the failure's message.
using PictureRunner = std::function<std::optional<QString>(const std::vector<BatchStep>& steps)>;

// The next request on standard input; nullopt when the input ends or the line
// is not a request.
std::optional<WorkerRequest> ReadWorkerRequest();

// Before Qt starts: sets the process up for its share of the cores (`threads`,
// when above 0, caps the threads a picture's work may use, so that the workers
// together do not start more than there are cores) and reads the first request,
// so that its picture can be decoded while Qt and the window start. Sets in
// `options` how the worker's pictures decode: on one thread with one core's
// share, into the memory of a pool kept from one picture to the next.
std::optional<WorkerRequest> StartBatchWorker(int threads, DecodeOptions& options);

// Once this process's share of the cores is set (StartBatchWorker, or the
// threads of "stats" alone): without a step that draws the window a picture is
// only ever drawn into the working pane, so where it decodes on one thread, a
// large one keeps that stretch alone, never its pixels at full size. With
// threads to spare, the whole picture's stretch and counts run beside its decode.
void KeepOnlyStretchesWhereTheyServe(const std::vector<BatchStep>& steps, DecodeOptions& options);

// Serves `first`, then the requests that follow, until standard input ends;
// what the steps print on standard output is collected per picture and sent
// back in the answer. Ctrl+C and SIGTERM are left to the parent, which ends the
// run by closing our input. Returns the exit code.
int ServeBatchWorker(std::optional<WorkerRequest> first, const std::vector<BatchStep>& steps,
                     const PictureRunner& runPicture, PictureMemoryPool* memory);
