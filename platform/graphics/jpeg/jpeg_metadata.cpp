// SPDX-License-Identifier: MIT
#include "platform/graphics/jpeg/jpeg_metadata.h"

#include "platform/graphics/colour_profile.h"

#include <QColorSpace>
#include <QStringList>
#include <map>
#include <utility>

namespace {

// Turns what libjpeg holds after reading a header into a PictureKind, without decoding pixels.
// JpegKind combines the frame's fields with the APP1 and APP2 segments in the decompressor's
// marker list, using ExifOrientation for the first and JpegIccProfile for the second. libjpeg
// keeps those segments only if it was told to save them before it read the header; otherwise the
// picture is described as having no profile and its orientation stays unset here. Malformed
// metadata raises nothing: the profile comes back empty and the orientation as 1.
QByteArray markerData(const jpeg_marker_struct& marker)
{
    return QByteArray(reinterpret_cast<const char*>(marker.data), static_cast<qsizetype>(marker.data_length));
}

// The name a JSON line gives the colour space.
QString colourSpaceKey(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return QStringLiteral("grey");
    case JCS_YCbCr:
        return QStringLiteral("ycbcr");
    case JCS_RGB:
        return QStringLiteral("rgb");
    case JCS_CMYK:
        return QStringLiteral("cmyk");
    case JCS_YCCK:
        return QStringLiteral("ycck");
    default:
        return QStringLiteral("unknown");
    }
}

// Wording for the readable description, where colourSpaceKey gives the fixed lower-case key.
QString colourSpaceName(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return QStringLiteral("greyscale");
    case JCS_YCbCr:
        return QStringLiteral("YCbCr");
    case JCS_RGB:
        return QStringLiteral("RGB");
    case JCS_CMYK:
        return QStringLiteral("CMYK");
    case JCS_YCCK:
        return QStringLiteral("YCCK");
    default:
        return QStringLiteral("unknown colour space");
    }
}

} // namespace

// Joins the profile from its chunks, or returns an empty array if any chunk is missing, repeated
// or inconsistent: a partial profile is never returned.
QByteArray JpegIccProfile(const jpeg_decompress_struct& info)
{
    // Chunks "ICC_PROFILE\0", sequence number (from 1), count, data, in any order.
    static const QByteArray icc("ICC_PROFILE\0", 12);
    // Keyed by sequence number, so iterating yields profile order even when chunk 2 of 2 comes
    // before chunk 1.
    std::map<int, QByteArray> chunks;
    int count = 0;
    for (const jpeg_marker_struct* marker = info.marker_list; marker; marker = marker->next) {
        const QByteArray data = markerData(*marker);
        // The two extra bytes are the sequence number and the count, so reading them below stays
        // within the data.
        if (marker->marker != JPEG_APP0 + 2 || !data.startsWith(icc) || data.size() < icc.size() + 2)
            continue;
        const int number = static_cast<unsigned char>(data[icc.size()]);
        const int of = static_cast<unsigned char>(data[icc.size() + 1]);
        if (number < 1 || number > of || (count && of != count) || chunks.count(number))
            return {};
        count = of;
        chunks[number] = data.mid(icc.size() + 2);
    }
    // The numbers kept are distinct and lie between 1 and count, so an equal size proves that none
    // is missing.
    if (count == 0 || int(chunks.size()) != count)
        return {};
    QByteArray profile;
    for (const auto& [number, chunk] : chunks)
        profile += chunk;
    return profile;
}

// Returns the orientation, 1 to 8, from the first directory of an APP1 segment, and 1 for anything
// absent, truncated or invalid. Offsets count from the byte-order mark after the Exif prefix.
int ExifOrientation(const QByteArray& app1)
{
    // The length is explicit because the prefix ends in zero bytes, which a plain C string would
    // lose.
    static const QByteArray exif("Exif\0\0", 6);
    if (!app1.startsWith(exif))
        return 1;
    const auto* tiff = reinterpret_cast<const unsigned char*>(app1.constData()) + exif.size();
    const qsizetype size = app1.size() - exif.size();
    if (size < 8)
        return 1;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    const auto u16 = [&](qsizetype at) {
        return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8
                      : unsigned(tiff[at]) << 8 | unsigned(tiff[at + 1]);
    };
    const auto u32 = [&](qsizetype at) {
        return little ? u16(at) | quint64(u16(at + 2)) << 16 : quint64(u16(at)) << 16 | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    // Held in 64 bits, so adding to a file-supplied offset near 4 GB cannot wrap past the bounds
    // checks.
    const quint64 ifd = u32(4);
    if (ifd + 2 > quint64(size))
        return 1;
    const unsigned entries = u16(qsizetype(ifd));
    for (unsigned i = 0; i < entries; ++i) {
        // Entries take 12 bytes after a 2-byte count: with the directory at 8, entry 0 starts at
        // 10 and needs 22 bytes in all.
        const quint64 entry = ifd + 2 + 12ULL * i;
        if (entry + 12 > quint64(size))
            return 1;
        if (u16(qsizetype(entry)) != 0x0112)
            continue;
        const unsigned type = u16(qsizetype(entry) + 2); // 3: SHORT
        // A SHORT fills the first two bytes of the 4-byte value field in either byte order.
        const unsigned value = u16(qsizetype(entry) + 8);
        return type == 3 && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

QString ChromaSubsampling(const jpeg_decompress_struct& info)
{
    if (info.num_components < 2 || !info.comp_info)
        return {};
    const jpeg_component_info* c = info.comp_info;
    // The usual names apply only when both chroma components are 1x1; the first component's
    // factors then choose the name, 2x2 giving 4:2:0.
    const bool chromaFull = info.num_components == 3 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
                            c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
    if (chromaFull) {
        static const std::map<std::pair<int, int>, const char*> named = {
            {{1, 1}, "4:4:4"}, {{2, 1}, "4:2:2"}, {{2, 2}, "4:2:0"},
            {{1, 2}, "4:4:0"}, {{4, 1}, "4:1:1"}, {{4, 2}, "4:1:0"},
        };
        const auto found = named.find({c[0].h_samp_factor, c[0].v_samp_factor});
        if (found != named.end())
            return QString::fromLatin1(found->second);
    }
    // Other layouts list each component's factors, such as "sampling 2x2 1x1 1x1 2x2".
    QStringList factors;
    for (int i = 0; i < info.num_components; ++i)
        factors << QStringLiteral("%1x%2").arg(c[i].h_samp_factor).arg(c[i].v_samp_factor);
    return QStringLiteral("sampling %1").arg(factors.join(QLatin1Char(' ')));
}

PictureKind JpegKind(const jpeg_decompress_struct& info)
{
    PictureKind kind;
    kind.format = QStringLiteral("jpeg");
    QStringList parts;
    QString space = colourSpaceName(info.jpeg_color_space);
    const QString subsampling = ChromaSubsampling(info);
    if (!subsampling.isEmpty())
        space += QLatin1Char(' ') + subsampling;
    parts << QStringLiteral("JPEG") << space
          << (info.progressive_mode ? QStringLiteral("progressive") : QStringLiteral("sequential"));
    if (info.arith_code)
        parts << QStringLiteral("arithmetic coding");
    kind.description = parts.join(QStringLiteral(", "));

    kind.colourSpace = colourSpaceKey(info.jpeg_color_space);
    // Drops the nine characters of "sampling ", leaving the bare factors; names such as 4:2:0 pass
    // unchanged.
    kind.subsampling = subsampling.startsWith(QLatin1String("sampling ")) ? subsampling.mid(9) : subsampling;
    kind.progressive = info.progressive_mode;
    kind.depth = info.data_precision;

    static const QByteArray icc("ICC_PROFILE\0", 12);
    for (const jpeg_marker_struct* marker = info.marker_list; marker; marker = marker->next) {
        const QByteArray data = markerData(*marker);
        // One prefixed chunk is enough to set the flag, even if JpegIccProfile then rejects the
        // set.
        if (marker->marker == JPEG_APP0 + 2 && data.startsWith(icc))
            kind.colourProfile = true;
        else if (marker->marker == JPEG_APP0 + 1 && kind.orientation == 1)
            kind.orientation = ExifOrientation(data);
    }
    if (kind.colourProfile)
        kind.profileDescription = ColourSpaceDescription(QColorSpace::fromIccProfile(JpegIccProfile(info)));
    return kind;
}
