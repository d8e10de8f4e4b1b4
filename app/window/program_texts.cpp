// SPDX-License-Identifier: MIT
#include "app/window/program_texts.h"

// Builds the version and fault-report texts from fixed wording, the program's name and constants
// set at build time.
QString ProgramVersionText(const QString& program)
{
    return QStringLiteral("%1 (Prism) %2\n"
                          "Copyright (c) %3 The Prism authors\n"
                          "License MIT <https://opensource.org/licenses/MIT>; where Prism is installed as a\n"
                          "package, its text is in /usr/share/doc/prism/copyright.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(program, QStringLiteral(PRISM_VERSION), QStringLiteral(PRISM_COPYRIGHT_YEAR));
}

QString FaultReportText()
{
    // Starts with a line break, so that after a help text that ends its last line it stands below
    // a blank one.
    return QStringLiteral("\nReport faults to %1.\n").arg(QStringLiteral(PRISM_FAULT_REPORTS));
}
