// SPDX-License-Identifier: MIT
#pragma once
// The two small images of a picture in the report of "each --report", made by
// the picture's own job so that they are drawn where the picture is:
//   BASE-working.png     the working pane, 193 x 209
//   BASE-histograms.png  the three histograms of the whole picture, red above
//                        green above blue, 256 x 100 (kReportHistogramsHeight)

#include "analysis/picture_statistics.h"

#include <QImage>
#include <QString>

inline constexpr int kReportHistogramsHeight = 100;

// The three histograms, each bar in its channel's colour on white, on a
// logarithmic scale so that a level of a few pixels still shows beside a
// clipped one.
QImage ReportHistograms(const PictureStatistics& statistics);

// Writes both images, each whole or not at all. They are not synchronised to
// the disk one by one (a run makes two a picture, and a lost one is made
// again by running again). Raises EFileWrite or Exception.
void WriteReportImages(const QString& base, const QImage& working, const PictureStatistics& statistics);
