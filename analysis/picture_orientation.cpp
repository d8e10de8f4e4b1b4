// SPDX-License-Identifier: MIT
#include "analysis/picture_orientation.h"

#include <QColorSpace>
#include <algorithm>
#include <cstring>

namespace {

// An orientation as three steps from a shown point to the stored one: swap
// the axes, then mirror the stored x, the stored y.
struct Steps {
    bool transpose = false;
    bool mirrorX = false;
    bool mirrorY = false;
};

// The table that every mapping below goes through, so points, pixels, rectangles and images agree.
// For 6 and a stored picture of 4 x 3, shown pixel (0, 0) stays (0, 0) when swapped and is
// mirrored in y to (0, 2), the stored bottom left corner.
Steps stepsOf(int orientation)
{
    switch (orientation) {
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false};
    case 6:
        return {true, false, true};
    case 7:
        return {true, true, true};
    case 8:
        return {true, true, false};
    default:
        return {};
    }
}

} // namespace

bool OrientationTransposes(int orientation)
{
    return stepsOf(orientation).transpose;
}

QSize ShownSizeOf(QSize stored, int orientation)
{
    return OrientationTransposes(orientation) ? stored.transposed() : stored;
}

// The swap has to come before the mirrors, which measure against the stored width and height. With
// orientation 6 and 4 x 3 stored, shown (1, 0.5) is swapped to (0.5, 1) and mirrored to (0.5, 2).
QPointF StoredPointOf(QPointF shown, QSize stored, int orientation)
{
    const Steps steps = stepsOf(orientation);
    const QPointF swapped = steps.transpose ? shown.transposed() : shown;
    return QPointF(steps.mirrorX ? stored.width() - swapped.x() : swapped.x(),
                   steps.mirrorY ? stored.height() - swapped.y() : swapped.y());
}

// Undoes the same steps in reverse order: a mirror is its own inverse, and so is the swap. (0.5,
// 2) goes back to (0.5, 1) and then to (1, 0.5).
QPointF ShownPointOf(QPointF point, QSize stored, int orientation)
{
    const Steps steps = stepsOf(orientation);
    const QPointF unmirrored(steps.mirrorX ? stored.width() - point.x() : point.x(),
                             steps.mirrorY ? stored.height() - point.y() : point.y());
    return steps.transpose ? unmirrored.transposed() : unmirrored;
}

// Pixels are mirrored about the last index, not the edge: in a width of 4, pixel 0 becomes 3,
// where the continuous point 0 becomes 4.
QPoint StoredPixelOf(QPoint shown, QSize stored, int orientation)
{
    const Steps steps = stepsOf(orientation);
    const QPoint swapped = steps.transpose ? shown.transposed() : shown;
    return QPoint(steps.mirrorX ? stored.width() - 1 - swapped.x() : swapped.x(),
                  steps.mirrorY ? stored.height() - 1 - swapped.y() : swapped.y());
}

QPoint ShownPixelOf(QPoint pixel, QSize stored, int orientation)
{
    const Steps steps = stepsOf(orientation);
    const QPoint unmirrored(steps.mirrorX ? stored.width() - 1 - pixel.x() : pixel.x(),
                            steps.mirrorY ? stored.height() - 1 - pixel.y() : pixel.y());
    return steps.transpose ? unmirrored.transposed() : unmirrored;
}

namespace {

// The rectangle of the pixels between two corners, in any order (QRect's
// normalized takes its corners as edges).
QRect between(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

QRect StoredRectOf(const QRect& shown, QSize stored, int orientation)
{
    // The corners of an empty rectangle lie in reverse order, and sorting them in between() could
    // make pixels out of nothing.
    if (shown.isEmpty())
        return {};
    // QRect's bottomRight is its last pixel, so both corners map as pixels. With orientation 6 and
    // 4 x 3 stored, a shown 2 x 1 at (0, 0) gives (0, 2) and (0, 1), a stored 1 x 2.
    return between(StoredPixelOf(shown.topLeft(), stored, orientation),
                   StoredPixelOf(shown.bottomRight(), stored, orientation));
}

QRect ShownRectOf(const QRect& rect, QSize stored, int orientation)
{
    if (rect.isEmpty())
        return {};
    return between(ShownPixelOf(rect.topLeft(), stored, orientation),
                   ShownPixelOf(rect.bottomRight(), stored, orientation));
}

QImage OrientedImage(const QImage& stored, int orientation)
{
    if (stored.isNull() || orientation < 2 || orientation > 8)
        return stored;
    const int bytes = stored.depth() / 8;
    // Pixels smaller than a byte cannot be copied by memcpy. The converted image has 32 bits a
    // pixel, so the call recurses only once.
    if (bytes == 0 || stored.depth() % 8 != 0)
        return OrientedImage(stored.convertToFormat(QImage::Format_ARGB32), orientation);
    const QSize size = stored.size();
    QImage shown(ShownSizeOf(size, orientation), stored.format());
    if (shown.isNull())
        return shown;
    // A new QImage has none of these, and indexed pixels mean nothing without their colour table.
    shown.setColorTable(stored.colorTable());
    shown.setColorSpace(stored.colorSpace());
    shown.setDotsPerMeterX(stored.dotsPerMeterX());
    shown.setDotsPerMeterY(stored.dotsPerMeterY());
    for (int y = 0; y < shown.height(); ++y) {
        uchar* out = shown.scanLine(y);
        for (int x = 0; x < shown.width(); ++x) {
            // Walking the shown pixels and looking up each source writes every pixel of the new,
            // uninitialised image exactly once.
            const QPoint from = StoredPixelOf(QPoint(x, y), size, orientation);
            std::memcpy(out + x * bytes, stored.constScanLine(from.y()) + from.x() * bytes,
                        static_cast<std::size_t>(bytes));
        }
    }
    return shown;
}
