// SPDX-License-Identifier: MIT
#pragma once
// The application object: starts the platform, makes the windows, runs the
// message loop and reports the errors that commands raise.

#include "platform/controls/component.h"
#include "platform/controls/event_delivery.h"
#include "platform/controls/form.h"

#include <QPointer>
#include <functional>

// Receives an error that a command raised, in place of the message box.
using TExceptionEvent = std::function<void(TObject* Sender, Exception* E)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Readies the platform before any window: the picture formats are registered,
    // the display's bits per pixel are read once, for the JPEG reader, and Escape
    // stops a decode that runs long (CancelDecodesOnEscape). Needs
    // the widget application (QApplication) to exist; raises when it does not.
    void Initialize();

    // Makes a window of the class, owned by the application, and stores it in
    // *Reference; the first window made becomes the main window, and closing it
    // ends the message loop.
    template <class FormClass>
    void CreateForm(FormClass** Reference)
    {
        auto* form = new FormClass(this);
        *Reference = form;
        if (!mainForm_)
            becomeMainForm(form);
    }

    // Shows the main window, kept within its screen (TForm::KeepWithinScreen),
    // and runs the message loop until the main window closes; then frees every
    // window.
    void Run();

    // Shows the error's message in a message box and waits for the user.
    void ShowException(Exception* E);

    // Reports the exception being handled (call only inside a catch): to
    // OnException when set, else with ShowException. Anything not of the
    // Exception family is reported as an Exception of its own text. Errors that
    // controls deliver from their events (DeliverEvent) come here.
    void HandleException(TObject* Sender) noexcept;

    TExceptionEvent OnException;

    TForm* GetMainForm() const { return mainForm_.data(); }
    Property<TApplication, TForm*, &TApplication::GetMainForm> MainForm{this};

    // The title of the message boxes.
    String Title = QStringLiteral("Prism");

private:
    void becomeMainForm(TForm* form);

    QPointer<TForm> mainForm_;
};

extern TApplication* Application;
