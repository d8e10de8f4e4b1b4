// SPDX-License-Identifier: MIT
// The program entry: the application object readies the platform, makes the one
// window and runs the message loop. What escapes all of that is shown once, and
// the process ends with 0 whatever happened.
#include "app/form1.h"
#include "platform/controls/application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Qt's own start-up: its standard arguments and variables act as Qt defines
    // them; Prism reads none of its own.
    QApplication qtApplication(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm<TForm1>(&Form1);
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
