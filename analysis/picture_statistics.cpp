// SPDX-License-Identifier: MIT
#include "analysis/picture_statistics.h"

#include "platform/graphics/colour_profile.h"
#include "platform/graphics/file_system.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <vector>

namespace {

// Statistics and percentiles are both worked out from the same table that is kept beside them, so
// the three cannot disagree.
ChannelFigures figuresOf(const LevelCountTable& counts)
{
    return ChannelFigures{counts, StatisticsOf(counts), PercentilesOf(counts)};
}

// The figures beside `picture` (stored values, sRGB, the picture's own depth)
// from the counts that hold them.
void addFiguresBeside(PictureStatistics& statistics, const PictureLevels& levels)
{
    // Each group is filled only when its counts exist and is otherwise left as it was. A caller
    // that reuses a PictureStatistics must therefore reset the groups first, as StatisticsOfRegion
    // does.
    if (levels.stored) {
        StoredFigures& stored = statistics.stored.emplace();
        for (std::size_t c = 0; c < 3; ++c)
            stored.colour[c] = figuresOf(levels.stored->colour.channels[c]);
        if (levels.stored->hasAlpha)
            stored.alpha = figuresOf(levels.stored->alpha);
        stored.transparent = levels.stored->transparent;
    }
    if (levels.srgb) {
        auto& srgb = statistics.srgb.emplace();
        for (std::size_t c = 0; c < 3; ++c)
            srgb[c] = figuresOf(levels.srgb->channels[c]);
    }
    if (levels.fullDepth) {
        FullDepthFigures& full = statistics.fullDepth.emplace();
        full.levels = levels.fullDepth->levels;
        full.grey = levels.fullDepth->grey;
        // Set once the first channel is done. For a grey picture the other two channels then copy
        // channel 0, sharing its count vector and sparing two more passes over up to 65536 levels.
        // For a colour picture full.grey is false, and each channel is counted by itself.
        std::shared_ptr<const std::vector<std::uint64_t>> grey;
        for (int c = 0; c < 3; ++c) {
            FullDepthChannel& channel = full.channels[std::size_t(c)];
            if (full.grey && grey) {
                channel = full.channels[0];
                continue;
            }
            // The counts are copied into a vector of their own, so the figures do not depend on
            // the picture staying loaded.
            channel.counts = std::make_shared<const std::vector<std::uint64_t>>(levels.fullDepth->Channel(c));
            channel.statistics = StatisticsOfLevels(*channel.counts);
            channel.percentiles = PercentilesOf(*channel.counts);
            grey = channel.counts;
        }
    }
}

} // namespace

// A missing pane or a pane without a bitmap gives three tables of zeros, not an error.
std::array<LevelCountTable, 3> WorkingPaneCounts(TImage* workingPane)
{
    TBitmap* bitmap = workingPane ? workingPane->Picture->BitmapOrNull() : nullptr;
    const RgbLevelCounts counted = bitmap ? bitmap->LevelCounts() : RgbLevelCounts{};
    return counted.channels;
}

std::optional<PictureStatistics> StatisticsOfPanes(TImage* sourcePane, TImage* workingPane)
{
    return StatisticsOfPicture(sourcePane->Picture->Graphic,
                               workingPane ? workingPane->Picture->BitmapOrNull() : nullptr);
}

// Gives nullopt for no picture and for one without counted levels, the two cases that
// NoStatisticsReason puts into words. The working bitmap may be null: its figures are then those
// of empty tables.
std::optional<PictureStatistics> StatisticsOfPicture(const TGraphic* picture, const TBitmap* working)
{
    if (!picture || !picture->Levels())
        return std::nullopt;
    const PictureLevels& levels = *picture->Levels();
    PictureStatistics statistics;
    statistics.fileName = picture->FileName();
    statistics.width = picture->GetWidth();
    statistics.height = picture->GetHeight();
    statistics.kind = picture->Kind();
    statistics.completeness = levels.completeness;
    const RgbLevelCounts workingCounts = working ? working->LevelCounts() : RgbLevelCounts{};
    for (std::size_t c = 0; c < 3; ++c) {
        statistics.picture[c] = figuresOf(levels.counts.channels[c]);
        statistics.working[c] = figuresOf(workingCounts.channels[c]);
    }
    addFiguresBeside(statistics, levels);
    return statistics;
}

// Right and bottom edges count as well: in a picture 100 pixels wide, a region at x = 90 may be 10
// wide but not 11. The error names the region, the file and the picture's size.
void RequireRegionInside(const QRect& region, int width, int height, const String& fileName)
{
    if (region.isEmpty() || !QRect(0, 0, width, height).contains(region))
        throw Exception(QStringLiteral("The region of %1 x %2 pixels at %3, %4 does not lie inside the picture "
                                       "\"%5\" of %6 x %7 pixels.")
                            .arg(region.width())
                            .arg(region.height())
                            .arg(region.x())
                            .arg(region.y())
                            .arg(fileName)
                            .arg(width)
                            .arg(height));
}

// Starts from the whole picture's statistics and replaces the picture's own figures with those of
// the region. The file name, size, kind, completeness and working figures remain those of the
// whole.
std::optional<PictureStatistics> StatisticsOfRegion(TGraphic* picture, const TBitmap* working, const QRect& region)
{
    std::optional<PictureStatistics> statistics = StatisticsOfPicture(picture, working);
    if (!statistics)
        return statistics;
    // This has to precede the copy below: QImage::copy accepts a rectangle that reaches outside
    // the image and fills the excess with zero pixels, which would be counted as if they were the
    // picture's.
    RequireRegionInside(region, statistics->width, statistics->height, statistics->fileName);
    // Counted as the whole picture was when it was decoded: on white, and
    // beside it as stored, in sRGB and at its own depth where the decoded
    // samples hold those. Where they do not (the grey samples of a JPEG, which
    // a second decode gives, or a grey or pix map's levels over 255, counted
    // as it is read) the region has no such figures rather than the whole
    // picture's.
    const QImage samples = picture->DecodedImage().copy(region);
    PictureLevels levels;
    levels.counts = CountLevels(samples);
    levels.stored = CountStoredLevels(samples);
    levels.fullDepth = CountFullDepthLevels(samples);
    // Converted and counted only when the whole picture has sRGB figures, so that a region never
    // shows a group its picture lacks.
    if (statistics->srgb) {
        TSrgbTally srgb(samples.colorSpace());
        srgb.AddAll(samples);
        levels.srgb = srgb.Counts();
    }
    for (std::size_t c = 0; c < 3; ++c)
        statistics->picture[c] = figuresOf(levels.counts.channels[c]);
    // Noted before the resets, which wipe it. The resets are needed because addFiguresBeside
    // leaves a group without counts untouched, and the whole picture's figures would otherwise
    // pass for the region's.
    const bool stored = statistics->stored.has_value();
    statistics->stored.reset();
    statistics->srgb.reset();
    statistics->fullDepth.reset();
    // Where the whole picture has no stored figures, the first table already stands for the stored
    // values, and the region follows suit.
    if (!stored)
        levels.stored.reset();
    addFiguresBeside(*statistics, levels);
    statistics->region = region;
    return statistics;
}

String NoStatisticsReason(TImage* sourcePane)
{
    return NoStatisticsReason(sourcePane->Picture->Graphic);
}

String NoStatisticsReason(const TGraphic* picture)
{
    if (!picture)
        return QStringLiteral("no picture is loaded");
    return QStringLiteral("the picture \"%1\" could not be decoded").arg(picture->FileName());
}

namespace {

// The fewest significant digits of any decimal that reads back as the value
// (its shortest form, as std::to_chars finds it): no text with fewer can.
int ShortestDigits(double value)
{
    // The longest shortest form of a double in this notation takes 24 characters, such as a sign,
    // 17 digits, a point and e-308, so 32 are enough.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (error != std::errc())
        return 0;
    // Only the digits before the exponent count: 0.25 is written 2.5e-01 and gives 2. An infinity
    // or a NaN has no digits and gives 0.
    int digits = 0;
    for (const char* c = text; c != end && *c != 'e'; ++c)
        digits += *c >= '0' && *c <= '9';
    return digits;
}

} // namespace

// Gives the shortest text, from 6 digits up, that reads back as the same double. 0.5 needs 1
// digit, is tried at 6 and comes out as 0.5, since 'g' drops trailing zeros; a third needs 16 and
// starts there. A NaN equals nothing, itself included, so it falls through to the last line.
String FigureText(double value)
{
    // 'g' with 17 digits always reads back exactly; fewer do for most values.
    // The search starts at the shortest form's length, since every shorter
    // text misses: a statistics line has hundreds of figures.
    for (int digits = std::max(6, ShortestDigits(value)); digits < 17; ++digits) {
        const String text = QString::number(value, 'g', digits);
        if (text.toDouble() == value)
            return text;
    }
    return QString::number(value, 'g', 17);
}

// Quotes a cell that would otherwise break the row or be read as quoted already, doubling the
// quotes within it. A quote further in does no harm: a"b stays as it is, while "a" becomes
// """a""".
String TabSeparatedCell(const String& text)
{
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        !text.startsWith(QLatin1Char('"')))
        return text;
    return QLatin1Char('"') + String(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

namespace {

String FileRow(const PictureStatistics& s)
{
    return QStringLiteral("file\t") + TabSeparatedCell(FileNameText(s.fileName)) + QLatin1Char('\n');
}

} // namespace

// One row for each level, with the cells in the order of the heading: three for the picture, then
// three for the working image.
String CountsTable(const PictureStatistics& s)
{
    String table = FileRow(s) + QStringLiteral("level\tred\tgreen\tblue\tworking red\tworking green\tworking blue\n");
    for (int level = 0; level < 256; ++level) {
        table += QString::number(level);
        for (const ChannelFigures& f : s.picture)
            table += QLatin1Char('\t') + QString::number(f.counts[level]);
        for (const ChannelFigures& f : s.working)
            table += QLatin1Char('\t') + QString::number(f.counts[level]);
        table += QLatin1Char('\n');
    }
    return table;
}

namespace {

// A figure's row of a table: its name and its cell of a channel.
struct FigureRow {
    String name;
    // Works on any channel's statistics, so one list of rows serves every section whatever its
    // columns.
    std::function<String(const ChannelStatistics&)> value;
};

// The rows of every channel's figures, "pixels" to "share at TOP", TOP being the
// highest level (255 but at a picture's own depth).
std::vector<FigureRow> FigureRows(int top)
{
    // Goes into the labels alone. The two rows that carry it read at255 and ShareAt255 at any
    // depth, so a section with 65536 levels shows them as "pixels at 65535" and "share at 65535".
    const String at = QString::number(top);
    return {
        {QStringLiteral("pixels"), [](const ChannelStatistics& c) { return QString::number(c.pixels); }},
        {QStringLiteral("mean"), [](const ChannelStatistics& c) { return FigureText(c.mean); }},
        {QStringLiteral("standard deviation"),
         [](const ChannelStatistics& c) { return FigureText(c.standardDeviation); }},
        {QStringLiteral("minimum"), [](const ChannelStatistics& c) { return QString::number(c.minimum); }},
        {QStringLiteral("maximum"), [](const ChannelStatistics& c) { return QString::number(c.maximum); }},
        {QStringLiteral("median"), [](const ChannelStatistics& c) { return QString::number(c.median); }},
        {QStringLiteral("mode"), [](const ChannelStatistics& c) { return QString::number(c.mode); }},
        {QStringLiteral("pixels at 0"), [](const ChannelStatistics& c) { return QString::number(c.atZero); }},
        {QStringLiteral("share at 0"), [](const ChannelStatistics& c) { return FigureText(c.ShareAtZero()); }},
        {QStringLiteral("pixels at ") + at, [](const ChannelStatistics& c) { return QString::number(c.at255); }},
        {QStringLiteral("share at ") + at, [](const ChannelStatistics& c) { return FigureText(c.ShareAt255()); }},
    };
}

// A column of a section: one channel's figures.
struct FigureColumn {
    // Both pointers are borrowed from the PictureStatistics being written, so a column must not
    // outlive it.
    const ChannelStatistics* statistics;
    const PercentileLevels* percentiles;
};

// The two overloads bring 8-bit and full-depth channels to the same form, so the row writers need
// not tell them apart. The argument has to be an object that lasts, not a temporary, since its
// address is kept.
FigureColumn ColumnOf(const ChannelFigures& figures)
{
    return {&figures.statistics, &figures.percentiles};
}

FigureColumn ColumnOf(const FullDepthChannel& channel)
{
    return {&channel.statistics, &channel.percentiles};
}

// The table is written row by row, so the order of `columns` is the order of the cells and must
// match the heading written before it.
void AppendFigureRows(String& table, const std::vector<FigureColumn>& columns, int top)
{
    for (const FigureRow& row : FigureRows(top)) {
        table += row.name;
        for (const FigureColumn& column : columns)
            table += QLatin1Char('\t') + row.value(*column.statistics);
        table += QLatin1Char('\n');
    }
}

void AppendPercentileRows(String& table, const std::vector<FigureColumn>& columns)
{
    // Names and levels share their index, and PercentileLevels takes its size from the names, so
    // neither can run past the other.
    for (std::size_t i = 0; i < kPercentileNames.size(); ++i) {
        table += QStringLiteral("percentile ") + QLatin1String(kPercentileNames[i]);
        for (const FigureColumn& column : columns)
            table += QLatin1Char('\t') + QString::number((*column.percentiles)[i]);
        table += QLatin1Char('\n');
    }
}

// A section's first row: its name, then its columns'.
void AppendHeading(String& table, const String& name, const QStringList& columns)
{
    // The leading line break makes the empty line that separates a section from the one before.
    table += QLatin1Char('\n') + name;
    for (const String& column : columns)
        table += QLatin1Char('\t') + column;
    table += QLatin1Char('\n');
}

// The value goes through TabSeparatedCell because some of these texts, such as a profile's
// description, may hold tabs or line breaks; the name is a literal and needs no quoting.
void AppendValue(String& table, const char* name, const String& value)
{
    table += QLatin1String(name) + QLatin1Char('\t') + TabSeparatedCell(value) + QLatin1Char('\n');
}

String YesNo(bool yes)
{
    return yes ? QStringLiteral("yes") : QStringLiteral("no");
}

// How the file stores the picture, as prism-batch's "kind" gives it, and what
// the tables are of.
void AppendKind(String& table, const PictureStatistics& s, FiguresShown shown)
{
    const PictureKind& kind = s.kind;
    AppendHeading(table, QStringLiteral("kind"), {});
    AppendValue(table, "format", kind.format);
    AppendValue(table, "width", QString::number(s.width));
    AppendValue(table, "height", QString::number(s.height));
    AppendValue(table, "colour space", kind.colourSpace);
    AppendValue(table, "subsampling", kind.subsampling.isEmpty() ? QStringLiteral("none") : kind.subsampling);
    AppendValue(table, "progressive", YesNo(kind.progressive));
    AppendValue(table, "depth", QString::number(kind.depth));
    AppendValue(table, "alpha", YesNo(kind.alpha));
    AppendValue(table, "frames", QString::number(kind.frames));
    // Three cases are kept apart: no profile, a profile that does not describe itself, and one
    // that does.
    AppendValue(table, "profile",
                !kind.colourProfile                 ? QStringLiteral("none")
                : kind.profileDescription.isEmpty() ? QStringLiteral("(no description)")
                                                    : kind.profileDescription);
    AppendValue(table, "orientation", QString::number(kind.orientation));
    AppendValue(table, "complete", YesNo(s.completeness.Complete()));
    AppendValue(table, "warnings", QString::number(s.completeness.warnings));
    // Without a stored group the first table itself holds the stored values. With one, the table
    // differs from them, and whether alpha was counted decides which of the two reasons is given.
    String first = !s.stored         ? QStringLiteral("stored values")
                   : s.stored->alpha ? QStringLiteral("as shown, on white")
                                     : QStringLiteral("as shown, after its dithering");
    if (kind.reducedTo8Bits)
        first += QStringLiteral(", reduced to 8 bits");
    AppendValue(table, "first table", first);
    // A view that was asked for but has no figures is reported as "stored values": sRGB without an
    // sRGB group, or as shown without a stored group.
    const bool srgb = shown == FiguresShown::Srgb && s.srgb;
    AppendValue(table, "shown",
                srgb                                         ? QStringLiteral("in sRGB")
                : shown == FiguresShown::AsShown && s.stored ? QStringLiteral("as shown")
                                                             : QStringLiteral("stored values"));
    if (s.srgb)
        AppendValue(table, "sRGB conversion", QStringLiteral("Qt's QColorSpace, relative colorimetric"));
}

const QStringList kColourColumns = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};

} // namespace

// Writes the sections in a fixed order, each present only if its figures are. `shown` changes just
// the "shown" row of the kind section; it neither adds nor hides a table.
String StatisticsTable(const PictureStatistics& s, FiguresShown shown)
{
    String table = FileRow(s) + QStringLiteral("figure\tred\tgreen\tblue\tworking red\tworking green\tworking blue\n");
    // Refilled for each section below. It holds pointers into s, which stays unchanged throughout.
    std::vector<FigureColumn> columns;
    for (const ChannelFigures& f : s.picture)
        columns.push_back(ColumnOf(f));
    for (const ChannelFigures& f : s.working)
        columns.push_back(ColumnOf(f));
    AppendFigureRows(table, columns, 255);

    // The rest after an empty line, so that the first table keeps the rows
    // copies have always had.
    AppendHeading(table, QStringLiteral("figure"),
                  kColourColumns + QStringList{QStringLiteral("working red"), QStringLiteral("working green"),
                                               QStringLiteral("working blue")});
    // The same six columns as the first table, under a heading of their own.
    AppendPercentileRows(table, columns);
    AppendKind(table, s, shown);

    const bool grey = s.kind.colourSpace == QLatin1String("grey");
    if (s.stored) {
        // A grey picture's three channels are one.
        columns.clear();
        for (std::size_t c = 0; c < (grey ? 1 : 3); ++c)
            columns.push_back(ColumnOf(s.stored->colour[c]));
        // Names and columns are built side by side: alpha, when counted, is appended to both, so
        // the heading keeps in step with the cells.
        QStringList names = grey ? QStringList{QStringLiteral("grey")} : kColourColumns;
        if (s.stored->alpha) {
            columns.push_back(ColumnOf(*s.stored->alpha));
            names << QStringLiteral("alpha");
        }
        AppendHeading(table, QStringLiteral("stored values"), names);
        AppendFigureRows(table, columns, 255);
        AppendPercentileRows(table, columns);
        if (s.stored->alpha)
            AppendValue(table, "fully transparent", QString::number(s.stored->transparent));
    }
    if (s.fullDepth) {
        columns.clear();
        // This section goes by the flag that came with its own counts, not by the colour space's
        // name as the stored values do.
        for (std::size_t c = 0; c < (s.fullDepth->grey ? 1 : 3); ++c)
            columns.push_back(ColumnOf(s.fullDepth->channels[c]));
        AppendHeading(table, QStringLiteral("at %1 bits").arg(s.kind.depth),
                      s.fullDepth->grey ? QStringList{QStringLiteral("grey")} : kColourColumns);
        // `levels` is how many there are, so the highest is one less: 65536 levels end at 65535.
        AppendFigureRows(table, columns, s.fullDepth->levels - 1);
        AppendPercentileRows(table, columns);
    }
    // Three colour columns even for a grey picture, since this group is held as three channels
    // with no flag for grey.
    if (s.srgb) {
        columns.clear();
        for (const ChannelFigures& f : *s.srgb)
            columns.push_back(ColumnOf(f));
        AppendHeading(table, QStringLiteral("in sRGB"), kColourColumns);
        AppendFigureRows(table, columns, 255);
        AppendPercentileRows(table, columns);
    }
    return table;
}
