// SPDX-License-Identifier: MIT
#pragma once
// A worker process of "prism-batch each": started once with the steps, it runs
// them on picture after picture, each on a fresh window, as long as its parent
// sends pictures. One request a line on standard input, one answer a line on
// standard output, every field hex-encoded so that any name or message passes:
//   request:  PATH OUTPUT_FOLDER          (the folder "-" when there is none)
//   answer:   ok|failed PRINTED MESSAGE   (what the steps printed; the failure's message)

#include "app/batch_steps.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The option that makes prism-batch a worker: "prism-batch --worker THREADS STEP...".
inline constexpr char kBatchWorkerOption[] = "--worker";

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

// Serves requests until standard input ends; what the steps print on standard
// output is collected per picture and sent back in the answer. Ctrl+C and
// SIGTERM are left to the parent, which ends the run by closing our input.
// `threads` (when above 0) caps the threads a picture's work may use, so that
// the workers together do not start more than there are cores.
// Returns the exit code.
int ServeBatchWorker(int threads, const std::vector<BatchStep>& steps, const PictureRunner& runPicture);
