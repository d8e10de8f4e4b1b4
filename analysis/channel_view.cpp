// SPDX-License-Identifier: MIT
#include "analysis/channel_view.h"

#include "analysis/picture_orientation.h"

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

// The format level 0 is kept in: the picture's own where the view reads it
// directly, else the nearest that keeps what it shows.
QImage levelZero(const QImage& picture, bool& converted)
{
    converted = false;
    switch (picture.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return picture;
    default:
        break;
    }
    converted = true;
    if (picture.format() == QImage::Format_Indexed8 && greyTable(picture))
        return picture.convertToFormat(QImage::Format_Grayscale8);
    if (picture.format() == QImage::Format_Grayscale16)
        return picture.convertToFormat(QImage::Format_Grayscale8);
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
}

// 2 x 2 means of `from`, rounded, every byte a sample: of the 1 or 2 pixels
// there are at an odd right or bottom edge.
QImage halve(const QImage& from)
{
    const int width = std::max(1, (from.width() + 1) / 2);
    const int height = std::max(1, (from.height() + 1) / 2);
    QImage to(width, height, from.format());
    if (to.isNull())
        return to;
    const int step = from.depth() / 8;
    for (int y = 0; y < height; ++y) {
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, from.height() - 1);
        const uchar* a = from.constScanLine(y0);
        const uchar* b = from.constScanLine(y1);
        const bool twoRows = y1 != y0;
        uchar* out = to.scanLine(y);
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
    return to;
}

} // namespace

ViewPyramid::ViewPyramid(const QImage& picture)
{
    levels_.push_back(levelZero(picture, converted_));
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
            levels_[static_cast<std::size_t>(n)] = halve(levels_[static_cast<std::size_t>(n - 1)]);
    return levels_[static_cast<std::size_t>(number)];
}

qint64 ViewPyramid::ExtraBytes() const
{
    qint64 bytes = (converted_ ? levels_.front().sizeInBytes() : 0) + static_cast<qint64>(shades_.size());
    for (std::size_t n = 1; n < levels_.size(); ++n)
        bytes += levels_[n].sizeInBytes();
    return bytes;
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

struct Tables {
    std::array<float, 256> linear{}; // sRGB decoded
    Tables()
    {
        for (int i = 0; i < 256; ++i)
            linear[static_cast<std::size_t>(i)] = static_cast<float>(SrgbToLinear(i / 255.0));
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

float labCurve(float t)
{
    constexpr float edge = 6.0f / 29.0f;
    return t > edge * edge * edge ? std::cbrt(t) : t / (3 * edge * edge) + 4.0f / 29.0f;
}

float hue(float r, float g, float b, float most, float chroma)
{
    if (chroma <= 0)
        return 0;
    float h = most == r ? (g - b) / chroma : most == g ? 2 + (b - r) / chroma : 4 + (r - g) / chroma;
    h *= 60;
    return h < 0 ? h + 360 : h;
}

} // namespace

float DisplayUnitOf(ColourSpace space, std::size_t channel, QRgb colour)
{
    const float r = qRed(colour) / 255.0f, g = qGreen(colour) / 255.0f, b = qBlue(colour) / 255.0f;
    float value = 0;
    switch (space) {
    case ColourSpace::Rgb:
        return channel == 0 ? r : channel == 1 ? g : b;
    case ColourSpace::Alpha:
        return qAlpha(colour) / 255.0f;
    case ColourSpace::Luma:
        return 0.299f * r + 0.587f * g + 0.114f * b;
    case ColourSpace::Luminance: {
        const Tables& t = tables();
        return 0.212671f * t.linear[qRed(colour)] + 0.715160f * t.linear[qGreen(colour)] +
               0.072169f * t.linear[qBlue(colour)];
    }
    case ColourSpace::Hsv:
    case ColourSpace::Hsl: {
        const float most = std::max({r, g, b}), least = std::min({r, g, b});
        if (channel == 0)
            return hue(r, g, b, most, most - least) / 360;
        if (space == ColourSpace::Hsv)
            return channel == 1 ? (most > 0 ? (most - least) / most : 0) : most;
        const float lightness = (most + least) / 2;
        const float spread = 1 - std::abs(2 * lightness - 1);
        return channel == 1 ? (spread > 0 ? std::min(1.0f, (most - least) / spread) : 0) : lightness;
    }
    case ColourSpace::Lab: {
        const Tables& t = tables();
        const float lr = t.linear[qRed(colour)], lg = t.linear[qGreen(colour)], lb = t.linear[qBlue(colour)];
        const float fy = labCurve(0.212671f * lr + 0.715160f * lg + 0.072169f * lb);
        if (channel == 0)
            value = (116 * fy - 16) / 100;
        else if (channel == 1)
            value = (500 * (labCurve((0.412453f * lr + 0.357580f * lg + 0.180423f * lb) / 0.95047f) - fy) + 128) / 255;
        else
            value = (200 * (fy - labCurve((0.019334f * lr + 0.119193f * lg + 0.950227f * lb) / 1.08883f)) + 128) / 255;
        return std::clamp(value, 0.0f, 1.0f);
    }
    case ColourSpace::YCbCr:
        if (channel == 0)
            return 0.299f * r + 0.587f * g + 0.114f * b;
        return (channel == 1 ? -0.168736f * r - 0.331264f * g + 0.5f * b : 0.5f * r - 0.418688f * g - 0.081312f * b) +
               0.5f;
    case ColourSpace::Cmyk: {
        const float k = 1 - std::max({r, g, b});
        if (channel == 3)
            return k;
        if (k >= 1)
            return 0;
        const float c = channel == 0 ? r : channel == 1 ? g : b;
        return (1 - c - k) / (1 - k);
    }
    }
    return value;
}

const std::uint8_t* ViewPyramid::ShadesOf(ColourSpace space, std::size_t channel)
{
    constexpr float kEdge = 0.5f / 65535;
    std::lock_guard<std::mutex> lock(making_);
    if (shadesOf_ != std::pair(space, channel)) {
        shades_.resize(std::size_t{1} << 24);
        std::vector<int> reds(256);
        for (int r = 0; r < 256; ++r)
            reds[static_cast<std::size_t>(r)] = r;
        QtConcurrent::blockingMap(reds, [&](int r) {
            std::uint8_t* out = shades_.data() + (static_cast<std::size_t>(r) << 16);
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    // At the bottom or top as the figures count them: at the
                    // first or last of the 65536 levels.
                    const float unit = DisplayUnitOf(space, channel, qRgb(r, g, b));
                    *out++ = unit < kEdge       ? 0
                             : unit > 1 - kEdge ? 255
                                                : static_cast<std::uint8_t>(std::clamp(int(unit * 255 + 0.5f), 1, 254));
                }
        });
        shadesOf_ = std::pair(space, channel);
    }
    return shades_.data();
}

namespace {

// The pixel whose bytes start at `p`.
QRgb pixelOf(const uchar* p, QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        return qRgb(p[0], p[0], p[0]);
    case QImage::Format_RGB888:
        return qRgb(p[0], p[1], p[2]);
    case QImage::Format_RGB32:
        return *reinterpret_cast<const QRgb*>(p) | 0xFF000000u;
    default:
        return *reinterpret_cast<const QRgb*>(p);
    }
}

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
    const QImage::Format format = level.format();
    const QRgb tint = style.tinted ? ChannelTint(style.space, style.channel) : qRgb(255, 255, 255);
    const bool marking = style.markLow || style.markHigh;
    // A derived channel of colours is looked up; stored channels are read.
    const bool derived = !style.colour && !DescriptionOf(style.space).stored;
    const std::uint8_t* shades = derived ? pyramid.ShadesOf(style.space, style.channel) : nullptr;

    const auto drawRows = [&](int top, int bottom, int left, int right) {
        for (int y = top; y < bottom; ++y) {
            auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const qsizetype row = rows[static_cast<std::size_t>(y)];
            if (row < 0) {
                std::fill(out + left, out + right, style.background);
                continue;
            }
            const uchar* line = bits + row;
            qsizetype lastColumn = -2;
            QRgb last = 0;
            for (int x = left; x < right; ++x) {
                const qsizetype column = columns[static_cast<std::size_t>(x)];
                if (column < 0) {
                    out[x] = style.background;
                    continue;
                }
                if (column == lastColumn) { // above 1:1 a picture pixel covers several
                    out[x] = last;
                    continue;
                }
                const QRgb stored = pixelOf(line + column, format);
                QRgb shown;
                bool low = false, high = false;
                if (style.colour) {
                    const QRgb c = onWhite(stored);
                    shown = c;
                    if (marking) {
                        low = qRed(stored) == 0 || qGreen(stored) == 0 || qBlue(stored) == 0;
                        high = qRed(stored) == 255 || qGreen(stored) == 255 || qBlue(stored) == 255;
                    }
                } else if (shades) {
                    const int v = shades[stored & 0xFFFFFFu];
                    shown = qRgb(qRed(tint) * v / 255, qGreen(tint) * v / 255, qBlue(tint) * v / 255);
                    low = v == 0;
                    high = v == 255;
                } else {
                    const float unit = DisplayUnitOf(style.space, style.channel, stored);
                    const int v = static_cast<int>(unit * 255 + 0.5f);
                    shown = qRgb(qRed(tint) * v / 255, qGreen(tint) * v / 255, qBlue(tint) * v / 255);
                    low = unit <= 0;
                    high = unit >= 1;
                }
                if (style.markHigh && high)
                    shown = style.highMark;
                else if (style.markLow && low)
                    shown = style.lowMark;
                out[x] = last = shown;
                lastColumn = column;
            }
        }
    };
    // Bands of rows; of a transposed picture, where a frame's row runs down
    // the stored columns, tiles, so that the stored rows one reads stay few.
    constexpr int kBandRows = 64;
    const int tileColumns = transposed ? 256 : std::max(1, viewSize.width());
    std::vector<QPoint> tiles;
    for (int top = 0; top < viewSize.height(); top += kBandRows)
        for (int left = 0; left < viewSize.width(); left += tileColumns)
            tiles.emplace_back(left, top);
    QtConcurrent::blockingMap(tiles, [&](const QPoint& tile) {
        drawRows(tile.y(), std::min(tile.y() + kBandRows, viewSize.height()), tile.x(),
                 std::min(tile.x() + tileColumns, viewSize.width()));
    });
    return frame;
}
