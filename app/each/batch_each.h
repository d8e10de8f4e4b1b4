// SPDX-License-Identifier: MIT
#pragma once
// "prism-batch each": the same steps on many pictures, each on a fresh window in
// one of a few worker processes ("stats" alone: on threads, without a window),
// with one line of JSON per picture on standard output in the order of the inputs.

#include "app/batch/batch_steps.h"
#include "app/each/worker_executor.h"

#include <QString>
#include <QStringList>
#include <optional>

// The word that starts this form of the command line.
inline constexpr char kBatchEachCommand[] = "each";

struct EachRun {
    int jobs = 0;         // pictures at a time; 0: one per core
    qint64 maxMemory = 0; // bytes of decoded pictures at a time; 0: no cap
    QString output;       // where the outputs of the steps go; empty when none write
    QString filesFrom;    // a file naming inputs, "-" for standard input
    bool nulSeparated = false;
    QString lines;       // the file the lines go to; empty: standard output
    bool resume = false; // go on with the lines already in that file
    QString report;      // the folder of the report; empty: none
    bool help = false;
    QStringList stepWords; // the steps as given, for the workers
    std::vector<BatchStep> steps;
    qint64 pictureMemory = kDefaultDecodeMemoryLimit; // the steps' --picture-memory
    QStringList inputs;                               // the files and folders after "--"
};

// Reads the arguments after "each". Returns nullopt with `error` on a usage error.
std::optional<EachRun> ParseEachArguments(const QStringList& arguments, QString& error);

// The lines of --help that describe this form.
QString EachUsage();

// Whether the run goes to threads of this process rather than to workers:
// its steps need no window then.
bool EachRunsOnThreads(const std::vector<BatchStep>& steps);

// Runs the whole command: argv[1] is "each". Returns the exit code. The workers
// are copies of this process running `workerMain`, made while it has one thread
// (its libraries are then loaded and linked once, not once a worker); when it
// has more, or `workerMain` is null, each is this program started anew.
int RunEach(int argc, char** argv, BatchWorkerMain workerMain);
