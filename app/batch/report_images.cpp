// SPDX-License-Identifier: MIT
#include "app/batch/report_images.h"

#include "app/batch/picture_job.h"
#include "platform/graphics/file_writing.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

// Draws the three channels' level counts as bar charts stacked in one image, and writes it as a
// PNG beside the working image. Both PNGs are encoded before the one Commit.
QImage ReportHistograms(const PictureStatistics& statistics)
{
    constexpr int kGap = 2;
    constexpr int kHeight = (kReportHistogramsHeight - 2 * kGap) / 3;
    QImage image(256, kReportHistogramsHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QColor colours[] = {QColor(200, 0, 0), QColor(0, 150, 0), QColor(0, 0, 220)};
    for (int channel = 0; channel < 3; ++channel) {
        const LevelCountTable& counts = statistics.picture[size_t(channel)].counts;
        const std::uint64_t largest = *std::max_element(counts.begin(), counts.end());
        // An empty channel leaves its band white; going on would divide by log1p(0), which is 0.
        if (largest == 0)
            continue;
        const int bottom = channel * (kHeight + kGap) + kHeight;
        for (int level = 0; level < 256; ++level) {
            if (counts[size_t(level)] == 0)
                continue;
            // Logarithmic, so that one huge count does not flatten the rest: 9 against a largest
            // of 999 gives ln 10 / ln 1000, a third of the height.
            const double share = std::log1p(double(counts[size_t(level)])) / std::log1p(double(largest));
            // At least one row, so a level that occurs at all shows.
            const int bar = std::max(1, int(std::lround(kHeight * share)));
            painter.fillRect(level, bottom - bar, 1, bar, colours[channel]);
        }
    }
    return image;
}

void WriteReportImages(const QString& base, const QImage& working, const PictureStatistics& statistics)
{
    FileSystemCalls unsynchronised = SystemFileCalls();
    // Reports success without syncing, so these files may not survive a power cut.
    unsynchronised.fsync = [](int) { return 0; };
    const QString workingName = base + QStringLiteral("-working.png");
    const QString histogramsName = base + QStringLiteral("-histograms.png");
    FileWriteSet files(unsynchronised);
    files.Add(workingName, EncodePng(working, workingName));
    files.Add(histogramsName, EncodePng(ReportHistograms(statistics), histogramsName));
    files.Commit();
}
