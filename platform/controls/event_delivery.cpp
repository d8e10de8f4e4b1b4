// SPDX-License-Identifier: MIT
#include "platform/controls/event_delivery.h"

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
