// SPDX-License-Identifier: MIT
#pragma once
// prism-batch's figures of the loaded picture: "stats" as one JSON line,
// "counts" as a CSV file of the 256 levels.

#include "analysis/picture_statistics.h"

#include <QByteArray>

// The stable JSON form, on one line without its end:
// {"file": NAME, ["file_bytes": HEX,] "width": W, "height": H, "format": F,
//  "complete": B, "warnings": N, "picture": {"red": CH, "green": CH, "blue": CH},
//  "working": {...}} with CH {"pixels", "mean", "sd", "min", "max", "median",
// "mode", "at0", "at255", "counts": [256]}. `nameBytes` is the file's name as
// the system spells it: a byte that is not part of valid UTF-8 is written as
// U+FFFD in "file", and then "file_bytes" gives every byte of the name in hex.
QByteArray StatisticsJson(const PictureStatistics& statistics, const QByteArray& nameBytes);

// The members of that line after "file" (and "file_bytes"), from "width" to
// "working", without braces: the fields of a picture's result.
QByteArray StatisticsFields(const PictureStatistics& statistics);

// "level,red,green,blue,working_red,working_green,working_blue", then one row
// for each level 0 to 255; lines end in "\n".
QByteArray CountsCsv(const PictureStatistics& statistics);

// "level,red,green,blue" (a grey picture: "level,grey"), then one row for each
// level of the picture's own depth (65536 of 16-bit samples, maxval + 1 of a
// grey or pix map); raises Exception for a picture of 8 bits a sample or fewer.
QByteArray FullDepthCountsCsv(const PictureStatistics& statistics);

// The loaded picture's figures; raises Exception with a sentence saying why
// when there are none (no picture loaded, or one that could not be decoded).
PictureStatistics RequireStatistics(const Panes& panes);

// The sentence a picture without figures raises: "Cannot give statistics: REASON.".
Exception NoStatistics(const String& reason);

// The working pane's size, as the form gives it.
constexpr int kWorkingPaneWidth = 193;
constexpr int kWorkingPaneHeight = 209;
