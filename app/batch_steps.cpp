/*
 * Turns the words of a command line into the list of steps to run, and holds the help text that
 * describes them. ParseBatchArguments walks the words once, the leading options first and then the
 * steps, and looks each step up in a table that gives its kind and whether the next word belongs
 * to it. Nothing is run here, so a mistake in the last word is found before the first step starts.
 * The help text is written by hand: a step added to the table needs its lines there too.
 */
#include "app/batch_steps.h"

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
    };
    return forms;
}

} // namespace

std::optional<BatchRun> ParseBatchArguments(const QStringList& arguments, QString& error)
{
    BatchRun run;
    int i = 0;
    for (; i < arguments.size() && arguments[i].startsWith("--"); ++i) {
        if (arguments[i] == "--force") {
            run.force = true;
        } else if (arguments[i] == "--help") {
            // Help ends the reading with success, so words after it are not checked, and the steps
            // may be empty.
            run.help = true;
            return run;
        } else {
            error = QStringLiteral("unknown option \"%1\"").arg(arguments[i]);
            return std::nullopt;
        }
    }
    for (; i < arguments.size(); ++i) {
        if (arguments[i] == "--help") {
            run.help = true;
            return run;
        }
        const auto form = stepForms().find(arguments[i]);
        if (form == stepForms().end()) {
            error = QStringLiteral("unknown step \"%1\"").arg(arguments[i]);
            return std::nullopt;
        }
        BatchStep step{form->second.kind, {}};
        if (form->second.takesArgument) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("the step \"%1\" needs an argument").arg(arguments[i]);
                return std::nullopt;
            }
            // The argument is consumed here, before the loop can look at it as a step: "load save"
            // loads a file named "save", and "load --help" a file named "--help".
            step.argument = arguments[++i];
        }
        run.steps.push_back(step);
    }
    // Options alone, as in "--force", get here with no error yet.
    if (run.steps.empty()) {
        error = QStringLiteral("no step given");
        return std::nullopt;
    }
    return run;
}

QString BatchUsage()
{
    return QStringLiteral(
        "Usage: prism-batch [--force] STEP...\n"
        "Runs Prism's commands without its window, in the order given.\n"
        "\n"
        "Steps:\n"
        "  load FILE        load a picture, as the Load button with FILE chosen\n"
        "  reload           the Load button with its dialog cancelled: derive the panes\n"
        "                   again from the picture already loaded\n"
        "  negative         turn the output image into its negative (Button2)\n"
        "  histogram        draw the three channel histograms (Button3)\n"
        "  save NAME        save the output image as NAME.jpg, a Windows bitmap (Save);\n"
        "                   an existing file is replaced only with --force\n"
        "  export DIR       write every pane that holds a picture as a PNG file in DIR:\n"
        "                   source, working, output, red, green, blue, red-histogram,\n"
        "                   green-histogram, blue-histogram\n"
        "  screenshot FILE  write a PNG of the whole window\n"
        "\n"
        "Options:\n"
        "  --force          let save replace existing files\n"
        "  --help           show this text\n"
        "\n"
        "A step that fails prints its message on standard error; no later step runs\n"
        "and prism-batch exits with 1. A usage error exits with 2 and runs nothing.\n");
}
