// SPDX-License-Identifier: MIT
#include "analysis/channel_figures.h"

#include "analysis/picture_statistics.h"

#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <mutex>

// Works out the figures of one channel over a region by two routes. FiguresOfChannel reads the
// pixels and counts their levels itself, while ColourFiguresOf repacks counts already held in a
// PictureStatistics. Either way the result is a ChannelRegionFigures, which RangeOf and
// ChannelFiguresTable then read. UnitsOf turns a level into the channel's units and needs space,
// channel, inLevels and counts filled in first, as the top level comes from the size of counts.
// MeanSampleAt and SampleValuesText stand apart: they work from the samples about one pixel, not
// from counts.
double ChannelRegionFigures::UnitsOf(int level) const
{
    if (inLevels)
        return level;
    const ChannelDescription& description = DescriptionOf(space).channels[channel];
    return description.low + (description.high - description.low) * level / TopLevel();
}

ChannelRegionFigures FiguresOfChannel(const QImage& picture, const QRect& region, ColourSpace space,
                                      std::size_t channel, const std::atomic<bool>* stop)
{
    ChannelRegionFigures figures;
    figures.space = space;
    figures.channel = channel;
    // A region wholly outside the picture becomes empty here: no band is made below, and the
    // figures return early with zero counts.
    figures.region = region & WholeOf(picture);
    const bool eightBits = ChannelTakes8Bits(space, MoreThan8Bits(picture));
    const int top = eightBits ? 255 : 65535;
    figures.counts.assign(static_cast<std::size_t>(top) + 1, 0);
    const ChannelDescription& description = DescriptionOf(space).channels[channel];
    figures.inLevels = DescriptionOf(space).stored;
    // Samples run from 0 to 1, so a stored channel's sums are scaled to levels: 128 / 255 of an
    // 8-bit picture adds 128. A derived channel's values are in its own units already.
    const double scale = figures.inLevels ? (MoreThan8Bits(picture) ? 65535 : 255) : 1;

    // Bands of rows, each counted alone and added under a lock.
    constexpr int kBandRows = 128;
    std::vector<int> tops;
    // A region of 300 rows from row 0 gives bands at 0, 128 and 256, the last of min(128, 300 -
    // 256) = 44 rows.
    for (int y = figures.region.top(); y <= figures.region.bottom(); y += kBandRows)
        tops.push_back(y);
    std::mutex adding;
    double sum = 0, sumOfSquares = 0;
    // The call returns only when all the bands are done, so the lambda may hold references to the
    // locals here.
    QtConcurrent::blockingMap(tops, [&](int first) {
        // Looked at once a band: a band already begun is counted to its end.
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        // A table for each band keeps the lock out of the pixel loop; it is taken once, to add the
        // band's totals.
        std::vector<std::uint64_t> counts(figures.counts.size(), 0);
        double bandSum = 0, bandSquares = 0;
        const QRect band(figures.region.left(), first, figures.region.width(),
                         std::min(kBandRows, figures.region.bottom() + 1 - first));
        ForEachSampleRow(picture, band, [&](int, const PixelSample* samples) {
            for (int x = 0; x < band.width(); ++x) {
                const double value = ChannelValuesOf(space, samples[x].rgb, samples[x].alpha)[channel];
                bandSum += value * scale;
                bandSquares += value * scale * value * scale;
                // The level is the value's place in the channel's range, rounded to the nearest of
                // top + 1 levels. The sums above take the unrounded value, so the mean does not
                // carry this rounding.
                ++counts[static_cast<std::size_t>(std::lround(UnitOfRange(description, value) * top))];
            }
        });
        std::lock_guard<std::mutex> lock(adding);
        sum += bandSum;
        sumOfSquares += bandSquares;
        for (std::size_t level = 0; level < counts.size(); ++level)
            figures.counts[level] += counts[level];
    });

    for (const std::uint64_t count : figures.counts)
        figures.pixels += count;
    // Nothing was counted, through an empty region or an early stop; the divisions by n below need
    // at least one pixel.
    if (figures.pixels == 0)
        return figures;
    const double n = static_cast<double>(figures.pixels);
    figures.mean = sum / n;
    // Rounding can leave the variance of a flat region a little below zero, and its square root
    // would then be NaN.
    figures.standardDeviation = std::sqrt(std::max(0.0, sumOfSquares / n - figures.mean * figures.mean));
    // -1 means no level seen yet. With at least one pixel counted, the loop is sure to replace it
    // before UnitsOf reads it.
    int lowest = -1, highest = 0, mode = 0;
    for (int level = 0; level <= top; ++level) {
        const std::uint64_t count = figures.counts[static_cast<std::size_t>(level)];
        if (count == 0)
            continue;
        if (lowest < 0)
            lowest = level;
        highest = level;
        // Strictly greater, so the lowest of equally frequent levels stays the mode.
        if (count > figures.counts[static_cast<std::size_t>(mode)])
            mode = level;
    }
    figures.percentiles = PercentilesOf(figures.counts);
    figures.minimum = figures.UnitsOf(lowest);
    figures.maximum = figures.UnitsOf(highest);
    figures.mode = figures.UnitsOf(mode);
    // The lower median: the level of pixel n / 2 in order, as the panel's.
    std::uint64_t cumulative = 0;
    for (int level = 0; level <= top; ++level) {
        cumulative += figures.counts[static_cast<std::size_t>(level)];
        // Four pixels at levels 10, 20, 30 and 40 stop at 20, where 2 * 2 >= 4; three at 10, 20
        // and 30 also stop at 20, where 2 * 2 >= 3.
        if (cumulative * 2 >= figures.pixels) {
            figures.median = figures.UnitsOf(level);
            break;
        }
    }
    figures.atLow = figures.counts.front();
    figures.atHigh = figures.counts.back();
    return figures;
}

QString FigureValuesTitle(FigureValues values)
{
    switch (values) {
    case FigureValues::Shown:
        return QStringLiteral("As shown");
    case FigureValues::Srgb:
        return QStringLiteral("In sRGB");
    // Stored leaves the switch for the return below it, so the function ends in a return on every
    // path.
    case FigureValues::Stored:
        break;
    }
    return QStringLiteral("Stored values");
}

std::vector<FigureValues> FigureValuesOffered(const PictureStatistics& whole)
{
    std::vector<FigureValues> offered{FigureValues::Stored};
    // Either member being present marks a picture whose stored values are counted apart from the
    // shown ones; with neither, the two are the same counts and one entry is enough.
    if (whole.stored || whole.fullDepth)
        offered.push_back(FigureValues::Shown);
    if (whole.srgb)
        offered.push_back(FigureValues::Srgb);
    return offered;
}

namespace {

// A stored channel's figures from its counts and their statistics.
ChannelRegionFigures figuresOfCounts(std::size_t channel, const QRect& region, std::vector<std::uint64_t> counts,
                                     const ChannelStatistics& statistics, const PercentileLevels& percentiles)
{
    ChannelRegionFigures figures;
    figures.space = ColourSpace::Rgb;
    figures.channel = channel;
    figures.region = region;
    figures.counts = std::move(counts);
    // Makes UnitsOf give a level back unchanged, in keeping with the statistics copied below,
    // which are in levels too.
    figures.inLevels = true;
    // Taken from the statistics, not summed again, so counts and statistics must be of the same
    // pixels: RangeOf divides sums of the one by this total.
    figures.pixels = statistics.pixels;
    figures.mean = statistics.mean;
    figures.standardDeviation = statistics.standardDeviation;
    figures.minimum = statistics.minimum;
    figures.maximum = statistics.maximum;
    figures.median = statistics.median;
    figures.mode = statistics.mode;
    figures.atLow = statistics.atZero;
    // at255 holds the count of the last level whatever the depth, so for 65536 levels it is that
    // of level 65535.
    figures.atHigh = statistics.at255;
    figures.percentiles = percentiles;
    return figures;
}

ChannelRegionFigures figuresOf(std::size_t channel, const QRect& region, const ChannelFigures& f)
{
    return figuresOfCounts(channel, region, std::vector<std::uint64_t>(f.counts.begin(), f.counts.end()), f.statistics,
                           f.percentiles);
}

} // namespace

std::optional<ChannelRegionFigures> ColourFiguresOf(const PictureStatistics& statistics, FigureValues values,
                                                    std::size_t channel, const PictureStatistics* whole)
{
    // The arrays indexed below are of red, green and blue; alpha has no figures here.
    if (channel > 2)
        return std::nullopt;
    // Statistics without a region are of the whole picture.
    const QRect region = statistics.region.value_or(QRect(0, 0, statistics.width, statistics.height));
    switch (values) {
    case FigureValues::Shown:
        return figuresOf(channel, region, statistics.picture[channel]);
    case FigureValues::Srgb:
        if (!statistics.srgb)
            return std::nullopt;
        return figuresOf(channel, region, (*statistics.srgb)[channel]);
    case FigureValues::Stored:
        break;
    }
    // The whole picture has separate stored counts that this region lacks. Going on would reach
    // the last return and pass off the shown picture's counts as stored values.
    if (whole && ((whole->stored && !statistics.stored) || (whole->fullDepth && !statistics.fullDepth)))
        return std::nullopt;
    // Full depth comes first, so its finer levels win when both are held.
    if (statistics.fullDepth) {
        const FullDepthChannel& deep = statistics.fullDepth->channels[channel];
        return figuresOfCounts(channel, region, *deep.counts, deep.statistics, deep.percentiles);
    }
    if (statistics.stored)
        return figuresOf(channel, region, statistics.stored->colour[channel]);
    // With no separate stored counts, the shown picture's counts are the stored ones.
    return figuresOf(channel, region, statistics.picture[channel]);
}

LevelRange RangeOf(const ChannelRegionFigures& figures, int first, int last)
{
    LevelRange range;
    // Comes before the clamps: figures without counts have a top level of -1, which would give
    // std::clamp an upper bound below its lower one.
    if (figures.pixels == 0)
        return range;
    first = std::clamp(first, 0, figures.TopLevel());
    // Bounded below by first, so a reversed range shrinks to one level: 200 to 100 becomes 200 to
    // 200.
    last = std::clamp(last, first, figures.TopLevel());
    double sum = 0;
    std::uint64_t below = 0;
    // Starts at 0, not at first, because the cumulative share needs the pixels under the range
    // too. With 4 pixels at level 3, 2 at 5 and 4 at 9, the range 4 to 6 holds 2 pixels: share
    // 0.2, mean 5 in levels, cumulative share 0.6.
    for (int level = 0; level <= last; ++level) {
        const std::uint64_t count = figures.counts[static_cast<std::size_t>(level)];
        below += count;
        if (level >= first) {
            range.pixels += count;
            sum += figures.UnitsOf(level) * static_cast<double>(count);
        }
    }
    const double n = static_cast<double>(figures.pixels);
    range.share = static_cast<double>(range.pixels) / n;
    range.mean = range.pixels ? sum / static_cast<double>(range.pixels) : 0;
    range.cumulativeShare = static_cast<double>(below) / n;
    return range;
}

QString ChannelFiguresTable(const QString& fileName, const ChannelRegionFigures& region,
                            const ChannelRegionFigures& whole, const QString& values)
{
    // The names in both column headings come from the region's figures, so `whole` must be of the
    // same space and channel.
    const ColourSpaceDescription& space = DescriptionOf(region.space);
    const QRect& r = region.region;
    const QString channel =
        QLatin1String(space.channels[region.channel].name) + (values.isEmpty() ? QString() : QLatin1Char(' ') + values);
    QString table = QStringLiteral("figure\t%1 %2 %3 region %4 %5 %6x%7\t%1 %2 %3 whole picture\n")
                        .arg(fileName, QLatin1String(space.name), channel)
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height());
    // One function fills both columns, so the two figures of a row are worked out alike.
    const auto row = [&](const QString& name, const auto& value) {
        table += name + QLatin1Char('\t') + value(region) + QLatin1Char('\t') + value(whole) + QLatin1Char('\n');
    };
    using F = const ChannelRegionFigures&;
    const auto share = [](std::uint64_t part, std::uint64_t all) {
        return FigureText(all ? static_cast<double>(part) / static_cast<double>(all) : 0);
    };
    row(QStringLiteral("pixels"), [](F f) { return QString::number(f.pixels); });
    row(QStringLiteral("mean"), [](F f) { return FigureText(f.mean); });
    row(QStringLiteral("standard deviation"), [](F f) { return FigureText(f.standardDeviation); });
    row(QStringLiteral("minimum"), [](F f) { return FigureText(f.minimum); });
    row(QStringLiteral("maximum"), [](F f) { return FigureText(f.maximum); });
    row(QStringLiteral("median"), [](F f) { return FigureText(f.median); });
    row(QStringLiteral("mode"), [](F f) { return FigureText(f.mode); });
    row(QStringLiteral("pixels at bottom"), [](F f) { return QString::number(f.atLow); });
    row(QStringLiteral("share at bottom"), [&](F f) { return share(f.atLow, f.pixels); });
    row(QStringLiteral("pixels at top"), [](F f) { return QString::number(f.atHigh); });
    row(QStringLiteral("share at top"), [&](F f) { return share(f.atHigh, f.pixels); });
    // Percentiles are kept as levels, unlike the figures above, and are turned into units only
    // here.
    for (std::size_t p = 0; p < kPercentileNames.size(); ++p)
        row(QStringLiteral("percentile %1").arg(QLatin1String(kPercentileNames[p])),
            [p](F f) { return FigureText(f.UnitsOf(f.percentiles[p])); });
    return table;
}

PixelSample MeanSampleAt(const QImage& picture, QPoint pixel, int size)
{
    // Size 3 at pixel (0, 0) spans -1 to 1 each way and is cut to 2 x 2, so the mean is of 4
    // pixels, not 9.
    const QRect square = QRect(pixel - QPoint(size / 2, size / 2), QSize(size, size)) & WholeOf(picture);
    // Alpha is set to 0 because a default sample starts at 1, which would be added to the sum.
    PixelSample mean{{0, 0, 0}, 0};
    int n = 0;
    ForEachSampleRow(picture, square, [&](int, const PixelSample* samples) {
        for (int x = 0; x < square.width(); ++x, ++n) {
            mean.rgb.red += samples[x].rgb.red;
            mean.rgb.green += samples[x].rgb.green;
            mean.rgb.blue += samples[x].rgb.blue;
            mean.alpha += samples[x].alpha;
        }
    });
    if (n == 0)
        return PixelSample{};
    // A plain mean of samples not associated with alpha: a transparent pixel's colour weighs as
    // much as an opaque one's.
    mean.rgb = {mean.rgb.red / n, mean.rgb.green / n, mean.rgb.blue / n};
    mean.alpha /= n;
    return mean;
}

QString SampleValuesText(const PixelSample& sample, bool deep)
{
    QString text;
    for (const ColourSpaceDescription& space : ColourSpaces()) {
        const ChannelValues values = ChannelValuesOf(space.space, sample.rgb, sample.alpha);
        text += QString::fromUtf8(space.title);
        for (std::size_t c = 0; c < space.channels.size(); ++c) {
            QString value;
            // Levels get two decimals since an averaged sample can fall between them: 0.5 gives
            // 127.50 at 8 bits and 32767.50 at 16. Other channels get two decimals when their
            // range is wider than 2, else four, so that narrow ranges keep their detail.
            if (space.stored)
                value = QString::number(values[c] * (deep ? 65535 : 255), 'f', 2);
            else
                value = QString::number(values[c], 'f', space.channels[c].high - space.channels[c].low > 2 ? 2 : 4);
            text += QStringLiteral("  %1 %2").arg(QString::fromUtf8(space.channels[c].title), value);
        }
        text += QLatin1Char('\n');
    }
    return text;
}
