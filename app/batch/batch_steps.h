// SPDX-License-Identifier: MIT
#pragma once
// The steps of a prism-batch run, read from its arguments.

#include "platform/graphics/long_options.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct BatchStep {
    enum class Kind { Load, Reload, Negative, Histogram, Save, Export, Screenshot, Stats, Counts, CountsFull };
    Kind kind;
    QString argument; // the file, name or folder; empty for steps that take none
};

struct BatchRun {
    bool force = false; // replace existing targets of "save" without asking
    bool help = false;
    bool version = false;
    std::vector<BatchStep> steps;
};

// Reads the arguments after the program's name; the options may stand before,
// between or after the steps, and a step's argument is never read as an option.
// "--" ends the options: every word after it is a step or a step's argument.
// "-" is no file name: no step reads standard input or writes standard output.
// Returns the run, or nullopt with `error` saying what is wrong (an unknown step
// or option, a missing, empty or "-" argument, no step). --help and --version
// end the reading.
std::optional<BatchRun> ParseBatchArguments(const QStringList& arguments, QString& error);

// The usage error for an option word that MatchLongOption did not match, as
// prism-batch words it: an unknown option, one that may be several, or a value
// given to one that takes none.
QString LongOptionError(const QString& word, const LongOptionMatch& match);

// The file a step is about, as its diagnostics name it: the picture it loads,
// the file it saves (NAME.jpg), the folder it exports into, the screenshot it
// writes, the CSV file of counts; empty for the steps that take no file.
QString BatchStepFile(const BatchStep& step);

// The texts --help and --version print.
QString BatchUsage();
QString BatchVersion();
// The end of --help, after the forms of the command line: where faults are reported.
QString BatchFaultReport();

// Whether the word names a step that takes an argument; nullopt when it names
// no step. Lets other command forms skip a step's argument as the parser does.
std::optional<bool> BatchStepTakesArgument(const QString& word);
