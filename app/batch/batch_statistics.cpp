// SPDX-License-Identifier: MIT
#include "app/batch/batch_statistics.h"

#include "analysis/load_command.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// starts none (a stray continuation, an overlong form, a surrogate, a code
// point past U+10FFFF or a sequence cut short).
int validSequenceLength(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    const auto continuation = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(i);
        return i < bytes.size() && b >= low && b <= high;
    };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

// A JSON string of the bytes, each byte outside valid UTF-8 as U+FFFD; `valid`
// tells whether there was none.
QByteArray jsonString(const QByteArray& bytes, bool& valid)
{
    valid = true;
    QByteArray out = "\"";
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = validSequenceLength(bytes, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            valid = false;
            ++at;
            continue;
        }
        const char c = bytes[at];
        if (length > 1) {
            out += bytes.mid(at, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        } else {
            out += c;
        }
        at += length;
    }
    return out + '"';
}

QByteArray number(double value)
{
    return FigureText(value).toLatin1();
}

// The decimal digits of a count, appended in place: a stats line has 1,536
// counts, and a QByteArray made for each took a tenth of a small picture's work.
void appendCount(QByteArray& out, std::uint64_t count)
{
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    out.append(digits, end - digits);
}

QByteArray channelJson(const ChannelFigures& figures)
{
    const ChannelStatistics& s = figures.statistics;
    QByteArray out = "{\"pixels\":" + QByteArray::number(s.pixels) + ",\"mean\":" + number(s.mean) +
                     ",\"sd\":" + number(s.standardDeviation) + ",\"min\":" + QByteArray::number(s.minimum) +
                     ",\"max\":" + QByteArray::number(s.maximum) + ",\"median\":" + QByteArray::number(s.median) +
                     ",\"mode\":" + QByteArray::number(s.mode) + ",\"at0\":" + QByteArray::number(s.atZero) +
                     ",\"at255\":" + QByteArray::number(s.at255) + ",\"counts\":[";
    out.reserve(out.size() + 256 * 21 + 2);
    for (int level = 0; level < 256; ++level) {
        if (level > 0)
            out += ',';
        appendCount(out, figures.counts[level]);
    }
    return out + "]}";
}

QByteArray channelsJson(const std::array<ChannelFigures, 3>& channels)
{
    return "{\"red\":" + channelJson(channels[0]) + ",\"green\":" + channelJson(channels[1]) +
           ",\"blue\":" + channelJson(channels[2]) + "}";
}

} // namespace

QByteArray StatisticsJson(const PictureStatistics& s, const QByteArray& nameBytes)
{
    bool validName = true;
    QByteArray out = "{\"file\":" + jsonString(nameBytes, validName);
    if (!validName)
        out += ",\"file_bytes\":\"" + nameBytes.toHex() + "\"";
    bool ignored = true;
    out += ",\"width\":" + QByteArray::number(s.width) + ",\"height\":" + QByteArray::number(s.height) +
           ",\"format\":" + jsonString(s.kind.format.toUtf8(), ignored) +
           ",\"complete\":" + (s.completeness.Complete() ? "true" : "false") +
           ",\"warnings\":" + QByteArray::number(s.completeness.warnings) + ",\"picture\":" + channelsJson(s.picture) +
           ",\"working\":" + channelsJson(s.working) + "}";
    return out;
}

QByteArray CountsCsv(const PictureStatistics& s)
{
    QByteArray out = "level,red,green,blue,working_red,working_green,working_blue\n";
    for (int level = 0; level < 256; ++level) {
        out += QByteArray::number(level);
        for (const ChannelFigures& f : s.picture)
            out += ',' + QByteArray::number(f.counts[level]);
        for (const ChannelFigures& f : s.working)
            out += ',' + QByteArray::number(f.counts[level]);
        out += '\n';
    }
    return out;
}

namespace {

Exception NoStatistics(const String& reason)
{
    return Exception(QStringLiteral("Cannot give statistics: %1.").arg(reason));
}

QByteArray StatisticsLine(const PictureStatistics& statistics)
{
    return StatisticsJson(statistics, FileNameBytes(statistics.fileName)) + '\n';
}

} // namespace

PictureStatistics RequireStatistics(const Panes& panes)
{
    std::optional<PictureStatistics> statistics = StatisticsOfPanes(panes);
    if (!statistics)
        throw NoStatistics(NoStatisticsReason(panes.Image1));
    return *statistics;
}

QByteArray StatisticsLineOfFile(const QString& fileName, const DecodeOptions& options)
{
    TPicture source;
    TBitmap working;
    LoadWithoutPanes(fileName, source, working, kWorkingPaneWidth, kWorkingPaneHeight, options);
    const std::optional<PictureStatistics> statistics = StatisticsOfPicture(source.Graphic, &working);
    if (!statistics)
        throw NoStatistics(NoStatisticsReason(source.Graphic));
    return StatisticsLine(*statistics);
}

void PrintStatistics(const Panes& panes)
{
    const PictureStatistics statistics = RequireStatistics(panes);
    const QByteArray line = StatisticsLine(statistics);
    // A line that cannot be written fails the step, so that nothing after it runs
    // as if it had been written.
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout) != static_cast<size_t>(line.size()) ||
        std::fflush(stdout) != 0) {
        const int error = errno;
        std::clearerr(stdout); // reported here, once
        throw Exception(QStringLiteral("Cannot write the statistics to standard output: %1.").arg(SystemReason(error)));
    }
}
