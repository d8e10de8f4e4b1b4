// SPDX-License-Identifier: MIT
#pragma once
// The window program's command line, read before anything of Qt starts so that
// --help and --version answer without a display:
//
//     prism [OPTION]... [FILE]
//
// FILE is loaded once the window is shown (with --inspect, the inspector opens
// on it); Qt's own options (-platform, -style,
// ...) are left for Qt.

#include "app/window/program_texts.h"

#include <QString>

struct DesktopCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    QString file;         // the picture to load, empty for none
    bool inspect = false; // --inspect: open the inspector on FILE once it is loaded
    QString error;        // for UsageError: what is wrong, without the program's name
};

// GNU conventions: --help and --version (or an unambiguous start of them, such
// as --vers) anywhere before "--" answer at once; "--" ends the options; one
// FILE at most; "-" names no file; any other option is a usage error. A file
// name is taken as the system gives it (FileNameFromBytes), so that a name that
// is not UTF-8 still names its file; `error` keeps an argument's bytes the same way.
DesktopCommandLine ReadDesktopCommandLine(int argc, const char* const* argv);

// What --help and --version print.
QString DesktopHelpText();
QString DesktopVersionText();
