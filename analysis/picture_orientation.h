// SPDX-License-Identifier: MIT
#pragma once
// The EXIF orientation (1 to 8) as the inspector applies it: how the picture
// as stored is turned to be shown, and its points, pixels and rectangles either
// way. 1 is as stored, 2 mirrored left to right, 3 turned 180 degrees, 4
// mirrored top to bottom, 5 transposed (rows become columns), 6 turned 90
// degrees clockwise, 7 transposed across the other diagonal, 8 turned 90
// degrees anticlockwise; any other number is taken as 1. The picture itself is
// never turned: a viewer maps each shown point to the stored one.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>

// Whether the shown picture's rows are the stored picture's columns (5 to 8).
bool OrientationTransposes(int orientation);

// The size of the picture as shown, of one of `stored` size.
QSize ShownSizeOf(QSize stored, int orientation);

// The stored point of a shown one, and back; points are continuous (a pixel x
// covers x to x + 1), the sizes those of the stored picture.
QPointF StoredPointOf(QPointF shown, QSize stored, int orientation);
QPointF ShownPointOf(QPointF point, QSize stored, int orientation);

// The same of whole pixels.
QPoint StoredPixelOf(QPoint shown, QSize stored, int orientation);
QPoint ShownPixelOf(QPoint pixel, QSize stored, int orientation);

// The stored rectangle of the pixels of a shown one, and back.
QRect StoredRectOf(const QRect& shown, QSize stored, int orientation);
QRect ShownRectOf(const QRect& rect, QSize stored, int orientation);

// The image turned as it is shown: each pixel moved, none changed (any format
// of whole bytes a pixel keeps its format and colour table). The image itself
// for orientation 1; null when there is no memory for the copy.
QImage OrientedImage(const QImage& stored, int orientation);
