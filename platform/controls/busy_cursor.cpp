// SPDX-License-Identifier: MIT
#include "platform/controls/busy_cursor.h"

#include <QApplication>
#include <QTimer>

namespace {

// One timer for the outermost command; it lives on the GUI thread.
struct BusyState {
    int depth = 0;
    bool shown = false;
    QTimer* timer = nullptr;
};

BusyState& State()
{
    static BusyState state;
    return state;
}

void ShowWhenDue()
{
    BusyState& state = State();
    if (state.depth == 0 || state.shown)
        return;
    // A dialog waiting for the user is no work of the command's: look again later.
    if (QApplication::activeModalWidget()) {
        state.timer->start(BusyCursorWhileRunning::kDelayMs);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    state.shown = true;
}

} // namespace

BusyCursorWhileRunning::BusyCursorWhileRunning()
{
    BusyState& state = State();
    if (state.depth++ > 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (!state.timer) {
        state.timer = new QTimer(QCoreApplication::instance());
        state.timer->setSingleShot(true);
        QObject::connect(state.timer, &QTimer::timeout, &ShowWhenDue);
        QObject::connect(state.timer, &QObject::destroyed, [] { State().timer = nullptr; });
    }
    state.timer->start(kDelayMs);
}

BusyCursorWhileRunning::~BusyCursorWhileRunning()
{
    BusyState& state = State();
    if (--state.depth > 0)
        return;
    if (state.timer)
        state.timer->stop();
    if (state.shown) {
        QGuiApplication::restoreOverrideCursor();
        state.shown = false;
    }
}
