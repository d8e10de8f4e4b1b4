// SPDX-License-Identifier: MIT
#pragma once
// Starting Qt's widget application, the one step before which no window, and
// no message box, can be shown.

#include <QApplication>
#include <memory>

// Makes the widget application from the program's arguments (Qt takes its own
// options out of them). When the window system cannot be started (no display to
// connect to, no platform plugin that loads), Qt gives up for good: then its
// reason is written to standard error after "<program>: ", and the process ends
// with status 1, instead of Qt's abort.
std::unique_ptr<QApplication> StartWidgetApplication(int& argc, char** argv, const char* program);
