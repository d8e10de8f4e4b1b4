// SPDX-License-Identifier: MIT
#pragma once
// Tooltips that tell what is under the pointer without covering it: shown
// beside a widget, at the pointer's height, not over the widget itself.

#include "platform/graphics/exceptions.h"

#include <QPoint>

class QWidget;

// Shows `text` as the tooltip of `widget`, left of it where the screen has room
// for it there, else right of it, level with `globalPointer`. Empty text hides
// the tooltip.
void ShowTipBeside(QWidget* widget, QPoint globalPointer, const String& text);

// The tooltip window while one is shown; null otherwise.
QWidget* ShownTip();
