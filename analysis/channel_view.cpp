// SPDX-License-Identifier: MIT
#include "analysis/channel_view.h"

#include "analysis/picture_orientation.h"

#include <QRgba64>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

bool greyTable(const QImage& image)
{
    const QList<QRgb> table = image.colorTable();
    return std::all_of(table.begin(), table.end(),
                       [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qAlpha(c) == 255; });
}

// How the view reads a level's pixels: the formats it takes as they are.
enum class Reading {
    None,
    Grey8,
    Rgb888,
    Rgb32,
    Argb32,
    Premultiplied32,
    Rgba8888,
    Indexed,
    Grey16,
    Rgba64,
    Premultiplied64
};

Reading readingOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        return Reading::Grey8;
    case QImage::Format_RGB888:
        return Reading::Rgb888;
    case QImage::Format_RGB32:
        return Reading::Rgb32;
    case QImage::Format_ARGB32:
        return Reading::Argb32;
    case QImage::Format_ARGB32_Premultiplied:
        return Reading::Premultiplied32;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        return Reading::Rgba8888;
    case QImage::Format_Indexed8:
        return Reading::Indexed;
    case QImage::Format_Grayscale16:
        return Reading::Grey16;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return Reading::Rgba64;
    case QImage::Format_RGBA64_Premultiplied:
        return Reading::Premultiplied64;
    default:
        return Reading::None;
    }
}

// The 8-bit format of the halvings (and of level 0 when the view cannot read
// the picture's own).
QImage::Format halvingFormatOf(const QImage& picture)
{
    if (picture.format() == QImage::Format_Grayscale8 || picture.format() == QImage::Format_Grayscale16 ||
        (picture.format() == QImage::Format_Indexed8 && greyTable(picture)))
        return QImage::Format_Grayscale8;
    return picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888;
}

// A 16-bit sample at its nearest 8-bit level, but at 0 or 255 only when it is
// at 0 or 65535.
inline int eightBitsOf(int sample)
{
    return sample == 0 ? 0 : sample == 65535 ? 255 : std::clamp((sample * 255 + 32767) / 65535, 1, 254);
}

inline QRgb fromSixteen(QRgba64 p)
{
    return qRgba(eightBitsOf(p.red()), eightBitsOf(p.green()), eightBitsOf(p.blue()), eightBitsOf(p.alpha()));
}

// The colours (alpha not associated) of the pixels at `count` byte offsets
// from `line`.
void readPixels(const uchar* line, Reading reading, const QList<QRgb>& table, const qsizetype* offsets, int count,
                QRgb* out)
{
    const auto each = [&](auto pixel) {
        for (int i = 0; i < count; ++i)
            out[i] = pixel(line + offsets[i]);
    };
    switch (reading) {
    case Reading::Grey8:
        return each([](const uchar* p) { return qRgb(p[0], p[0], p[0]); });
    case Reading::Rgb888:
        return each([](const uchar* p) { return qRgb(p[0], p[1], p[2]); });
    case Reading::Rgb32:
        return each([](const uchar* p) { return *reinterpret_cast<const QRgb*>(p) | 0xFF000000u; });
    case Reading::Argb32:
        return each([](const uchar* p) { return *reinterpret_cast<const QRgb*>(p); });
    case Reading::Premultiplied32:
        return each([](const uchar* p) { return qUnpremultiply(*reinterpret_cast<const QRgb*>(p)); });
    case Reading::Rgba8888:
        return each([](const uchar* p) { return qRgba(p[0], p[1], p[2], p[3]); });
    case Reading::Indexed: {
        const qsizetype size = table.size();
        return each([&](const uchar* p) { return p[0] < size ? table[p[0]] : qRgb(0, 0, 0); });
    }
    case Reading::Grey16:
        return each([](const uchar* p) {
            const int v = eightBitsOf(*reinterpret_cast<const quint16*>(p));
            return qRgb(v, v, v);
        });
    case Reading::Rgba64:
        return each([](const uchar* p) { return fromSixteen(*reinterpret_cast<const QRgba64*>(p)); });
    case Reading::Premultiplied64:
        return each([](const uchar* p) { return fromSixteen(reinterpret_cast<const QRgba64*>(p)->unpremultiplied()); });
    case Reading::None:
        break;
    }
}

// `from` halved into `format` (8 bits a sample): 2 x 2 means, rounded, of the
// 1 or 2 pixels there are at an odd right or bottom edge. Read a band of rows
// at a time in `format`, the bands on Qt's thread pool.
QImage halve(const QImage& from, QImage::Format format)
{
    const int width = std::max(1, (from.width() + 1) / 2);
    const int height = std::max(1, (from.height() + 1) / 2);
    QImage to(width, height, format);
    if (to.isNull())
        return to;
    const int step = to.depth() / 8;
    uchar* const bits = to.bits(); // detached here, not on the pool's threads
    const qsizetype stride = to.bytesPerLine();
    constexpr int kBandRows = 64; // even
    std::vector<int> tops;
    for (int top = 0; top < from.height(); top += kBandRows)
        tops.push_back(top);
    QtConcurrent::blockingMap(tops, [&](int top) {
        const int rows = std::min(kBandRows, from.height() - top);
        const QImage band =
            from.format() == format ? QImage() : from.copy(0, top, from.width(), rows).convertToFormat(format);
        const auto lineOf = [&](int y) { return band.isNull() ? from.constScanLine(top + y) : band.constScanLine(y); };
        for (int y = 0; 2 * y < rows; ++y) {
            const int y0 = 2 * y, y1 = std::min(2 * y + 1, rows - 1);
            const uchar* a = lineOf(y0);
            const uchar* b = lineOf(y1);
            const bool twoRows = y1 != y0;
            uchar* out = bits + (top / 2 + y) * stride;
            for (int x = 0; x < width; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, from.width() - 1);
                const bool twoColumns = x1 != x0;
                const int n = (twoColumns ? 2 : 1) * (twoRows ? 2 : 1);
                for (int s = 0; s < step; ++s) {
                    int sum = a[x0 * step + s];
                    if (twoColumns)
                        sum += a[x1 * step + s];
                    if (twoRows)
                        sum += b[x0 * step + s] + (twoColumns ? b[x1 * step + s] : 0);
                    out[x * step + s] = static_cast<uchar>((sum + n / 2) / n);
                }
            }
        }
    });
    return to;
}

} // namespace

ViewPyramid::ViewPyramid(const QImage& picture) : halvingFormat_(halvingFormatOf(picture))
{
    converted_ = readingOf(picture.format()) == Reading::None;
    levels_.push_back(converted_ ? picture.convertToFormat(halvingFormat_) : picture);
    for (QSize size = levels_.front().size(); size.width() > 1 && size.height() > 1; ++count_)
        size = QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
    levels_.resize(static_cast<std::size_t>(count_));
}

const QImage& ViewPyramid::Level(int number)
{
    number = std::clamp(number, 0, count_ - 1);
    std::lock_guard<std::mutex> lock(making_);
    for (int n = 1; n <= number; ++n)
        if (levels_[static_cast<std::size_t>(n)].isNull())
            levels_[static_cast<std::size_t>(n)] = halve(levels_[static_cast<std::size_t>(n - 1)], halvingFormat_);
    return levels_[static_cast<std::size_t>(number)];
}

QRgb ChannelTint(ColourSpace space, std::size_t channel)
{
    if (space == ColourSpace::Rgb)
        return std::array<QRgb, 3>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}[channel % 3];
    if (space == ColourSpace::Cmyk && channel < 3)
        return std::array<QRgb, 3>{qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 255, 0)}[channel];
    return qRgb(255, 255, 255);
}

namespace {

constexpr float kEdge = 0.5f / 65535;

// At the bottom or top as the figures count them: at the first or last of the
// 65536 levels.
inline int shadeOfUnit(float unit)
{
    return unit < kEdge ? 0 : unit > 1 - kEdge ? 255 : std::clamp(int(unit * 255 + 0.5f), 1, 254);
}

// The shares of R, G and B in a 16-bit level, 256ths of a level each: weights
// of the samples (decoded to linear light or not) and an offset.
using Shares = std::array<std::array<std::int32_t, 256>, 3>;
Shares sharesOf(std::array<double, 3> weights, bool linear, double offset)
{
    Shares shares{};
    for (std::size_t c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const double sample = linear ? SrgbToLinear(v / 255.0) : v / 255.0;
            shares[c][static_cast<std::size_t>(v)] =
                static_cast<std::int32_t>(std::lround((weights[c] * sample + (c == 0 ? offset : 0)) * 65535 * 256));
        }
    return shares;
}

inline int levelOf(const Shares& shares, QRgb colour)
{
    const int sum = shares[0][qRed(colour)] + shares[1][qGreen(colour)] + shares[2][qBlue(colour)];
    return std::clamp((sum + 128) >> 8, 0, 65535);
}

// Two sums' shares side by side, each sample's two in one load.
using SharePairs = std::array<std::array<std::array<std::int32_t, 2>, 256>, 3>;
SharePairs pairsOf(const Shares& first, const Shares& second)
{
    SharePairs pairs{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t v = 0; v < 256; ++v)
            pairs[c][v] = {first[c][v], second[c][v]};
    return pairs;
}

inline std::pair<std::size_t, std::size_t> levelsOf(const SharePairs& pairs, QRgb colour)
{
    const auto& r = pairs[0][qRed(colour)];
    const auto& g = pairs[1][qGreen(colour)];
    const auto& b = pairs[2][qBlue(colour)];
    const auto level = [](int sum) { return static_cast<std::size_t>(std::clamp((sum + 128) >> 8, 0, 65535)); };
    return {level(r[0] + g[0] + b[0]), level(r[1] + g[1] + b[1])};
}

// CIE's f(t): the cube root above (6/29)^3, a line below.
double labF(double t)
{
    return t > 216.0 / 24389 ? std::cbrt(t) : t * 24389.0 / 27 / 116 + 16.0 / 116;
}

// The rows of the sRGB to XYZ matrix, X's and Z's over D65 white's.
constexpr std::array<std::array<double, 3>, 3> kXyz = {{
    {0.412453 / 0.95047, 0.357580 / 0.95047, 0.180423 / 0.95047},
    {0.212671, 0.715160, 0.072169},
    {0.019334 / 1.08883, 0.119193 / 1.08883, 0.950227 / 1.08883},
}};

// 1 / n for n of 0 to 510 (0 for 0): the divisions of hue, saturation and
// CMYK as multiplications.
const std::array<float, 511>& reciprocals()
{
    static const std::array<float, 511> table = [] {
        std::array<float, 511> t{};
        for (std::size_t n = 1; n < t.size(); ++n)
            t[n] = 1.0f / static_cast<float>(n);
        return t;
    }();
    return table;
}

} // namespace

// A derived channel's shade of an 8-bit colour (see DrawView).
class ChannelShades {
public:
    ChannelShades(ColourSpace space, std::size_t channel);
    ColourSpace Space() const { return space_; }
    std::size_t Channel() const { return channel_; }
    qint64 Bytes() const
    {
        return static_cast<qint64>(sizeof(*this) + byLevel_.size() + curve_.size() * sizeof(std::int16_t));
    }

    // Calls `use` with the shading function of the channel, a function of
    // QRgb to a shade of 0 to 255, so that a frame's loop is made for it.
    template <typename Use> void With(Use&& use) const;

private:
    enum class Way { Sum, RedGreen, YellowBlue, Hue, HsvSaturation, Value, HslSaturation, Lightness, Ink, Black };

    ColourSpace space_;
    std::size_t channel_;
    Way way_ = Way::Sum;
    Shares first_{};
    SharePairs pairs_{};                // a* and b*: Y's shares and X's or Z's
    std::vector<std::uint8_t> byLevel_; // Sum: a 16-bit level's shade
    std::vector<std::int16_t> curve_;   // a* and b*: 500 f(t) or 200 f(t) of each 16-bit level of t
};

ChannelShades::ChannelShades(ColourSpace space, std::size_t channel) : space_(space), channel_(channel)
{
    // A channel that is a function of one sum: the sum's levels, then the
    // channel's shade of each.
    const auto sum = [this](std::array<double, 3> weights, bool linear, double offset, auto unitOfLevel) {
        way_ = Way::Sum;
        first_ = sharesOf(weights, linear, offset);
        byLevel_.resize(65536);
        for (int level = 0; level < 65536; ++level)
            byLevel_[static_cast<std::size_t>(level)] =
                static_cast<std::uint8_t>(shadeOfUnit(static_cast<float>(unitOfLevel(level / 65535.0))));
    };
    const auto itself = [](double unit) { return unit; };
    switch (space) {
    case ColourSpace::Luma:
        sum({0.299, 0.587, 0.114}, false, 0, itself);
        break;
    case ColourSpace::YCbCr:
        if (channel == 0)
            sum({0.299, 0.587, 0.114}, false, 0, itself);
        else if (channel == 1)
            sum({-0.168736, -0.331264, 0.5}, false, 0.5, itself);
        else
            sum({0.5, -0.418688, -0.081312}, false, 0.5, itself);
        break;
    case ColourSpace::Luminance:
        sum(kXyz[1], true, 0, itself);
        break;
    case ColourSpace::Lab:
        if (channel == 0) {
            sum(kXyz[1], true, 0, [](double y) { return (116 * labF(y) - 16) / 100; });
            break;
        }
        // Y's level and X's or Z's (over the white's), then f of each.
        way_ = channel == 1 ? Way::RedGreen : Way::YellowBlue;
        pairs_ = pairsOf(sharesOf(kXyz[1], true, 0), sharesOf(kXyz[channel == 1 ? 0 : 2], true, 0));
        // 500 f or 200 f in 64ths or 128ths of a shade: at most 32000.
        curve_.resize(65536);
        for (int level = 0; level < 65536; ++level)
            curve_[static_cast<std::size_t>(level)] =
                static_cast<std::int16_t>(std::lround((channel == 1 ? 500 * 64 : 200 * 128) * labF(level / 65535.0)));
        break;
    case ColourSpace::Hsv:
        way_ = channel == 0 ? Way::Hue : channel == 1 ? Way::HsvSaturation : Way::Value;
        break;
    case ColourSpace::Hsl:
        way_ = channel == 0 ? Way::Hue : channel == 1 ? Way::HslSaturation : Way::Lightness;
        break;
    case ColourSpace::Cmyk:
        way_ = channel == 3 ? Way::Black : Way::Ink;
        break;
    case ColourSpace::Rgb:
    case ColourSpace::Alpha:
        break; // stored: read, not shaded here
    }
}

template <typename Use> void ChannelShades::With(Use&& use) const
{
    const float* reciprocal = reciprocals().data();
    const auto most = [](QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}); };
    const auto least = [](QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}); };
    switch (way_) {
    case Way::Sum:
        return use([this](QRgb c) { return int(byLevel_[static_cast<std::size_t>(levelOf(first_, c))]); });
    // sRGB's a* (-86 to 98) and b* (-108 to 95) never reach the ends of
    // their range: their shades are 1 to 254.
    case Way::RedGreen:
        return use([this](QRgb c) {
            const auto [y, x] = levelsOf(pairs_, c);
            return std::clamp((curve_[x] - curve_[y] + (128 << 6) + 32) >> 6, 1, 254);
        });
    case Way::YellowBlue:
        return use([this](QRgb c) {
            const auto [y, z] = levelsOf(pairs_, c);
            return std::clamp((curve_[y] - curve_[z] + (128 << 7) + 64) >> 7, 1, 254);
        });
    case Way::Hue:
        return use([=](QRgb c) {
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            const int top = std::max({r, g, b}), chroma = top - std::min({r, g, b});
            if (chroma == 0)
                return 0;
            const int sextants = top == r ? g - b : top == g ? 2 * chroma + b - r : 4 * chroma + r - g;
            float unit = static_cast<float>(sextants) * reciprocal[chroma] * (1.0f / 6);
            if (unit < 0)
                unit += 1;
            return shadeOfUnit(unit);
        });
    case Way::HsvSaturation:
        return use([=](QRgb c) {
            const int top = most(c);
            return shadeOfUnit(static_cast<float>(top - least(c)) * reciprocal[top]);
        });
    case Way::Value:
        return use(most); // its level is its shade, 0 and 255 at the ends
    case Way::HslSaturation:
        return use([=](QRgb c) {
            const int top = most(c), bottom = least(c);
            const int spread = 255 - std::abs(top + bottom - 255);
            return shadeOfUnit(std::min(1.0f, static_cast<float>(top - bottom) * reciprocal[spread]));
        });
    case Way::Lightness:
        return use([=](QRgb c) {
            const int twice = most(c) + least(c);
            return twice == 0 ? 0 : twice == 510 ? 255 : std::clamp((twice + 1) / 2, 1, 254);
        });
    case Way::Ink: {
        const int shift = channel_ == 0 ? 16 : channel_ == 1 ? 8 : 0;
        return use([=](QRgb c) {
            const int top = most(c);
            return shadeOfUnit(static_cast<float>(top - int((c >> shift) & 0xFF)) * reciprocal[top]);
        });
    }
    case Way::Black:
        return use([=](QRgb c) { return 255 - most(c); });
    }
}

qint64 ViewPyramid::ExtraBytes() const
{
    qint64 bytes = (converted_ ? levels_.front().sizeInBytes() : 0) + (shades_ ? shades_->Bytes() : 0);
    for (std::size_t n = 1; n < levels_.size(); ++n)
        bytes += levels_[n].sizeInBytes();
    return bytes;
}

std::shared_ptr<const ChannelShades> ViewPyramid::ShadesOf(ColourSpace space, std::size_t channel)
{
    std::lock_guard<std::mutex> lock(making_);
    if (!shades_ || shades_->Space() != space || shades_->Channel() != channel)
        shades_ = std::make_shared<const ChannelShades>(space, channel);
    return shades_;
}

namespace {

QRgb onWhite(QRgb c)
{
    const int a = qAlpha(c);
    if (a == 255)
        return c;
    const auto mix = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
}

} // namespace

QImage DrawView(ViewPyramid& pyramid, const ViewGeometry& geometry, const ViewStyle& style, QSize viewSize)
{
    QImage frame(viewSize, QImage::Format_RGB32);
    if (frame.isNull())
        return frame;
    int number = 0;
    for (double scale = 1; number + 1 < pyramid.LevelCount() && scale * 2 <= 1 / geometry.zoom + 1e-9; scale *= 2)
        ++number;
    const QImage& level = pyramid.Level(number);
    const double levelScale = static_cast<double>(1 << number);
    // Where in the level's bytes the pixel under each of the frame's columns
    // and rows lies, the two added; -1 outside the picture. A shown axis is a
    // stored one, mirrored or not: the turned picture is never made.
    const QSize stored = pyramid.Size();
    const bool transposed = OrientationTransposes(geometry.orientation);
    const QPointF far = StoredPointOf(QPointF(0, 0), stored, geometry.orientation);
    const auto offsets = [&](int count, double origin, bool alongX) {
        // The stored axis this shown one runs along, and whether backwards.
        const bool storedX = alongX != transposed;
        const int extent = storedX ? stored.width() : stored.height();
        const bool mirrored = (storedX ? far.x() : far.y()) != 0;
        const int limit = storedX ? level.width() : level.height();
        const qsizetype step = storedX ? level.depth() / 8 : level.bytesPerLine();
        std::vector<qsizetype> at(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double shown = origin + (i + 0.5) / geometry.zoom;
            const double l = std::floor((mirrored ? extent - shown : shown) / levelScale);
            at[static_cast<std::size_t>(i)] =
                shown < 0 || shown >= extent ? -1 : std::min(static_cast<int>(l), limit - 1) * step;
        }
        return at;
    };
    const std::vector<qsizetype> columns = offsets(viewSize.width(), geometry.origin.x(), true);
    const std::vector<qsizetype> rows = offsets(viewSize.height(), geometry.origin.y(), false);
    const uchar* bits = level.constBits();
    // The frame is drawn in tiles of `tileColumns` columns and kBandRows rows,
    // on Qt's thread pool: upright a tile is all the columns (a frame's row
    // reads one row of the level); transposed, where a frame's row runs down
    // the stored columns, 256 of them, so that the stored rows one reads stay
    // few. A tile's columns go in runs of one level column (several
    // above 1:1): each of a row's pixels is read and shaded once.
    constexpr int kBandRows = 16; // enough bands to keep every thread busy to the end
    const int tileColumns = transposed ? 256 : std::max(1, viewSize.width());
    struct Tile {
        int left, right;          // the frame's columns
        std::size_t runs, runEnd; // its runs
        std::size_t inside;       // its first run within the level
    };
    std::vector<qsizetype> runColumns;
    std::vector<int> runLengths;
    std::vector<qsizetype> inside; // the runs' columns within the level
    std::vector<Tile> tiles;
    for (int left = 0; left < viewSize.width(); left += tileColumns) {
        Tile tile{left, std::min(left + tileColumns, viewSize.width()), runColumns.size(), 0, inside.size()};
        for (int x = tile.left; x < tile.right; ++x) {
            const qsizetype column = columns[static_cast<std::size_t>(x)];
            if (runColumns.size() > tile.runs && runColumns.back() == column)
                ++runLengths.back();
            else {
                runColumns.push_back(column);
                runLengths.push_back(1);
                if (column >= 0)
                    inside.push_back(column);
            }
        }
        tile.runEnd = runColumns.size();
        tiles.push_back(tile);
    }
    const Reading reading = readingOf(level.format());
    const QList<QRgb> table = level.colorTable();

    // A channel is drawn through a palette of its 256 shades, tinted and marked.
    std::array<QRgb, 256> palette{};
    const QRgb tint = style.tinted ? ChannelTint(style.space, style.channel) : qRgb(255, 255, 255);
    for (int v = 0; v < 256; ++v)
        palette[static_cast<std::size_t>(v)] =
            style.markHigh && v == 255 ? style.highMark
            : style.markLow && v == 0  ? style.lowMark
                                       : qRgb(qRed(tint) * v / 255, qGreen(tint) * v / 255, qBlue(tint) * v / 255);

    uchar* const frameBits = frame.bits(); // detached here, not on the pool's threads
    const qsizetype frameStride = frame.bytesPerLine();
    std::vector<std::size_t> insideEnds; // where each tile's columns within the level end
    for (std::size_t t = 0; t < tiles.size(); ++t)
        insideEnds.push_back(t + 1 < tiles.size() ? tiles[t + 1].inside : inside.size());
    const auto drawWith = [&](auto shown) {
        const auto drawTile = [&](std::size_t t, int top, int bottom) {
            const Tile& tile = tiles[t];
            const qsizetype* columnsInside = inside.data() + tile.inside;
            const int count = static_cast<int>(insideEnds[t] - tile.inside);
            std::vector<QRgb> read(static_cast<std::size_t>(count)), drawn(static_cast<std::size_t>(count));
            for (int y = top; y < bottom; ++y) {
                auto* out = reinterpret_cast<QRgb*>(frameBits + y * frameStride) + tile.left;
                const qsizetype row = rows[static_cast<std::size_t>(y)];
                if (row < 0) {
                    std::fill(out, out + (tile.right - tile.left), style.background);
                    continue;
                }
                readPixels(bits + row, reading, table, columnsInside, count, read.data());
                for (std::size_t i = 0; i < read.size(); ++i)
                    drawn[i] = shown(read[i]);
                std::size_t next = 0;
                for (std::size_t run = tile.runs; run < tile.runEnd; ++run) {
                    const QRgb colour = runColumns[run] < 0 ? style.background : drawn[next++];
                    out = std::fill_n(out, runLengths[run], colour);
                }
            }
        };
        std::vector<std::pair<std::size_t, int>> pieces; // a tile and a band's top
        for (int top = 0; top < viewSize.height(); top += kBandRows)
            for (std::size_t t = 0; t < tiles.size(); ++t)
                pieces.emplace_back(t, top);
        QtConcurrent::blockingMap(pieces, [&](const std::pair<std::size_t, int>& piece) {
            drawTile(piece.first, piece.second, std::min(piece.second + kBandRows, viewSize.height()));
        });
    };

    if (style.colour) {
        // In colour, the pixels where any channel is at 0 or 255 are marked.
        const bool low = style.markLow, high = style.markHigh;
        drawWith([&](QRgb c) {
            if (high && (qRed(c) == 255 || qGreen(c) == 255 || qBlue(c) == 255))
                return style.highMark;
            if (low && (qRed(c) == 0 || qGreen(c) == 0 || qBlue(c) == 0))
                return style.lowMark;
            return onWhite(c);
        });
    } else if (style.space == ColourSpace::Alpha) {
        drawWith([&](QRgb c) { return palette[static_cast<std::size_t>(qAlpha(c))]; });
    } else if (DescriptionOf(style.space).stored) {
        const int shift = style.channel == 0 ? 16 : style.channel == 1 ? 8 : 0;
        drawWith([&](QRgb c) { return palette[(c >> shift) & 0xFFu]; });
    } else {
        const std::shared_ptr<const ChannelShades> shades = pyramid.ShadesOf(style.space, style.channel);
        shades->With(
            [&](auto shade) { drawWith([&](QRgb c) { return palette[static_cast<std::size_t>(shade(c))]; }); });
    }
    return frame;
}
