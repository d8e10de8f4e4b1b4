// SPDX-License-Identifier: MIT
#pragma once
// The one place where the pixels of a decoded picture are allocated: within the
// limits every reader keeps, and zeroed where a reader may leave pixels
// unwritten (a file cut short), so that they read black, never what the memory
// held before.

#include "platform/graphics/exceptions.h"

#include <QImage>

// A width x height image in `format`, every byte zero, lines 32-bit aligned as
// QImage's own. The memory is fresh from the system (calloc, or for large
// pictures pages of their own, 2 MB ones where the kernel offers them), so the
// zeroing costs no pass over it; or, after KeepFreedPictureMemory, a kept
// picture's memory zeroed again. Raises EInvalidGraphic, naming the file, when
// the size is over the picture limit; gives a null image when the size or the
// format is not a valid one, or there is no memory for it.
QImage NewZeroedPicture(const String& fileName, int width, int height, QImage::Format format);

// As NewZeroedPicture, for a reader that writes every pixel of every row before
// the picture is used and drops the picture otherwise (libjpeg gives every row
// or fails): kept memory is handed over as it is, its pixels holding whatever
// the last picture left there; only the bytes past each line's pixels are zero.
QImage NewPictureToOverwrite(const String& fileName, int width, int height, QImage::Format format);

// From now on the memory of the last large picture freed is kept for the next
// one, instead of going back to the system: a process that decodes one picture
// after another then neither faults in nor zeroes fresh pages for each. The
// next picture takes it when it fits with little to spare; any other picture
// first gives it back. For processes that hold one picture at a time (a worker
// of prism-batch each): the kept memory is one picture's, held while none is.
void KeepFreedPictureMemory();

// From now on the smaller buffers of a picture (its file, a band of its rows,
// its stretch) are kept when freed, for the next picture's, instead of fresh
// pages for each. For a process that works on one thread: its heap is then one
// arena, which keeps no more than one picture's buffers.
void KeepFreedPictureBuffers();

// Gives the kept memory back to the system now, with what the heap holds
// free: for a process about to wait for its next picture for a while.
void ReleaseKeptPictureMemory();
