// SPDX-License-Identifier: MIT
#include "platform/controls/readout_tip.h"

#include <QApplication>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

// Shows a tooltip through Qt, then finds its window and moves it beside the widget. The window is
// looked up among the top-level widgets by class name, because QToolTip gives no access to it. The
// left side is tried first, then the right, then a screen edge.
QWidget* ShownTip()
{
    if (!QToolTip::isVisible())
        return nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            return window;
    return nullptr;
}

void ShowTipBeside(QWidget* widget, QPoint globalPointer, const String& text)
{
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(globalPointer, text, widget);
    QWidget* tip = ShownTip();
    if (!tip)
        return;
    // Qt puts the tip below the pointer; it goes beside the widget instead.
    const QRect beside(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QScreen* screen = widget->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size = tip->size();
    constexpr int gap = 4;
    const int leftX = beside.left() - gap - size.width();
    // QRect::right() is the last column inside, so the column after it is right() + 1.
    const int rightX = beside.right() + 1 + gap;
    // Where neither side fits, the tip goes to the screen edge on the roomier side and may overlap
    // the widget.
    int x;
    if (leftX >= room.left())
        x = leftX;
    else if (rightX + size.width() <= room.right() + 1)
        x = rightX;
    else
        x = beside.left() - room.left() > room.right() - beside.right() ? room.left() : room.right() + 1 - size.width();
    // Centred on the pointer's height. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires; a tip taller than the screen starts at its top.
    const int y = std::clamp(globalPointer.y() - size.height() / 2, room.top(),
                             std::max(room.top(), room.bottom() + 1 - size.height()));
    tip->move(x, y);
}
