// SPDX-License-Identifier: MIT
#pragma once
// The steps of a prism-batch run, read from its arguments.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct BatchStep {
    enum class Kind { Load, Reload, Negative, Histogram, Save, Export, Screenshot };
    Kind kind;
    QString argument; // the file, name or folder; empty for steps that take none
};

struct BatchRun {
    bool force = false; // replace existing targets of "save" without asking
    bool help = false;
    std::vector<BatchStep> steps;
};

// Reads the arguments after the program's name; the options may stand before,
// between or after the steps, and a step's argument is never read as an option.
// Returns the run, or nullopt with `error` saying what is wrong (an unknown step
// or option, a missing or empty argument, no step). --help ends the reading.
std::optional<BatchRun> ParseBatchArguments(const QStringList& arguments, QString& error);

// The text --help prints.
QString BatchUsage();
