// SPDX-License-Identifier: MIT
#pragma once
// prism-batch's figures of the loaded picture: "stats" as one JSON line,
// "counts" as a CSV file of the 256 levels.

#include "analysis/picture_statistics.h"
#include "platform/graphics/decode_options.h"

#include <QByteArray>

// The stable JSON form, on one line without its end:
// {"file": NAME, ["file_bytes": HEX,] "width": W, "height": H, "format": F,
//  "complete": B, "warnings": N, "picture": {"red": CH, "green": CH, "blue": CH},
//  "working": {...}} with CH {"pixels", "mean", "sd", "min", "max", "median",
// "mode", "at0", "at255", "counts": [256]}. `nameBytes` is the file's name as
// the system spells it: a byte that is not part of valid UTF-8 is written as
// U+FFFD in "file", and then "file_bytes" gives every byte of the name in hex.
QByteArray StatisticsJson(const PictureStatistics& statistics, const QByteArray& nameBytes);

// "level,red,green,blue,working_red,working_green,working_blue", then one row
// for each level 0 to 255; lines end in "\n".
QByteArray CountsCsv(const PictureStatistics& statistics);

// The loaded picture's figures; raises Exception with a sentence saying why
// when there are none (no picture loaded, or one that could not be decoded).
PictureStatistics RequireStatistics(const Panes& panes);

// Writes StatisticsJson of the panes and a newline to standard output, flushed:
// the one line "stats" prints. Raises Exception when it cannot be written.
void PrintStatistics(const Panes& panes);

// The working pane's size, as the form gives it.
constexpr int kWorkingPaneWidth = 193;
constexpr int kWorkingPaneHeight = 209;

// The line, with its newline, that "stats" prints after "load FILE" in a fresh
// window, made without a window: on any thread, side by side with others.
// Raises as the two steps do, with the same messages.
QByteArray StatisticsLineOfFile(const QString& fileName, const DecodeOptions& options = DecodeOptions());
