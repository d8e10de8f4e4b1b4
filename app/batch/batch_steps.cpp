// SPDX-License-Identifier: MIT
#include "app/batch/batch_steps.h"

#include "app/window/desktop_command_line.h"

#include <limits>
#include <map>

namespace {

// Turns the words of a prism-batch command line into a BatchRun and supplies the usage, version
// and error texts. One table of step words drives the parsing: ParseBatchArguments looks a step up
// in it, checks that enough words follow, hands the values to ReadStepValues and takes the
// argument itself. BatchStepShapeOf reads the same table, so a caller that skips a step's words
// counts them as the parser does. Nothing is run or opened here; file names are only stored, and
// the first error ends the reading.
struct StepForm {
    BatchStep::Kind kind;
    bool takesArgument;
    int values = 0; // words before the argument
};

// Callers compare find() from one call with end() from another. That holds only because every call
// returns the same static map; returning a copy would break them.
const std::map<QString, StepForm>& stepForms()
{
    static const std::map<QString, StepForm> forms = {
        {"load", {BatchStep::Kind::Load, true}},
        {"reload", {BatchStep::Kind::Reload, false}},
        {"negative", {BatchStep::Kind::Negative, false}},
        {"histogram", {BatchStep::Kind::Histogram, false}},
        {"save", {BatchStep::Kind::Save, true}},
        {"export", {BatchStep::Kind::Export, true}},
        {"screenshot", {BatchStep::Kind::Screenshot, true}},
        {"stats", {BatchStep::Kind::Stats, false}},
        {"counts", {BatchStep::Kind::Counts, true}},
        {"channels", {BatchStep::Kind::Channels, true, 1}},
        {"region", {BatchStep::Kind::Region, false, 4}},
        {"counts-full", {BatchStep::Kind::CountsFull, true}},
    };
    return forms;
}

// What a step's values are, for the message when they are missing.
QString ValuesNeeded(BatchStep::Kind kind)
{
    // Any kind but Channels gets region's text, so a further step with values needs its own case
    // here. The folder is named although it is the argument, since a bare "channels" lacks both.
    return kind == BatchStep::Kind::Channels ? QStringLiteral("a colour space and a folder")
                                             : QStringLiteral("four numbers: X Y WIDTH HEIGHT");
}

} // namespace

QString LongOptionError(const QString& word, const LongOptionMatch& match)
{
    switch (match.outcome) {
    case LongOptionMatch::Outcome::Ambiguous:
        // Both texts go into one arg call, which fills %1 and %2 in a single pass. With two
        // chained calls, a typed word containing "%2" would itself be filled in.
        return QStringLiteral("the option \"%1\" is ambiguous: it may be %2")
            .arg(word, match.candidates.join(QStringLiteral(" or ")));
    case LongOptionMatch::Outcome::ValueRefused:
        return QStringLiteral("the option \"%1\" takes no value").arg(QLatin1String(match.option->name));
    default:
        return QStringLiteral("unknown option \"%1\"").arg(word);
    }
}

// Strips the text from its end, first "iB" or "B", then one unit letter, and reads the rest as a
// number: "2GiB" becomes "2G", then "2" with a unit of 2^30, giving 2147483648.
qint64 ParseMemorySize(const QString& text)
{
    QString number = text.trimmed();
    qint64 unit = 1;
    // "iB" has to be tried first: taking "B" off "2GiB" would leave "2Gi", whose last letter is no
    // unit. The size test leaves a bare "B" as it is, to fail as a number.
    for (const QString& suffix : {QStringLiteral("iB"), QStringLiteral("B")}) {
        if (number.endsWith(suffix, Qt::CaseInsensitive) && number.size() > suffix.size()) {
            number.chop(suffix.size());
            break;
        }
    }
    const QString units = QStringLiteral("KMGT");
    if (!number.isEmpty()) {
        const qsizetype power = units.indexOf(number.back().toUpper());
        if (power >= 0) {
            number.chop(1);
            // The letter's place in "KMGT" gives the shift: M is at 1, so 10 * (1 + 1) = 20 bits,
            // or 1048576. T needs 40 bits, hence the 64-bit one.
            unit = qint64(1) << (10 * (power + 1));
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // The bound lies a little below 2^63, about 9.22e18, to keep the product within qint64:
    // "9000000T", about 9.9e18, gives 0.
    if (!ok || value <= 0 || value * double(unit) > 9.0e18)
        return 0;
    // The fraction is cut off after multiplying: "1.5K" gives 1536, but "0.5" gives 0 and so
    // counts as unreadable.
    return qint64(value * double(unit));
}

// One index walks the words, and each branch moves it past what it consumes. For "channels rgb
// out", i starts at 0, moves to 1 for the value "rgb" and to 2 for the argument "out", and the
// loop goes on at 3. On success error is left as it was, so callers must test the returned
// optional.
std::optional<BatchRun> ParseBatchArguments(const QStringList& arguments, QString& error)
{
    BatchRun run;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // Only the first "--" ends the options; a second one in a step's place is looked up as a
        // step and reported as unknown.
        if (word == QLatin1String("--") && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // Options may stand anywhere between steps ("... save out --force"); a
        // step's own argument is taken as it is, so a file may be called "--force".
        // A lone "-" is no option: it is an unknown step.
        if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-") && !optionsEnded) {
            if (word == QLatin1String("-h")) {
                run.help = true;
                return run;
            }
            static constexpr LongOption kOptions[] = {
                {"--force", false}, {"--picture-memory", true}, {"--help", false}, {"--version", false}};
            const LongOptionMatch match = MatchLongOption(word, kOptions);
            if (match.outcome != LongOptionMatch::Outcome::Matched) {
                error = LongOptionError(word, match);
                return std::nullopt;
            }
            const QLatin1String name(match.option->name);
            if (name == QLatin1String("--force")) {
                run.force = true;
                continue;
            }
            if (name == QLatin1String("--picture-memory")) {
                if (!match.attachedValue && i + 1 >= arguments.size()) {
                    error = QStringLiteral("the option \"--picture-memory\" needs a value");
                    return std::nullopt;
                }
                // Without an attached value the next word is taken whatever it looks like:
                // "--picture-memory --force" reads "--force" as the size and fails on it.
                const QString value = match.attachedValue ? *match.attachedValue : arguments[++i];
                run.pictureMemory = ParseMemorySize(value);
                if (run.pictureMemory <= 0) {
                    error = QStringLiteral("--picture-memory needs a size such as 512M or 4G, not \"%1\"").arg(value);
                    return std::nullopt;
                }
                continue;
            }
            if (name == QLatin1String("--help"))
                run.help = true;
            else
                run.version = true;
            // Returns ahead of the test for an empty run, so help and version need no step. Words
            // after the option are not looked at, but an error in an earlier word has already
            // ended the parse.
            return run;
        }
        const auto form = stepForms().find(word);
        if (form == stepForms().end()) {
            error = QStringLiteral("unknown step \"%1\"").arg(word);
            return std::nullopt;
        }
        BatchStep step{form->second.kind, {}};
        if (form->second.values > 0) {
            // The last value stands at i + values, which must be a valid index: with region at 0,
            // four words in all are too few and five are enough. The argument is not counted here
            // but tested on its own below.
            if (i + form->second.values >= arguments.size()) {
                error = QStringLiteral("the step \"%1\" needs %2").arg(word, ValuesNeeded(step.kind));
                return std::nullopt;
            }
            if (!ReadStepValues(step, arguments.mid(i + 1, form->second.values), error))
                return std::nullopt;
            i += form->second.values;
        }
        if (form->second.takesArgument) {
            // By now i stands on the last value, or on the step's word if it has no values, so the
            // argument is the next word in both cases.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("the step \"%1\" needs an argument").arg(word);
                return std::nullopt;
            }
            step.argument = arguments[++i];
            // Where other programs read standard input or write standard output,
            // prism-batch has nothing to offer: a picture's reader is chosen by its
            // file's extension, and every step writes named files.
            if (step.argument == QLatin1String("-")) {
                error = QStringLiteral("the step \"%1\" takes a file name, and \"-\" (standard input or "
                                       "output) is none; write \"./-\" for a file called \"-\"")
                            .arg(word);
                return std::nullopt;
            }
        }
        run.steps.push_back(step);
    }
    if (run.steps.empty()) {
        error = QStringLiteral("no step given");
        return std::nullopt;
    }
    return run;
}

QString BatchStepFile(const BatchStep& step)
{
    // Every kind is listed and there is no default, so a compiler that warns of unhandled enum
    // values points here when a kind is added.
    switch (step.kind) {
    case BatchStep::Kind::Load:
    case BatchStep::Kind::Export:
    case BatchStep::Kind::Screenshot:
    case BatchStep::Kind::Counts:
    case BatchStep::Kind::ReportImages:
    case BatchStep::Kind::Channels:
    case BatchStep::Kind::CountsFull:
        return step.argument;
    case BatchStep::Kind::Save:
        return step.argument + QStringLiteral(".jpg"); // what Save writes, whatever the name ends in
    case BatchStep::Kind::Reload:
    case BatchStep::Kind::Negative:
    case BatchStep::Kind::Histogram:
    case BatchStep::Kind::Stats:
    case BatchStep::Kind::Region:
        break;
    }
    return {};
}

QString BatchVersion()
{
    return ProgramVersionText(QStringLiteral("prism-batch"));
}

QString BatchFaultReport()
{
    return FaultReportText();
}

// The words to skip after a step are values plus one if takesArgument is set: 2 for channels, 4
// for region, 1 for load, 0 for stats.
std::optional<BatchStepShape> BatchStepShapeOf(const QString& word)
{
    const auto form = stepForms().find(word);
    if (form == stepForms().end())
        return std::nullopt;
    return BatchStepShape{form->second.values, form->second.takesArgument};
}

// Expects as many values as the step table gives for the kind. A shorter list is read as empty
// strings, which fail as an unknown space or an unreadable number. Kinds without values return
// true with the step untouched.
bool ReadStepValues(BatchStep& step, const QStringList& values, QString& error)
{
    if (step.kind == BatchStep::Kind::Channels) {
        const std::optional<ColourSpace> space = ColourSpaceNamed(values.value(0));
        if (!space) {
            QStringList names;
            for (const ColourSpaceDescription& known : ColourSpaces())
                names << QLatin1String(known.name);
            error = QStringLiteral("unknown colour space \"%1\": it may be %2")
                        .arg(values.value(0), names.join(QStringLiteral(", ")));
            return false;
        }
        step.space = *space;
        return true;
    }
    if (step.kind == BatchStep::Kind::Region) {
        int numbers[4];
        for (int n = 0; n < 4; ++n) {
            bool ok = false;
            // toInt gives 0 for text it cannot read, which would pass as an X or Y, so ok has to
            // be tested as well.
            numbers[n] = values.value(n).toInt(&ok);
            // Width and height of at least one pixel; the left and top edges at 0 or beyond.
            if (!ok || numbers[n] < (n < 2 ? 0 : 1)) {
                error = QStringLiteral("the step \"region\" takes X Y WIDTH HEIGHT, whole numbers with X and Y "
                                       "at least 0 and WIDTH and HEIGHT at least 1, not \"%1\"")
                            .arg(values.value(n));
                return false;
            }
        }
        step.region = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
        // The sums are made in 64 bits so that they can exceed the int limit they are compared
        // with: X 2147483647 with WIDTH 1 gives 2147483648 and is refused.
        if (qint64(numbers[0]) + numbers[2] > std::numeric_limits<int>::max() ||
            qint64(numbers[1]) + numbers[3] > std::numeric_limits<int>::max()) {
            error = QStringLiteral("the step \"region\" reaches beyond any picture");
            return false;
        }
        return true;
    }
    return true;
}

QString BatchUsage()
{
    // This text is not built from stepForms() or the option table, so a change to either has to be
    // made here by hand.
    return QStringLiteral(
        "Usage: prism-batch [--force] STEP...\n"
        "Runs Prism's commands on its window without showing it, in the order given.\n"
        "\n"
        "Steps:\n"
        "  load FILE        the Load button with FILE chosen in its dialog\n"
        "  reload           the Load button with its dialog cancelled: derive the panes\n"
        "                   again from the picture already loaded\n"
        "  negative         Button2: turn the output image into its negative\n"
        "  histogram        Button3: draw the three channel histograms\n"
        "  save NAME        the Save button with NAME chosen: writes NAME.jpg, which is\n"
        "                   a Windows bitmap (BMP) file despite its name; an existing\n"
        "                   file is replaced only with --force\n"
        "  export DIR       write every pane that holds a picture, as it shows it, as a\n"
        "                   PNG file in DIR (made if missing): source, working, output,\n"
        "                   red, green, blue, red-histogram, green-histogram,\n"
        "                   blue-histogram (.png)\n"
        "  screenshot FILE  write a PNG file of the whole window as it would show\n"
        "  stats            print the loaded picture's statistics, of the whole picture\n"
        "                   and of the working image, as one line of JSON (see the\n"
        "                   manual page for its stable form)\n"
        "  counts FILE      write the pixels at each of the 256 levels of red, green and\n"
        "                   blue, of the whole picture and of the working image, as a\n"
        "                   CSV file\n"
        "  channels SPACE DIR  write every channel of the colour space SPACE at full\n"
        "                   size as a grey PNG file DIR/SPACE-CHANNEL.png (made if\n"
        "                   missing, all files or none): SPACE is rgb, alpha, luma,\n"
        "                   luminance, hsv, hsl, lab, ycbcr or cmyk\n"
        "  region X Y W H   make the stats, counts and channels steps after it describe\n"
        "                   the rectangle of W x H pixels at X, Y of the picture as\n"
        "                   stored; it must lie inside the picture\n"
        "  counts-full FILE the same of a picture of more than 8 bits a sample at its own\n"
        "                   depth (65536 levels of 16-bit samples) as a CSV file\n"
        "\n"
        "Options:\n"
        "  --force          let save replace existing files\n"
        "  --picture-memory SIZE  refuse, before decoding, a picture whose decode would\n"
        "                   take more than SIZE (K, M, G: binary), as estimated from its\n"
        "                   header; the default, 2432M, opens every picture of up to\n"
        "                   16 bits a sample within the 256-megapixel limit\n"
        "  --               end the options: what follows are steps and their arguments\n"
        "  -h, --help       show this text\n"
        "  --version        show the version\n"
        "\n"
        "A step that fails prints \"prism-batch: FILE: MESSAGE\" on standard error (FILE\n"
        "the file the step was about, left out for steps without one), writes nothing,\n"
        "and no later step runs; prism-batch then exits with 1, as it does when it\n"
        "cannot write its standard output. A usage error exits with 2 and runs nothing.\n"
        "Export, screenshot, counts and counts-full replace files of their names. \"-\" is not a file name.\n"
        "The window is always drawn on Qt's offscreen platform: no display is needed.\n");
}
