// SPDX-License-Identifier: MIT
#pragma once
// The one place where the pixels of a decoded picture are allocated: within the
// limits every reader keeps, and zeroed, so that pixels a reader never writes
// (a file cut short) read black, never what the memory held before.

#include "platform/graphics/exceptions.h"

#include <QImage>

// A width x height image in `format`, every byte zero, lines 32-bit aligned as
// QImage's own. The memory is fresh from the system (calloc, or for large
// pictures pages of their own, 2 MB ones where the kernel offers them), so the
// zeroing costs no pass over it. Raises EInvalidGraphic, naming the file, when
// the size is over the picture limit; gives a null image when the size or the
// format is not a valid one, or there is no memory for it.
QImage NewZeroedPicture(const String& fileName, int width, int height, QImage::Format format);
