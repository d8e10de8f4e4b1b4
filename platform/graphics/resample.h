// SPDX-License-Identifier: MIT
#pragma once
// Scaling a picture to a pane, each axis on its own.

#include <QImage>

// Scales `source` to exactly `size`: area averaging along an axis that shrinks
// (so a large photo shrinks without aliasing), smooth interpolation along one
// that grows, an exact copy along one that keeps its length. Deterministic.
// Returns Format_RGB32 for opaque sources and Format_ARGB32_Premultiplied for the
// others. The source is converted a strip of rows (for a picture narrower and
// taller than `size`, a column) at a time, so a large picture is never held
// twice and no intermediate image is larger than the source.
QImage ResampleImage(const QImage& source, QSize size);
