// SPDX-License-Identifier: MIT
#include "app/batch/batch_steps.h"

#include "app/window/desktop_command_line.h"

#include <map>

namespace {

struct StepForm {
    BatchStep::Kind kind;
    bool takesArgument;
};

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
        {"counts-full", {BatchStep::Kind::CountsFull, true}},
    };
    return forms;
}

} // namespace

QString LongOptionError(const QString& word, const LongOptionMatch& match)
{
    switch (match.outcome) {
    case LongOptionMatch::Outcome::Ambiguous:
        return QStringLiteral("the option \"%1\" is ambiguous: it may be %2")
            .arg(word, match.candidates.join(QStringLiteral(" or ")));
    case LongOptionMatch::Outcome::ValueRefused:
        return QStringLiteral("the option \"%1\" takes no value").arg(QLatin1String(match.option->name));
    default:
        return QStringLiteral("unknown option \"%1\"").arg(word);
    }
}

std::optional<BatchRun> ParseBatchArguments(const QStringList& arguments, QString& error)
{
    BatchRun run;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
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
            static constexpr LongOption kOptions[] = {{"--force", false}, {"--help", false}, {"--version", false}};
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
            if (name == QLatin1String("--help"))
                run.help = true;
            else
                run.version = true;
            return run;
        }
        const auto form = stepForms().find(word);
        if (form == stepForms().end()) {
            error = QStringLiteral("unknown step \"%1\"").arg(word);
            return std::nullopt;
        }
        BatchStep step{form->second.kind, {}};
        if (form->second.takesArgument) {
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
    switch (step.kind) {
    case BatchStep::Kind::Load:
    case BatchStep::Kind::Export:
    case BatchStep::Kind::Screenshot:
    case BatchStep::Kind::Counts:
    case BatchStep::Kind::CountsFull:
        return step.argument;
    case BatchStep::Kind::Save:
        return step.argument + QStringLiteral(".jpg"); // what Save writes, whatever the name ends in
    case BatchStep::Kind::Reload:
    case BatchStep::Kind::Negative:
    case BatchStep::Kind::Histogram:
    case BatchStep::Kind::Stats:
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

std::optional<bool> BatchStepTakesArgument(const QString& word)
{
    const auto form = stepForms().find(word);
    if (form == stepForms().end())
        return std::nullopt;
    return form->second.takesArgument;
}

QString BatchUsage()
{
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
        "  counts-full FILE the same of a picture of more than 8 bits a sample at its own\n"
        "                   depth (65536 levels of 16-bit samples) as a CSV file\n"
        "\n"
        "Options:\n"
        "  --force          let save replace existing files\n"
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
