// SPDX-License-Identifier: MIT
#include "platform/controls/widget_application.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* startingProgram = nullptr;
QtMessageHandler previousHandler = nullptr;

// Qt reports a platform that cannot start as a fatal message and aborts once the
// handler returns; the handler ends the process first. Nothing has been written
// or shown yet, so nothing is lost by ending it here.
void RefuseToAbort(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
        return;
    }
    std::fprintf(stderr, "%s: the window system cannot be started: %s\n", startingProgram,
                 message.trimmed().toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

std::unique_ptr<QApplication> StartWidgetApplication(int& argc, char** argv, const char* program)
{
    startingProgram = program;
    previousHandler = qInstallMessageHandler(RefuseToAbort);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    return application;
}
