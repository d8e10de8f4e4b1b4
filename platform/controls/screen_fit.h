// SPDX-License-Identifier: MIT
#pragma once
// Where a window goes on a screen too small for it.

#include <QRect>

// The window's frame as asked for where it lies within `available` (the screen
// less its panels); otherwise shrunk to fit on each axis where it is larger and
// moved the least that puts it inside.
QRect FitWindowFrame(const QRect& frame, const QRect& available);
