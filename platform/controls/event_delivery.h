// SPDX-License-Identifier: MIT
#pragma once
// Where an exception raised by an event handler goes. Qt calls handlers from its
// event loop, which an exception must never cross, so every control runs its
// handlers through DeliverEvent; the application object decides how an error is
// reported by installing the reporter.

#include "platform/controls/component.h"

#include <functional>

// Reports the exception being handled; called only inside a catch block, so it
// may rethrow to look at the exception.
using TEventErrorReporter = std::function<void(TObject* Sender)>;

// Installs the reporter (an empty function: none). Without one, the message of
// an Exception, or of a std::exception, goes to standard error.
void SetEventErrorReporter(TEventErrorReporter reporter);

// Reports the exception being handled (call only inside a catch) to the
// installed reporter. Never raises.
void ReportEventError(TObject* Sender) noexcept;

// Called after every action DeliverEvent runs, whether it raised or not: views
// that follow what the commands leave in the panes (the statistics panel)
// look again there, in step with the commands, window or not. `key` removes it.
void AddEventObserver(const void* key, std::function<void()> observer);
void RemoveEventObserver(const void* key);
void NotifyEventObservers() noexcept;

// Runs the action where Qt delivers an event: an exception it raises ends it and
// is reported instead of going into Qt's event loop. Then the event observers run.
template <class Action> void DeliverEvent(TObject* Sender, Action&& action) noexcept
{
    try {
        action();
    } catch (...) {
        ReportEventError(Sender);
    }
    NotifyEventObservers();
}
