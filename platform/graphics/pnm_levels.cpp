// SPDX-License-Identifier: MIT
#include "platform/graphics/pnm_levels.h"

#include <algorithm>
#include <cctype>

namespace {

// Reads the text header and the samples of a grey or pix map and scales the samples to 8-bit
// levels. ScaledPnmHeader finds where the samples begin, and DecodeScaledPnm walks forward from
// there, pixel by pixel. Both take decimal text through Number, which moves the caller's position
// past what it used, so calls must follow the order of the fields in the file.
bool Space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the next decimal number at `at`, past white space (and, in the header,
// comments from "#" to the end of the line); nullopt when there is none or it
// is over `largest`.
std::optional<qint64> Number(const QByteArray& file, qsizetype& at, bool comments, qint64 largest)
{
    // Goes round again after each comment, since white space and further comments may follow it
    // before the number.
    for (;;) {
        while (at < file.size() && Space(file[at]))
            ++at;
        if (!comments || at >= file.size() || file[at] != '#')
            break;
        while (at < file.size() && file[at] != '\n' && file[at] != '\r')
            ++at;
    }
    if (at >= file.size() || !std::isdigit(static_cast<unsigned char>(file[at])))
        return std::nullopt;
    qint64 value = 0;
    while (at < file.size() && std::isdigit(static_cast<unsigned char>(file[at]))) {
        value = value * 10 + (file[at] - '0');
        // Checked at every digit, so a long run of digits stops just past `largest`, well before
        // it could overflow 64 bits.
        if (value > largest)
            return std::nullopt;
        ++at;
    }
    return value;
}

} // namespace

std::optional<PnmHeader> ScaledPnmHeader(const QByteArray& file)
{
    if (file.size() < 3 || file[0] != 'P' || !QByteArray("2356").contains(file[1]) || !Space(file[2]))
        return std::nullopt;
    PnmHeader header;
    header.type = file[1];
    qsizetype at = 2;
    // The bounds let width and height fit an int, and maxval two bytes.
    const std::optional<qint64> width = Number(file, at, true, 0x7FFFFFFF);
    const std::optional<qint64> height = Number(file, at, true, 0x7FFFFFFF);
    const std::optional<qint64> maxval = Number(file, at, true, 65535);
    if (!width || !height || !maxval || *width == 0 || *height == 0 || *maxval == 0 || *maxval == 255)
        return std::nullopt;
    // One white-space character ends the header; a raw map's samples follow it.
    if (at >= file.size() || !Space(file[at]))
        return std::nullopt;
    header.width = *width;
    header.height = *height;
    header.maxval = int(*maxval);
    header.dataStart = at + 1;
    return header;
}

bool DecodeScaledPnm(const QByteArray& file, const PnmHeader& header, QImage& image,
                     std::vector<std::vector<std::uint64_t>>* fullCounts)
{
    const qint64 maxval = header.maxval;
    const auto level = [maxval](qint64 sample) {
        sample = std::min(sample, maxval);
        // With maxval 100, sample 50 gives (25500 + 100) / 200 = 128, from 127.5.
        return int((sample * 510 + maxval) / (2 * maxval)); // round(sample x 255 / maxval), halves up
    };
    const int bytesPerSample = header.maxval > 255 ? 2 : 1;
    const auto* raw = reinterpret_cast<const unsigned char*>(file.constData());
    qsizetype at = header.dataStart;
    const auto nextSample = [&]() -> std::optional<qint64> {
        // A plain sample above 2^31, or text that is no number, "#" included, counts as the end of
        // the data.
        if (header.Plain())
            return Number(file, at, false, 1LL << 31);
        if (file.size() - at < bytesPerSample)
            return std::nullopt;
        // Two-byte samples are stored high byte first: 01 02 reads as 258.
        const qint64 value = bytesPerSample == 2 ? (raw[at] << 8 | raw[at + 1]) : raw[at];
        at += bytesPerSample;
        return value;
    };
    const int channels = header.Grey() ? 1 : 3;
    // The pixels the data end before are zeroed: counted at 0.
    std::uint64_t counted = 0;
    const auto countMissing = [&] {
        if (!fullCounts)
            return;
        const std::uint64_t pixels = std::uint64_t(image.width()) * std::uint64_t(image.height());
        // Keeps each channel's total equal to the pixel count: 8 pixels with 5 counted add 3 at
        // level 0.
        for (std::vector<std::uint64_t>& counts : *fullCounts)
            counts[0] += pixels - counted;
    };
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            int levels[3] = {0, 0, 0};
            qint64 samples[3] = {0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                const std::optional<qint64> sample = nextSample();
                // A pixel missing even one channel is neither written nor counted, so countMissing
                // includes it.
                if (!sample) {
                    countMissing();
                    return true;
                }
                // Clamped because it indexes a table of maxval + 1 counts.
                samples[c] = std::min(*sample, maxval);
                levels[c] = level(*sample);
            }
            if (fullCounts) {
                for (int c = 0; c < channels; ++c)
                    ++(*fullCounts)[std::size_t(c)][std::size_t(samples[c])];
                ++counted;
            }
            if (channels == 1)
                line[x] = uchar(levels[0]);
            else
                reinterpret_cast<QRgb*>(line)[x] = qRgb(levels[0], levels[1], levels[2]);
        }
    }
    // Bytes left after the last pixel are not looked at.
    return false;
}
