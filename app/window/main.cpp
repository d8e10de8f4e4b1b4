// SPDX-License-Identifier: MIT
// The program entry. The command line is read first, so that --help, --version
// and usage errors answer without a display. Then Qt's widget application
// starts (a window system that cannot start ends the program with status 1), and
// the application object makes the one window and runs the message loop: what
// escapes that is shown once, and the process ends with 0 whatever happened.
// Given one picture file, the window loads it once it is shown.
#include "app/window/desktop_command_line.h"
#include "app/window/desktop_entry.h"
#include "platform/controls/widget_application.h"
#include "platform/graphics/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kProgram[] = "prism";

// Writes the text to standard output; a text that does not reach it is an error.
int Answer(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const DesktopCommandLine line = ReadDesktopCommandLine(argc, argv);
    switch (line.action) {
    case DesktopCommandLine::Action::Help:
        return Answer(DesktopHelpText());
    case DesktopCommandLine::Action::Version:
        return Answer(DesktopVersionText());
    case DesktopCommandLine::Action::UsageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     FileNameBytes(line.error).constData(), kProgram); // arguments as they were given
        return 2;
    case DesktopCommandLine::Action::Run:
        break;
    }
    // Qt sees the arguments before "--" only: what follows is no option of its own.
    int qtArgc = 0;
    while (qtArgc < argc && std::strcmp(argv[qtArgc], "--") != 0)
        ++qtArgc;
    const auto qtApplication = StartWidgetApplication(qtArgc, argv, kProgram);
    SetApplicationIdentity();
    return RunMainWindow(line.file, line.inspect);
}
