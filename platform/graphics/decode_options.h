// SPDX-License-Identifier: MIT
#pragma once
// How a picture is decoded: one value, made by whoever runs the job that loads
// it (the window, a single batch run, a worker of "each", a thread of "stats"
// alone) and handed to the load, which keeps what its later decode needs.
// Nothing of it is process-wide, so two loads with different options in one
// process each decode as their own options say, whatever the order.
//
// The settings that are genuinely the process's (the size of Qt's global
// thread pool, the heap's thresholds) are not here: a program's entry sets
// them once, from its own options.

#include "platform/graphics/picture_limits.h"

#include <QSize>
#include <memory>
#include <vector>

class DecodeAhead;       // jpeg/jpeg_image.h
class DecodeCancelToken; // decode_cancellation.h
class PictureMemoryPool; // picture_memory.h

struct DecodeOptions {
    // Threads one picture's decode may use. 1: the calling thread alone; the
    // decoder then counts the levels and stretches the rows itself as they come,
    // while they are in its cache, and nothing faults the bitmap in ahead of it.
    // 0 (or more than 1): threads beside it where cores are idle (a prefault of
    // the fresh bitmap, the stretch alongside, the level count in bands on Qt's
    // pool). The results are the same either way.
    int threads = 0;

    // The sizes the picture is to be stretched to (the working pane's): the
    // decode stretches its rows to them as they come, and the graphic keeps
    // those stretches for the draws that ask (TGraphic::StretchedImage).
    std::vector<QSize> stretchSizes;

    // Large pictures keep only their stretches to stretchSizes and their level
    // counts, decoded through bands of a few rows, never whole: for a job that
    // never shows a picture at its own size. On one thread through one band;
    // otherwise through a ring of them, stretched and counted on a thread
    // beside the decode. Asking for the pixels at their own size afterwards
    // decodes them again, whole.
    bool onlyStretches = false;

    // Where the memory of large pictures comes from and goes back to: a pool
    // that the job's runner keeps from one picture to the next, or none (fresh
    // pages for each picture).
    std::shared_ptr<PictureMemoryPool> memory;

    // Asked now and then whether to stop a long decode; none: decodes run to
    // their end. Bound by the thread that made it and asked only there.
    std::shared_ptr<const DecodeCancelToken> cancel;

    // A decode started ahead of this load, which the load takes over when it
    // is of the same file, unchanged since; none: the load does its own work.
    std::shared_ptr<DecodeAhead> ahead;

    // The bytes a decode may take, as the readers' table estimates them from
    // the header (DecodeMemoryNeed); a picture that needs more is refused
    // before it is decoded, with both figures. 0: no limit.
    qint64 memoryLimit = kDefaultDecodeMemoryLimit;

    // The display's bits per pixel (times colour planes): 8 or fewer quantise
    // colour to 236 colours. 24 where no screen is asked.
    int displayBitsPerPixel = 24;
};
