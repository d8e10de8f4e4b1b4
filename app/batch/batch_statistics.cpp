// SPDX-License-Identifier: MIT
#include "app/batch/batch_statistics.h"

#include "app/batch/json_line.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture.h"

#include <charconv>

namespace {

// The text goes into the JSON unquoted, as a bare number, so it has to be plain ASCII; toLatin1
// then keeps one byte a character.
QByteArray number(double value)
{
    return FigureText(value).toLatin1();
}

// The decimal digits of a count, appended in place: a stats line has 1,536
// counts, and a QByteArray made for each took a tenth of a small picture's work.
void appendCount(QByteArray& out, std::uint64_t count)
{
    // The largest 64-bit count, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room and its error code needs no check. It writes no terminating zero; the length comes from
    // the end pointer.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    out.append(digits, end - digits);
}

// "percentiles":{"0.1":L,...,"99.9":L}
void appendPercentiles(QByteArray& out, const PercentileLevels& levels)
{
    out += "\"percentiles\":{";
    // Names and levels are paired by index alone, so kPercentileNames and PercentileLevels must
    // keep the same order and length.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += kPercentileNames[i];
        out += "\":";
        // appendCount takes unsigned values only: a level below 0 would wrap to a huge number
        // here.
        appendCount(out, static_cast<std::uint64_t>(levels[i]));
    }
    out += '}';
}

QByteArray channelJson(const ChannelFigures& figures)
{
    const ChannelStatistics& s = figures.statistics;
    QByteArray out = "{\"pixels\":" + QByteArray::number(s.pixels) + ",\"mean\":" + number(s.mean) +
                     ",\"sd\":" + number(s.standardDeviation) + ",\"min\":" + QByteArray::number(s.minimum) +
                     ",\"max\":" + QByteArray::number(s.maximum) + ",\"median\":" + QByteArray::number(s.median) +
                     ",\"mode\":" + QByteArray::number(s.mode) + ",\"at0\":" + QByteArray::number(s.atZero) +
                     ",\"at255\":" + QByteArray::number(s.at255) + ",\"counts\":[";
    // Room for the 256 counts at their longest, 20 digits and a comma each, plus the closing "],":
    // 256 * 21 + 2 = 5378 bytes. The count loop therefore never reallocates; the percentiles after
    // it still may.
    out.reserve(out.size() + 256 * 21 + 2);
    for (int level = 0; level < 256; ++level) {
        if (level > 0)
            out += ',';
        appendCount(out, figures.counts[level]);
    }
    out += "],";
    appendPercentiles(out, figures.percentiles);
    return out + '}';
}

// CH without its counts, "at_top" for "at255", then its percentiles.
QByteArray fullDepthChannelJson(const FullDepthChannel& channel)
{
    // The counts are left out because a channel can have 65536 of them; FullDepthCountsCsv writes
    // those instead. The field at255 holds the count at the picture's own top level here, hence
    // the different key.
    const ChannelStatistics& s = channel.statistics;
    QByteArray out = "{\"pixels\":" + QByteArray::number(s.pixels) + ",\"mean\":" + number(s.mean) +
                     ",\"sd\":" + number(s.standardDeviation) + ",\"min\":" + QByteArray::number(s.minimum) +
                     ",\"max\":" + QByteArray::number(s.maximum) + ",\"median\":" + QByteArray::number(s.median) +
                     ",\"mode\":" + QByteArray::number(s.mode) + ",\"at0\":" + QByteArray::number(s.atZero) +
                     ",\"at_top\":" + QByteArray::number(s.at255) + ',';
    appendPercentiles(out, channel.percentiles);
    return out + '}';
}

QByteArray channelsJson(const std::array<ChannelFigures, 3>& channels)
{
    return "{\"red\":" + channelJson(channels[0]) + ",\"green\":" + channelJson(channels[1]) +
           ",\"blue\":" + channelJson(channels[2]) + "}";
}

// A JSON string, or null for an empty one.
void appendStringOrNull(QByteArray& out, const String& text, bool present)
{
    // The caller decides what counts as absent, not the text: an empty subsampling becomes null,
    // while a colour profile with an empty description is still written as "", so that it differs
    // from having no profile.
    if (present)
        AppendJsonString(out, text.toUtf8());
    else
        out += "null";
}

// ,"kind":{...}: how the file stores the picture.
void appendKind(QByteArray& out, const PictureKind& kind)
{
    // Starts with a comma, so at least one member must already stand in `out`.
    out += ",\"kind\":{\"colour_space\":";
    AppendJsonString(out, kind.colourSpace.toUtf8());
    out += ",\"subsampling\":";
    appendStringOrNull(out, kind.subsampling, !kind.subsampling.isEmpty());
    // The QByteArray around the first literal is needed: without it the + would join two plain
    // char pointers, which does not compile.
    out += QByteArray(",\"progressive\":") + (kind.progressive ? "true" : "false") +
           ",\"depth\":" + QByteArray::number(kind.depth) + ",\"alpha\":" + (kind.alpha ? "true" : "false") +
           ",\"frames\":" + QByteArray::number(kind.frames) + ",\"profile\":";
    appendStringOrNull(out, kind.profileDescription, kind.colourProfile);
    out += ",\"orientation\":" + QByteArray::number(kind.orientation) + '}';
}

} // namespace

// Appends the members in a fixed order. Optional sections are left out entirely rather than
// written as null, so a missing "stored", "full_depth", "srgb" or "region" itself tells the reader
// that there is none.
QByteArray StatisticsFields(const PictureStatistics& s)
{
    QByteArray out =
        "\"width\":" + QByteArray::number(s.width) + ",\"height\":" + QByteArray::number(s.height) + ",\"format\":";
    AppendJsonString(out, s.kind.format.toUtf8());
    out += QByteArray(",\"complete\":") + (s.completeness.Complete() ? "true" : "false") +
           ",\"warnings\":" + QByteArray::number(s.completeness.warnings) + ",\"picture\":" + channelsJson(s.picture) +
           ",\"working\":" + channelsJson(s.working);
    appendKind(out, s.kind);
    if (s.stored) {
        out += ",\"stored\":" + channelsJson(s.stored->colour);
        // The transparent count is written only together with alpha, so a reader finds both
        // members or neither.
        if (s.stored->alpha) {
            out += ",\"transparent\":";
            appendCount(out, s.stored->transparent);
            out += ",\"alpha\":" + channelJson(*s.stored->alpha);
        }
    }
    if (s.fullDepth) {
        out += ",\"full_depth\":{";
        // All three channels are written even for a grey picture, whose channels repeat the same
        // figures; FullDepthCountsCsv gives such a picture one column instead.
        for (int c = 0; c < 3; ++c) {
            static const char* const names[] = {"red", "green", "blue"};
            if (c > 0)
                out += ',';
            out += QByteArray("\"") + names[c] + "\":" + fullDepthChannelJson(s.fullDepth->channels[std::size_t(c)]);
        }
        out += '}';
    }
    if (s.srgb)
        out += ",\"srgb\":" + channelsJson(*s.srgb);
    if (s.region)
        out += ",\"region\":{\"x\":" + QByteArray::number(s.region->x()) +
               ",\"y\":" + QByteArray::number(s.region->y()) + ",\"width\":" + QByteArray::number(s.region->width()) +
               ",\"height\":" + QByteArray::number(s.region->height()) + '}';
    return out;
}

QByteArray StatisticsJson(const PictureStatistics& s, const QByteArray& nameBytes)
{
    QByteArray out = "{";
    // Writes "file" and, where needed, "file_bytes", without a comma after them; the next line
    // adds it. The result carries no line end.
    AppendNameMembers(out, "file", nameBytes);
    return out + ',' + StatisticsFields(s) + '}';
}

QByteArray CountsCsv(const PictureStatistics& s)
{
    QByteArray out = "level,red,green,blue,working_red,working_green,working_blue\n";
    for (int level = 0; level < 256; ++level) {
        out += QByteArray::number(level);
        // Both loops follow the array order red, green, blue, which must match the header row.
        // With a region, the first three columns count that region only.
        for (const ChannelFigures& f : s.picture)
            out += ',' + QByteArray::number(f.counts[level]);
        for (const ChannelFigures& f : s.working)
            out += ',' + QByteArray::number(f.counts[level]);
        out += '\n';
    }
    return out;
}

QByteArray FullDepthCountsCsv(const PictureStatistics& s)
{
    if (!s.fullDepth)
        throw Exception(QStringLiteral("Cannot write the full-depth counts: the picture \"%1\" has 8 bits a sample or "
                                       "fewer, and \"counts\" writes all its levels.")
                            .arg(s.fileName));
    const FullDepthFigures& full = *s.fullDepth;
    QByteArray out = full.grey ? "level,grey\n" : "level,red,green,blue\n";
    // An estimate, not a limit: 65536 levels reserve 1,048,576 bytes for grey and 2,621,440 for
    // colour. A grey row of 16 bytes fits a 5-digit level, a comma, a line end and a 9-digit
    // count; longer rows just make the array grow.
    out.reserve(out.size() + qsizetype(full.levels) * (full.grey ? 16 : 40));
    const int channels = full.grey ? 1 : 3;
    for (int level = 0; level < full.levels; ++level) {
        appendCount(out, std::uint64_t(level));
        for (int c = 0; c < channels; ++c) {
            out += ',';
            // Relies on each written channel having a counts vector of at least `levels` entries.
            appendCount(out, (*full.channels[std::size_t(c)].counts)[std::size_t(level)]);
        }
        out += '\n';
    }
    return out;
}

// Returns the exception instead of throwing it, so that the throw stays visible at the call. The
// reason must be a clause without its own full stop, as the sentence adds one.
Exception NoStatistics(const String& reason)
{
    return Exception(QStringLiteral("Cannot give statistics: %1.").arg(reason));
}

PictureStatistics RequireStatistics(const Panes& panes)
{
    std::optional<PictureStatistics> statistics = StatisticsOfPanes(panes);
    // Only the source pane can leave the figures empty, since a working pane without a bitmap just
    // counts no pixels; so the reason is asked of Image1.
    if (!statistics)
        throw NoStatistics(NoStatisticsReason(panes.Image1));
    return *statistics;
}

PictureStatistics RequireStatistics(TGraphic* picture, const TBitmap* working, const std::optional<QRect>& region)
{
    // A region outside the picture does not give nullopt: StatisticsOfRegion raises its own
    // message, which passes through here unchanged.
    std::optional<PictureStatistics> statistics =
        region ? StatisticsOfRegion(picture, working, *region) : StatisticsOfPicture(picture, working);
    if (!statistics)
        throw NoStatistics(NoStatisticsReason(picture));
    return *statistics;
}

void RequireRegionOfPicture(const TGraphic* picture, const QRect& region)
{
    // The null test has to come first, as everything after it reads through the pointer. No pixels
    // are counted here, so a caller can refuse a bad region before any figures are made.
    if (!picture || !picture->Levels())
        throw Exception(QStringLiteral("Cannot take a region: %1.").arg(NoStatisticsReason(picture)));
    RequireRegionInside(region, picture->GetWidth(), picture->GetHeight(), picture->FileName());
}
