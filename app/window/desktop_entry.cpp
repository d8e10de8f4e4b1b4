// SPDX-License-Identifier: MIT
#include "app/window/desktop_entry.h"

#include "analysis/load_command.h"
#include "app/window/channel_window.h"
#include "platform/controls/application.h"
#include "platform/controls/busy_cursor.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

void SetApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("prism"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRISM_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("prism"));
    // The desktop entry's name, which is the AppStream id, for window managers
    // that match windows to entries by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.prism.prism"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/prism-48.png"), QSize(48, 48));
    QGuiApplication::setWindowIcon(icon);
}

void LoadOnceShown(TForm1& form, const String& file, bool inspect)
{
    // Queued before the message loop starts, so it runs on its first pass, after
    // the window has been shown.
    QTimer::singleShot(0, &form, [&form, file, inspect] {
        DeliverEvent(&form, [&form, &file] {
            BusyCursorWhileRunning busy;
            LoadAndSplitFile(form.GetPanes(), file, form.LoadOptions());
        });
        if (inspect)
            OpenInspector(form.Image1);
    });
}

int RunMainWindow(const String& file, bool inspect)
{
    try {
        Application->Initialize();
        Application->CreateForm<TForm1>(&Form1, Application->WindowDecodeOptions());
        if (!file.isEmpty())
            LoadOnceShown(*Form1, file, inspect);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        try {
            throw Exception(QString());
        } catch (Exception& exception) {
            Application->ShowException(&exception);
        }
    }
    return 0;
}
