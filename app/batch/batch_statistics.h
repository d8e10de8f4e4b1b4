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

// With a region, the line ends in "region": {"x": X, "y": Y, "width": W,
// "height": H}, after every figure and before "outputs".
//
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

// The same of a picture and working image held anywhere, with `picture` of the
// region when one is given (StatisticsOfRegion); raises as above, and when the
// region does not lie inside the picture.
PictureStatistics RequireStatistics(TGraphic* picture, const TBitmap* working, const std::optional<QRect>& region);

// Raises unless a picture is loaded and decoded and the region lies inside it.
void RequireRegionOfPicture(const TGraphic* picture, const QRect& region);

// The sentence a picture without figures raises: "Cannot give statistics: REASON.".
Exception NoStatistics(const String& reason);

// The working pane's size, as the form gives it.
constexpr int kWorkingPaneWidth = 193;
constexpr int kWorkingPaneHeight = 209;
