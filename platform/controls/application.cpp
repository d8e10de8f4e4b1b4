// SPDX-License-Identifier: MIT
#include "platform/controls/application.h"

#include "platform/controls/decode_escape.h"
#include "platform/controls/standard_component_classes.h"
#include "platform/graphics/picture_formats.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace {

// Keeps one TApplication for the whole program, built during static initialisation, so code here
// checks for the widget application when it needs it. Initialize comes first, then CreateForm for
// the windows, then Run, which shows the main one and frees them all at the end. Errors from event
// handlers arrive through the reporter at HandleException, which passes them to OnException or
// ShowException.
bool WidgetApplicationRunning()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TApplication* Application = [] {
    static TApplication application;
    return &application;
}();

TApplication::TApplication() : TComponent(nullptr)
{
    SetEventErrorReporter([this](TObject* Sender) { HandleException(Sender); });
}

TApplication::~TApplication()
{
    // The reporter holds this object's pointer, so it goes before anything is torn down.
    SetEventErrorReporter(nullptr);
    // At exit, after the widget application is gone, windows can no longer be
    // freed; the process is ending anyway.
    if (!WidgetApplicationRunning()) {
        // Removing only unlinks a component, which leaves the base destructor's DestroyComponents
        // nothing to delete.
        while (!Components().empty())
            RemoveComponent(Components().back());
    }
}

void TApplication::Initialize()
{
    if (!WidgetApplicationRunning())
        throw Exception(QStringLiteral("Prism cannot start: there is no widget application to show windows with."));
    PictureFormats::Instance().All(); // every format, before any window or its previews ask
    FormComponentClasses();
}

DecodeOptions TApplication::WindowDecodeOptions() const
{
    DecodeOptions options;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        options.displayBitsPerPixel = screen->depth();
    options.cancel = EscapeCancelToken();
    return options;
}

void TApplication::becomeMainForm(TForm* form)
{
    mainForm_ = form;
    // Closing the main window ends the application, whatever else is open.
    form->OnClosed = [](TObject*) { QCoreApplication::quit(); };
}

void TApplication::Run()
{
    // A destructor frees the windows on every way out: the loop's end, the early return without a
    // main form, or an exception.
    struct FreeWindows {
        TApplication* application;
        ~FreeWindows() { application->DestroyComponents(); }
    } freeWindows{this};
    TForm* main = GetMainForm();
    if (!main)
        return;
    main->KeepWithinScreen();
    main->show();
    QApplication::exec();
}

void TApplication::ShowException(Exception* E)
{
    // An error can come before the widget application exists or after it has gone, when no message
    // box can be shown.
    if (!WidgetApplicationRunning()) {
        std::fprintf(stderr, "%s\n", E->Message.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title, E->Message, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void TApplication::HandleException(TObject* Sender) noexcept
{
    const auto report = [this, Sender](Exception* E) {
        try {
            if (OnException)
                OnException(Sender, E);
            else
                ShowException(E);
        } catch (...) {
            // A handler that fails itself has nowhere left to report to.
        }
    };
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight, this would
        // terminate the process.
        throw;
    } catch (Exception& E) {
        report(&E);
    } catch (const std::bad_alloc&) {
        Exception E(QStringLiteral("Out of memory."));
        report(&E);
    } catch (const std::exception& e) {
        Exception E(QString::fromLocal8Bit(e.what()));
        report(&E);
    } catch (...) {
        Exception E{QString()};
        report(&E);
    }
}
