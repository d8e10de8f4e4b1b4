// SPDX-License-Identifier: MIT
#include "app/window/desktop_command_line.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/long_options.h"

#include <QStringList>
#include <cstring>

namespace {

// Turns the arguments into one DesktopCommandLine value before Qt's application starts, and
// supplies the help and version texts. ReadDesktopCommandLine goes through the arguments once,
// left to right, and sorts them into file names, "--", "-h", Qt's options, found by FindQtOption,
// and the program's own long options, found by MatchLongOption. Help, version and a wrong option
// return at once, so the first of them on the line decides; the number of files is judged after
// the loop. Qt's options are stepped over, not stored, because main hands the same argv on to Qt.
struct QtOption {
    const char* name; // with one dash, as Qt documents it
    bool takesValue;  // the value follows as the next argument, or after "="
};

// The options QGuiApplication and QApplication take for themselves, from their
// documentation. Qt accepts them with one dash or two.
constexpr QtOption kQtOptions[] = {
    {"-platform", true},      {"-platformpluginpath", true},
    {"-platformtheme", true}, {"-plugin", true},
    {"-qmljsdebugger", true}, {"-qwindowgeometry", true},
    {"-qwindowicon", true},   {"-qwindowtitle", true},
    {"-reverse", false},      {"-session", true},
    {"-display", true},       {"-geometry", true},
    {"-style", true},         {"-stylesheet", true},
    {"-widgetcount", false},  {"-nograb", false},
    {"-dograb", false},       {"-sync", false},
};

// The Qt option the argument is, or null; `valueAttached` tells whether it
// carries its value after "=".
const QtOption* FindQtOption(const char* argument, bool& valueAttached)
{
    // Steps over the first of two dashes, so that "--style" is compared as "-style", the spelling
    // in the table. The argument must start with a dash and have more after it, which the caller
    // has checked.
    const char* name = argument[1] == '-' ? argument + 1 : argument;
    for (const QtOption& option : kQtOptions) {
        const std::size_t length = std::strlen(option.name);
        if (std::strncmp(name, option.name, length) != 0)
            continue;
        // The comparison above covers only the start of the word, so what follows it decides.
        // "-platformtheme" also starts with "-platform", but the next character is "t", so the
        // search goes on to its own entry.
        if (name[length] == '\0') {
            valueAttached = false;
            return &option;
        }
        // An option that takes no value is not matched with "=": "-sync=1" leaves the loop without
        // a result and is reported as unrecognized.
        if (name[length] == '=' && option.takesValue) {
            valueAttached = true;
            return &option;
        }
    }
    return nullptr;
}

} // namespace

DesktopCommandLine ReadDesktopCommandLine(int argc, const char* const* argv)
{
    DesktopCommandLine line;
    QStringList files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // An empty argument and a lone "-" are not options, and after "--" nothing is. For an
        // empty argument the first test fails, so argument[1], past its end, is not read.
        const bool option = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
        if (!option) {
            if (std::strcmp(argument, "-") == 0 && !optionsEnded) {
                line.action = DesktopCommandLine::Action::UsageError;
                line.error = QStringLiteral("a picture cannot be read from standard input");
                return line;
            }
            // Surplus files are not refused here, so that "a.png b.png --help" still prints the
            // help.
            files << FileNameFromBytes(argument);
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (std::strcmp(argument, "-h") == 0) {
            line.action = DesktopCommandLine::Action::Help;
            return line;
        }
        bool valueAttached = false;
        const QtOption* qt = FindQtOption(argument, valueAttached);
        // Qt's table was asked first, so a word in it never reaches the program's own options.
        if (!qt && argument[1] == '-') {
            static constexpr LongOption kOwn[] = {{"--help", false}, {"--version", false}, {"--inspect", false}};
            const QString word = FileNameFromBytes(argument);
            const LongOptionMatch match = MatchLongOption(word, kOwn);
            // An error unless a match below says otherwise; this keeps the three failing outcomes
            // down to their message.
            line.action = DesktopCommandLine::Action::UsageError;
            switch (match.outcome) {
            case LongOptionMatch::Outcome::Matched:
                // Options are told apart by their place in kOwn, so its order matters here. The
                // `continue` belongs to the for loop, and the action goes back to Run first
                // because it was just set to UsageError.
                if (match.option == &kOwn[2]) {
                    line.action = DesktopCommandLine::Action::Run;
                    line.inspect = true;
                    continue;
                }
                line.action =
                    match.option == &kOwn[0] ? DesktopCommandLine::Action::Help : DesktopCommandLine::Action::Version;
                break;
            case LongOptionMatch::Outcome::ValueRefused:
                // Takes the name from the table entry, so the message has the full spelling even
                // if a shortened one was typed.
                line.error =
                    QStringLiteral("option '%1' doesn't allow an argument").arg(QLatin1String(match.option->name));
                break;
            case LongOptionMatch::Outcome::Ambiguous:
                line.error = QStringLiteral("option '%1' is ambiguous; possibilities: '%2'")
                                 .arg(word, match.candidates.join(QStringLiteral("' '")));
                break;
            case LongOptionMatch::Outcome::Unknown:
                line.error = QStringLiteral("unrecognized option '%1'").arg(word);
                break;
            }
            return line;
        }
        if (qt) {
            // The value has to be stepped over, or "xcb" in "-platform xcb" would be taken for the
            // picture. "-platform=xcb" is a single argument and needs no step.
            if (qt->takesValue && !valueAttached) {
                if (i + 1 >= argc) {
                    line.action = DesktopCommandLine::Action::UsageError;
                    line.error = QStringLiteral("option '%1' requires an argument").arg(FileNameFromBytes(argument));
                    return line;
                }
                // The next argument is the value whatever it looks like: in "-style --help" no
                // help is asked for.
                ++i;
            }
            continue;
        }
        // What is left has one dash and is neither "-h" nor Qt's, such as "-x".
        line.action = DesktopCommandLine::Action::UsageError;
        line.error = QStringLiteral("unrecognized option '%1'").arg(FileNameFromBytes(argument));
        return line;
    }
    if (files.size() > 1) {
        line.action = DesktopCommandLine::Action::UsageError;
        line.error = QStringLiteral("extra operand '%1'").arg(files[1]);
        return line;
    }
    if (!files.isEmpty())
        line.file = files.constFirst();
    // Can be judged only now, since FILE may come before or after --inspect.
    if (line.inspect && files.isEmpty()) {
        line.action = DesktopCommandLine::Action::UsageError;
        line.error = QStringLiteral("option '--inspect' needs a picture FILE to inspect");
    }
    return line;
}

QString DesktopHelpText()
{
    // FaultReportText begins with a line break, which sets it off from the text here by a blank
    // line.
    return QStringLiteral("Usage: prism [OPTION]... [FILE]\n"
                          "Show a picture split into its red, green and blue channels, with their\n"
                          "histograms and its negative. With FILE, load that picture once the window\n"
                          "is shown, as the Load button does.\n"
                          "\n"
                          "      --inspect  open the channel inspector on FILE once it is loaded\n"
                          "  -h, --help     display this help and exit\n"
                          "      --version  output version information and exit\n"
                          "\n"
                          "Qt's own options, such as -platform and -style, act as Qt documents them.\n") +
           FaultReportText();
}

QString DesktopVersionText()
{
    return ProgramVersionText(QStringLiteral("prism"));
}
