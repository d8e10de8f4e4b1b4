// SPDX-License-Identifier: MIT
#pragma once
// The application object: starts the platform, makes the windows, runs the
// message loop and reports the errors that commands raise.

#include "platform/controls/component.h"
#include "platform/controls/event_delivery.h"
#include "platform/controls/form.h"
#include "platform/graphics/decode_options.h"

#include <QPointer>
#include <functional>
#include <utility>

// Receives an error that a command raised, in place of the message box.
using TExceptionEvent = std::function<void(TObject* Sender, Exception* E)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Readies the platform before any window: the picture formats and the
    // form's component classes are registered. Needs the widget application
    // (QApplication) to exist; raises when it does not.
    void Initialize();

    // The decode options of a window shown on the screen: the display's bits
    // per pixel, and Escape stops a decode that runs long (EscapeCancelToken),
    // asked on the calling thread, which must be the window's.
    DecodeOptions WindowDecodeOptions() const;

    // Makes a window of the class, owned by the application, with `arguments`
    // after its owner, and stores it in *Reference; the first window made
    // becomes the main window, and closing it ends the message loop.
    template <class FormClass, class... Arguments> void CreateForm(FormClass** Reference, Arguments&&... arguments)
    {
        auto* form = new FormClass(this, std::forward<Arguments>(arguments)...);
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
