// SPDX-License-Identifier: MIT
#pragma once
// The texts both programs print about themselves. They need QtCore alone, so
// that prism-batch answers --version before it loads any of its modules.

#include <QString>

// What both programs' --version prints, for the program of that name.
QString ProgramVersionText(const QString& program);

// The last line of both programs' --help: where faults are reported.
QString FaultReportText();
