// SPDX-License-Identifier: MIT
#pragma once
// One picture job: a file, the steps to run on it after its load, the folder
// its outputs go to, and how to run them, in; its result, as data, out. Every
// mode runs pictures through RunPictureJob, with one of two runners: the window
// runner (a fresh TForm1 whose buttons the steps click) or the headless runner
// (for jobs without a pane step: load, stats, counts, channels, region). Neither writes to
// standard output; the line a picture gives is made from its result alone
// (json_line.h).

#include "app/batch/batch_steps.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct PictureJob {
    QString file;                 // the picture its load reads
    std::vector<BatchStep> steps; // after the load; none of them a load
    QString outputFolder;         // where the files the steps name go; empty: where they are named
    bool force = false;           // save may replace existing files
    QString reportImages;         // the images for a report go to this name + "-working.png" and
                                  // "-histograms.png" after the steps (report_images.h); empty: none
};

struct PictureJobResult {
    bool ok = false;
    QByteArray fields;       // the JSON members its steps made (stats: "width":...), without braces; empty when none
    QString outputs;         // the folder its outputs went to; empty when its steps write no file
    QString message;         // why it failed, as the window's message box says it
    QStringList diagnostics; // what a run of its own prints on standard error: "prism-batch: FILE: MESSAGE" lines
};

// Called as soon as a step has made the line's fields (stats), with the file
// the loaded picture was read from; what it raises fails that step, and no
// later step runs.
using FieldsSink = std::function<void(const QString& file, const QByteArray& fields)>;

// Where a run of steps stopped.
struct StepFailure {
    QString file;    // the file the failing step was about (BatchStepFile); empty for steps without one
    QString message; // as the window says it
    QString remedy;  // what on the command line would have done it ("--force replaces it"); empty when nothing
};

class PictureJobRunner {
public:
    virtual ~PictureJobRunner() = default;
    // Runs the steps in order, load steps among them, until one fails; each
    // stats step hands its fields to `sink`.
    virtual std::optional<StepFailure> RunSteps(const std::vector<BatchStep>& steps, const FieldsSink& sink) = 0;
};

// The job's steps as the runner runs them: its load, then its steps, the name
// of every step that writes a file placed in the output folder.
std::vector<BatchStep> StepsOfJob(const PictureJob& job);

// Whether the steps need a window: any besides load, stats, counts, channels,
// region and the working pane's image.
bool NeedsWindow(const std::vector<BatchStep>& steps);

// Runs the job on the runner: makes the folders its outputs need (and removes
// again those left empty), runs its steps, and gives the result. `sink`, when
// given, is handed the fields as a step makes them, as well.
PictureJobResult RunPictureJob(const PictureJob& job, PictureJobRunner& runner, const FieldsSink& sink = {});

// The lines a run of its own prints about a failure: "prism-batch: FILE:
// MESSAGE" for each line of the message, without "FILE: " when there is none.
// FILE is not named again in MESSAGE ("Cannot open: the file does not exist."
// for the window's 'Cannot open "f.jpg": the file does not exist.'); the
// remedy, when there is one, follows the last line in parentheses.
QStringList DiagnosticLines(const StepFailure& failure);

// The message without the first place where it names the file in double quotes,
// for the file is given before it: 'Cannot open "f.jpg": ...' is "Cannot open:
// ...", '"f.jpg" already exists.' is "Already exists.", and after a
// preposition the name becomes "it": 'Cannot export into "out": ...' is
// "Cannot export into it: ...". Other names stay.
QString MessageAfterFileName(const QString& message, const QString& file);

// The message the window gives for what a step raised, whatever it was;
// call inside a catch block.
QString MessageOfCurrentException();
