// SPDX-License-Identifier: MIT
#include "analysis/channel_statistics.h"

#include "platform/controls/image.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

// Turns counted levels into statistics and words them for a histogram pane. Both StatisticsOf
// overloads end in StatisticsOfLevels, which takes any number of levels. It gathers the extremes,
// mode and whole-number sums in one pass, then finds the median in a second, which needs the total
// from the first. HistogramReadout does this once when made and keeps its own copies, so TextAt
// only looks up and formats.
ChannelStatistics StatisticsOf(const ChannelHistogram& histogram)
{
    LevelCountTable counts;
    std::copy(histogram.counts.begin(), histogram.counts.end(), counts.begin());
    return StatisticsOf(counts);
}

ChannelStatistics StatisticsOf(const LevelCountTable& counts)
{
    return StatisticsOfLevels(counts);
}

ChannelStatistics StatisticsOfLevels(std::span<const std::uint64_t> counts)
{
    ChannelStatistics statistics;
    // The first and last counts are read below without a further check, so there must be at least
    // one.
    if (counts.empty())
        return statistics;
    const int levels = static_cast<int>(counts.size());
    std::uint64_t sum = 0;
    // At most 2^28 pixels (the picture limit) * 65535^2: fits.
    std::uint64_t sumOfSquares = 0;
    bool seen = false;
    for (int level = 0; level < levels; level++) {
        const std::uint64_t count = counts[level];
        if (count == 0)
            continue;
        if (!seen)
            statistics.minimum = level;
        seen = true;
        statistics.maximum = level;
        statistics.pixels += count;
        sum += count * std::uint64_t(level);
        sumOfSquares += count * std::uint64_t(level) * std::uint64_t(level);
        // Strictly greater, so the lowest of equal levels stays the mode.
        if (count > counts[statistics.mode])
            statistics.mode = level;
    }
    statistics.atZero = counts[0];
    statistics.at255 = counts[levels - 1];
    if (statistics.pixels == 0)
        return statistics;

    // Whole numbers to here, so the mean and the spread carry one rounding each:
    // n * sum(l^2) - sum(l)^2 is n^2 times the variance, exactly.
    const double n = static_cast<double>(statistics.pixels);
    statistics.mean = static_cast<double>(sum) / n;
    // The products can near 2^88, hence 128 bits. Pixels at levels 1 and 3 give 2 * 10 - 4 * 4 =
    // 4, and sqrt(4) / 2 is a deviation of 1.
    const unsigned __int128 spread =
        static_cast<unsigned __int128>(sumOfSquares) * statistics.pixels - static_cast<unsigned __int128>(sum) * sum;
    statistics.standardDeviation = std::sqrt(static_cast<double>(spread)) / n;

    // Rounded up: 4 pixels look for the 2nd in order, 5 for the 3rd. It never exceeds the total,
    // so the loop finds a median.
    const std::uint64_t half = (statistics.pixels + 1) / 2;
    std::uint64_t below = 0;
    for (int level = 0; level < levels; level++) {
        below += counts[level];
        if (below >= half) {
            statistics.median = level;
            break;
        }
    }
    return statistics;
}

HistogramReadout::HistogramReadout(const Channel& channel, const ChannelHistogram& histogram)
    : channelName_(QString::fromLatin1(channel.name)), histogram_(histogram), statistics_(StatisticsOf(histogram))
{
    // An empty name has no first character to raise.
    if (!channelName_.isEmpty())
        channelName_[0] = channelName_[0].toUpper();
}

String HistogramReadout::TextAt(TImage& pane, int x, int) const
{
    // The pane's column is the level itself, so a pointer past the table's last level gets no
    // text.
    if (x < 0 || x >= static_cast<int>(histogram_.counts.size()))
        return {};
    const ChannelStatistics& s = statistics_;
    // Numbers as the window writes them everywhere: by its locale.
    const QLocale locale = pane.locale();
    // Each arg fills the lowest-numbered marker left, so the calls must stay in the order of the
    // numbers.
    return QStringLiteral("Level %1: %2 pixels\n"
                          "%3 channel, %4 pixels\n"
                          "Mean %5, standard deviation %6\n"
                          "Median %7, minimum %8, maximum %9\n"
                          "Mode %10 (%11 pixels)")
        .arg(locale.toString(x))
        .arg(locale.toString(static_cast<qulonglong>(histogram_.counts[x])))
        .arg(channelName_)
        .arg(locale.toString(static_cast<qulonglong>(s.pixels)))
        .arg(locale.toString(s.mean, 'f', 2))
        .arg(locale.toString(s.standardDeviation, 'f', 2))
        .arg(locale.toString(s.median))
        .arg(locale.toString(s.minimum))
        .arg(locale.toString(s.maximum))
        .arg(locale.toString(s.mode))
        .arg(locale.toString(static_cast<qulonglong>(histogram_.counts[s.mode])));
}
