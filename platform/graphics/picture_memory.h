// SPDX-License-Identifier: MIT
#pragma once
// The one place where the pixels of a decoded picture are allocated: within the
// limits every reader keeps, and zeroed where a reader may leave pixels
// unwritten (a file cut short), so that they read black, never what the memory
// held before.

#include "platform/graphics/exceptions.h"

#include <QImage>
#include <memory>

// The memory of the last large picture freed, kept for the next one instead of
// going back to the system: a job that decodes one picture after another then
// neither faults in nor zeroes fresh pages for each. The next picture takes it
// when it fits with little to spare; any other picture first gives it back. For
// a runner that holds one picture at a time (a worker of prism-batch each): the
// kept memory is one picture's, held while none is. Owned by that runner and
// handed to its loads (DecodeOptions::memory); pictures still alive when it
// goes give their memory back to the system.
class PictureMemoryPool {
public:
    // With `trimsHeap`, Release also gives back what the heap holds free: for a
    // process whose heap keeps freed buffers (KeepFreedHeapBuffersInProcess).
    explicit PictureMemoryPool(bool trimsHeap = false);
    ~PictureMemoryPool();
    PictureMemoryPool(const PictureMemoryPool&) = delete;
    PictureMemoryPool& operator=(const PictureMemoryPool&) = delete;

    // Gives the kept memory back to the system now: for a runner about to wait
    // for its next picture for a while.
    void Release();

    // What the pictures of the pool share with it (defined where they are
    // allocated): it outlives the pool while they live.
    struct State;
    const std::shared_ptr<State>& Shared() const { return state_; }

private:
    std::shared_ptr<State> state_;
    bool trimsHeap_;
};

// A width x height image in `format`, every byte zero, lines 32-bit aligned as
// QImage's own. The memory is fresh from the system (calloc, or for large
// pictures pages of their own, 2 MB ones where the kernel offers them), so the
// zeroing costs no pass over it; or memory `pool` kept, zeroed again. Raises
// EInvalidGraphic, naming the file, when the size is over the picture limit;
// gives a null image when the size or the format is not a valid one, or there
// is no memory for it.
QImage NewZeroedPicture(const String& fileName, int width, int height, QImage::Format format,
                        PictureMemoryPool* pool = nullptr);

// A picture whose rows a reader writes top to bottom, in memory that may hold
// what the last picture of `pool` left there (no pass zeroes it): the picture
// is given out only once every row has been reported written, so that nothing
// of what the memory held before is ever seen. Allocated as NewZeroedPicture
// allocates, with the same refusals; only the bytes past each line's pixels are
// zero from the start.
class PictureRowsToOverwrite {
public:
    PictureRowsToOverwrite(const String& fileName, int width, int height, QImage::Format format,
                           PictureMemoryPool* pool = nullptr);
    PictureRowsToOverwrite(const PictureRowsToOverwrite&) = delete;
    PictureRowsToOverwrite& operator=(const PictureRowsToOverwrite&) = delete;

    // False when there was no memory (or the size or format is not valid).
    bool Valid() const { return !image_.isNull(); }
    QSize Size() const { return image_.size(); }
    QImage::Format Format() const { return image_.format(); }
    qsizetype BytesPerLine() const { return image_.bytesPerLine(); }
    qsizetype SizeInBytes() const { return image_.sizeInBytes(); }
    const QList<QRgb> ColorTable() const { return image_.colorTable(); }
    void SetColorTable(const QList<QRgb>& colours) { image_.setColorTable(colours); }

    // Where row y goes: Rows() + y * BytesPerLine(). For writing.
    uchar* Rows() { return rows_; }

    // Rows [0, rows) hold their final pixels.
    void RowsWritten(int rows) noexcept { written_ = std::max(written_, rows); }

    // The picture, once every row was reported written; null before, the
    // memory then dropped unseen. Either way this holds no picture afterwards.
    QImage Take();

private:
    QImage image_;
    uchar* rows_ = nullptr;
    int written_ = 0;
};

// Process-wide, for a program's entry alone: the heap keeps freed buffers (a
// picture's file, a band of its rows, its stretch) for the next picture's,
// instead of fresh pages for each; only the pixels of very large pictures get
// pages of their own. For a process that works on one thread, whose heap is
// then one arena that keeps no more than one picture's buffers.
void KeepFreedHeapBuffersInProcess();

// Process-wide, for a program whose threads have started their last pictures:
// from now on the heap gives back the buffers freed at the end of a picture, so
// that each thread gives back its own as it finishes, on its own core, beside
// the others still at work, instead of the exit freeing every thread's on one
// (some 6 MB a thread, which took the kernel some 2 ms a thread at the exit).
void GiveBackFreedHeapBuffersFromNowOn();
