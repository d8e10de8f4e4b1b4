// SPDX-License-Identifier: MIT
#pragma once
// What a JPEG file held in memory asks of its decoder, read from its markers
// before libjpeg decodes anything: the header alone does not say how many scans
// follow, and every scan is a pass over the whole of its components.

#include "platform/graphics/exceptions.h"

#include <QByteArrayView>

// The most decoding work Prism allows a JPEG file, in scans times pixels.
extern const qint64 kMaxJpegScanPixels;

// The start-of-scan markers of the file, as libjpeg meets them: marker segments
// are skipped by their length, each scan's entropy-coded data up to the next
// marker (a stuffed 0xFF00 or a restart marker does not end it), and counting
// stops at the end-of-image marker. 0 for data that is no JPEG file.
qint64 CountJpegScans(QByteArrayView file);

// Whether `scans` scans over width x height pixels stay within kMaxJpegScanPixels.
bool JpegDecodeWorkAllowed(qint64 scans, qint64 width, qint64 height);

// Raises EInvalidGraphic, naming the file, when the scans of `file` over its
// width x height pixels ask for more decoding work than Prism allows.
void CheckJpegDecodeWork(const String& fileName, QByteArrayView file, qint64 width, qint64 height);
