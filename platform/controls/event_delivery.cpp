// SPDX-License-Identifier: MIT
#include "platform/controls/event_delivery.h"

#include <utility>
#include <vector>

#include <cstdio>
#include <exception>

namespace {

TEventErrorReporter& InstalledReporter()
{
    static TEventErrorReporter reporter;
    return reporter;
}

} // namespace

void SetEventErrorReporter(TEventErrorReporter reporter)
{
    InstalledReporter() = std::move(reporter);
}

void ReportEventError(TObject* Sender) noexcept
{
    try {
        if (const TEventErrorReporter& reporter = InstalledReporter()) {
            reporter(Sender);
            return;
        }
        try {
            throw;
        } catch (const Exception& E) {
            std::fprintf(stderr, "%s\n", E.Message.toLocal8Bit().constData());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    } catch (...) {
        // A reporter that fails itself has nowhere left to report to.
    }
}

namespace {

std::vector<std::pair<const void*, std::function<void()>>>& eventObservers()
{
    static std::vector<std::pair<const void*, std::function<void()>>> observers;
    return observers;
}

} // namespace

void AddEventObserver(const void* key, std::function<void()> observer)
{
    eventObservers().emplace_back(key, std::move(observer));
}

void RemoveEventObserver(const void* key)
{
    std::erase_if(eventObservers(), [key](const auto& entry) { return entry.first == key; });
}

void NotifyEventObservers() noexcept
{
    // A copy: an observer may add or remove observers.
    const auto observers = eventObservers();
    for (const auto& [key, observer] : observers) {
        try {
            observer();
        } catch (...) {
            // Observers only show; one that fails must not end the event.
        }
    }
}
