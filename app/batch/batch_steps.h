// SPDX-License-Identifier: MIT
#pragma once
// The steps of a prism-batch run, read from its arguments.

#include "analysis/colour_spaces.h"
#include "platform/graphics/long_options.h"
#include "platform/graphics/picture_limits.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct BatchStep {
    // ReportImages has no word: "each --report" asks for it, to write a
    // picture's images for its report (report_images.h).
    enum class Kind {
        Load,
        Reload,
        Negative,
        Histogram,
        Save,
        Export,
        Screenshot,
        Stats,
        Counts,
        CountsFull,
        Channels,
        Region,
        ReportImages
    };
    Kind kind;
    QString argument;                     // the file, name or folder; empty for steps that take none
    ColourSpace space = ColourSpace::Rgb; // channels: the space its files are of
    QRect region{};                       // region: the rectangle, in the picture's stored coordinates
};

struct BatchRun {
    bool force = false; // replace existing targets of "save" without asking
    bool help = false;
    bool version = false;
    // The memory one picture's decode may take, as estimated from its header
    // (DecodeOptions::memoryLimit): --picture-memory SIZE.
    qint64 pictureMemory = kDefaultDecodeMemoryLimit;
    std::vector<BatchStep> steps;
};

// Reads the arguments after the program's name; the options may stand before,
// between or after the steps, and a step's argument is never read as an option.
// "--" ends the options: every word after it is a step or a step's argument.
// "-" is no file name: no step reads standard input or writes standard output.
// Returns the run, or nullopt with `error` saying what is wrong (an unknown step
// or option, a missing, empty or "-" argument, no step). --help and --version
// end the reading.
// "1234", "512K", "300M", "2G" (binary multiples, an optional "iB" or "B"); 0 when unreadable.
qint64 ParseMemorySize(const QString& text);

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

// How many words follow a step's word: its values (channels SPACE, region X Y
// W H) and then its file argument, if it takes one.
struct BatchStepShape {
    int values = 0;
    bool takesArgument = false;
};

// The shape of the step the word names; nullopt when it names no step. Lets
// other command forms skip a step's words as the parser does.
std::optional<BatchStepShape> BatchStepShapeOf(const QString& word);

// Reads a step's values into it (a space for channels, a rectangle for
// region); false with `error` saying what is wrong.
bool ReadStepValues(BatchStep& step, const QStringList& values, QString& error);
