// SPDX-License-Identifier: MIT
#include "platform/controls/screen_fit.h"

#include <algorithm>

// Shrinks a window frame to the available area, then clamps its position into it.
QRect FitWindowFrame(const QRect& frame, const QRect& available)
{
    if (available.isEmpty() || available.contains(frame))
        return frame;
    // Shrinking first keeps each clamp's upper bound from falling below its lower one.
    const QSize size = frame.size().boundedTo(available.size());
    const int left = std::clamp(frame.x(), available.x(), available.x() + available.width() - size.width());
    const int top = std::clamp(frame.y(), available.y(), available.y() + available.height() - size.height());
    return QRect(QPoint(left, top), size);
}
