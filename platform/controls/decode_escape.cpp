// SPDX-License-Identifier: MIT
#include "platform/controls/decode_escape.h"

#include "platform/graphics/decode_cancellation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace {

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
    case QEvent::StatusTip:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Installed on the application while pending events are handled: it sees every
// event first, keeps none of the input, and notes Escape.
class InputSwallower : public QObject {
public:
    bool escape = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (!IsInput(type))
            return false;
        // With a shortcut on Escape, only ShortcutOverride and Shortcut come.
        if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                escape = true;
        }
        event->ignore(); // a close request leaves the window open
        return true;
    }
};

} // namespace

bool EscapePending()
{
    // A repaint or timer run from here may decode a picture of its own, which
    // asks again: the inner question sees nothing new.
    static bool asking = false;
    QCoreApplication* application = QCoreApplication::instance();
    if (asking || !application)
        return false;
    asking = true;
    InputSwallower swallower;
    application->installEventFilter(&swallower);
    // The platform turns what the display sent into input events on one pass and
    // delivers them on the next.
    for (int pass = 0; pass < 2 && !swallower.escape; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    application->removeEventFilter(&swallower);
    asking = false;
    return swallower.escape;
}

std::shared_ptr<const DecodeCancelToken> EscapeCancelToken(std::chrono::milliseconds firstAfter,
                                                           std::chrono::milliseconds interval)
{
    return std::make_shared<const DecodeCancelToken>(&EscapePending, firstAfter, interval);
}
