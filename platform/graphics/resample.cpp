// SPDX-License-Identifier: MIT
#include "platform/graphics/resample.h"

#include "platform/graphics/float_samples.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Sums of levels times weights. Narrow holds every sum of the pictures Prism
// meets; Wide only serves sizes whose common denominator is too large for it.
using Narrow = std::uint64_t;
using Wide = unsigned __int128;

// One target pixel along an axis: it reads the source pixels [first, first +
// count), the first weighing firstWeight, the last lastWeight and each one
// between them the axis's interiorWeight. The weights sum to the axis's
// denominator, so the exact value is the weighted sum over the denominator.
struct Span {
    qint64 first = 0;
    qint64 count = 1;
    std::uint64_t firstWeight = 1;
    std::uint64_t lastWeight = 0;
};

struct Axis {
    std::vector<Span> spans;
    std::uint64_t interiorWeight = 0;
    std::uint64_t denominator = 1;
    bool enlarges = false;
    bool keeps = false;

    qint64 lastSource(qint64 target) const { return spans[target].first + spans[target].count - 1; }
};

// The weights of an axis of `source` pixels scaled to `target` pixels.
Axis MakeAxis(qint64 source, qint64 target)
{
    Axis axis;
    axis.spans.resize(target);
    if (source == target) {
        axis.keeps = true;
        for (qint64 j = 0; j < target; ++j)
            axis.spans[j] = {j, 1, 1, 0};
    } else if (source > target) {
        // Measured in units of 1/target of a source pixel, source pixel i spans
        // [i * target, (i + 1) * target) and target pixel j spans
        // [j * source, (j + 1) * source): every overlap is a whole number.
        axis.denominator = static_cast<std::uint64_t>(source);
        axis.interiorWeight = static_cast<std::uint64_t>(target);
        for (qint64 j = 0; j < target; ++j) {
            const qint64 begin = j * source;
            const qint64 end = begin + source;
            const qint64 first = begin / target;
            const qint64 last = (end - 1) / target;
            axis.spans[j] = {first, last - first + 1, static_cast<std::uint64_t>((first + 1) * target - begin),
                             static_cast<std::uint64_t>(end - last * target)};
        }
    } else {
        // The centre of target pixel j lies at ((2j + 1) * source - target) /
        // (2 * target) in source pixel coordinates; between two source centres
        // it takes each by its nearness, beyond the outer ones the outer one.
        axis.enlarges = true;
        const qint64 twice = 2 * target;
        axis.denominator = static_cast<std::uint64_t>(twice);
        for (qint64 j = 0; j < target; ++j) {
            const qint64 position = (2 * j + 1) * source - target;
            Span span{0, 1, static_cast<std::uint64_t>(twice), 0};
            if (position > 0) {
                const qint64 left = position / twice;
                const qint64 fraction = position % twice;
                if (left >= source - 1)
                    span.first = source - 1;
                else if (fraction == 0)
                    span.first = left;
                else
                    span = {left, 2, static_cast<std::uint64_t>(twice - fraction),
                            static_cast<std::uint64_t>(fraction)};
            }
            axis.spans[j] = span;
        }
    }
    return axis;
}

// Rounds numerator / denominator to the nearest whole number, ties to even.
template <typename Acc> struct RoundedQuotient {
    Acc denominator;
    std::uint64_t reciprocal; // floor(2^64 / denominator), for Narrow

    explicit RoundedQuotient(Acc d)
        : denominator(d), reciprocal(d > 1 ? static_cast<std::uint64_t>(~Wide(0) / Wide(d) >> 64) : 0)
    {}

    unsigned operator()(Acc numerator) const
    {
        if constexpr (sizeof(Acc) == sizeof(std::uint64_t)) {
            // A division per channel would be most of the cost of a small
            // stretch: the high half of the product with the reciprocal is the
            // quotient or one less, settled in integers, without branches (ties
            // are common: every fourth value of a halving).
            if (denominator == 1)
                return static_cast<unsigned>(numerator);
            std::uint64_t quotient = static_cast<std::uint64_t>((Wide(numerator) * reciprocal) >> 64);
            std::uint64_t remainder = numerator - quotient * denominator;
            const std::uint64_t carry = remainder >= denominator;
            quotient += carry;
            remainder -= carry * denominator;
            const std::uint64_t twice = 2 * remainder;
            quotient += (twice > denominator) | ((twice == denominator) & quotient & 1);
            return static_cast<unsigned>(quotient);
        } else {
            Acc quotient = numerator / denominator;
            const Acc remainder = numerator - quotient * denominator;
            if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1)))
                ++quotient;
            return static_cast<unsigned>(quotient);
        }
    }
};

// Scales one row along the axis: `in` holds pixels of `stride` values, the
// first `channels` of which are read; `out` receives `channels` sums a pixel.
// The values between a span's ends are summed as Sum: for rows of bytes into
// Narrow sums, 32 bits (the plan checks that they fit), in the pass that reads
// every pixel of a photo.
template <typename Acc, typename T, int Stride, int Channels, typename Sum = Acc>
void ScaleRow(const T* in, const Axis& axis, Acc* out)
{
    const Acc interiorWeight = axis.interiorWeight;
    for (const Span& span : axis.spans) {
        const T* pixel = in + span.first * Stride;
        const Acc firstWeight = span.firstWeight;
        if (span.count == 1) {
            for (int c = 0; c < Channels; ++c)
                out[c] = firstWeight * pixel[c];
        } else {
            // Sums of their own, not an array: GCC keeps an array in memory,
            // every add then waiting for the store of the one before.
            Sum s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            const T* last = pixel + (span.count - 1) * Stride;
            for (const T* p = pixel + Stride; p != last; p += Stride) {
                s0 += p[0];
                s1 += p[1];
                s2 += p[2];
                if constexpr (Channels == 4)
                    s3 += p[3];
            }
            const Acc lastWeight = span.lastWeight;
            out[0] = firstWeight * pixel[0] + interiorWeight * s0 + lastWeight * last[0];
            out[1] = firstWeight * pixel[1] + interiorWeight * s1 + lastWeight * last[1];
            out[2] = firstWeight * pixel[2] + interiorWeight * s2 + lastWeight * last[2];
            if constexpr (Channels == 4)
                out[3] = firstWeight * pixel[3] + interiorWeight * s3 + lastWeight * last[3];
        }
        out += Channels;
    }
}

// How the rows handed to a band lie: `stride` bytes a pixel, of which the
// first `channels` are read, blue first when `reversed`.
struct RowLayout {
    int stride = 4;
    int channels = 3;
    bool reversed = false;
};

// Everything the bands of one stretch share.
struct Plan {
    Axis across; // along a row
    Axis down;   // along a column
    RowLayout layout;
    qint64 sourceWidth = 0;
    qint64 targetWidth = 0;
    bool wide = false;       // sums need Wide
    bool shortSpans = false; // a span's levels sum in 32 bits
};

Plan MakePlan(QSize source, QSize target, RowLayout layout)
{
    Plan plan;
    plan.across = MakeAxis(source.width(), target.width());
    plan.down = MakeAxis(source.height(), target.height());
    plan.layout = layout;
    plan.sourceWidth = source.width();
    plan.targetWidth = target.width();
    const Wide largestSum = Wide(255) * plan.across.denominator * plan.down.denominator;
    plan.wide = largestSum >= (Wide(1) << 61);
    qint64 longest = 0;
    for (const Span& span : plan.across.spans)
        longest = std::max(longest, span.count);
    plan.shortSpans = longest < (qint64(1) << 24);
    return plan;
}

// A band of target rows [begin, end), fed the source rows it reads in order.
class Band {
public:
    virtual ~Band() = default;
    virtual void push(const uchar* row) = 0;
};

// Adds a row of levels to running sums, element by element: the loop over
// every byte of a photo, written so that the compiler vectorises it.
template <typename Sum> void AddLevels(const uchar* __restrict row, std::size_t count, Sum* __restrict sums)
{
    for (std::size_t v = 0; v < count; ++v)
        sums[v] = static_cast<Sum>(sums[v] + row[v]);
}

struct ColumnWeights {
    std::uint32_t first, interior, last;
};

// The weighed sums of a target row's columns below 2^32: its first source row,
// the sum of those between and its last row, as the source's bytes lie.
template <typename Sum>
void WeighColumns(const uchar* __restrict first, const Sum* __restrict interior, const uchar* __restrict last,
                  ColumnWeights weights, std::uint32_t* __restrict out, std::size_t count)
{
    for (std::size_t v = 0; v < count; ++v)
        out[v] = weights.first * first[v] + weights.interior * static_cast<std::uint32_t>(interior[v]) +
                 weights.last * last[v];
}

// The two loops with 16-bit interior sums, which every photo has: where the
// processor has AVX2 they take twice the values an instruction and multiply
// 32-bit lanes in one (chosen once, when the program loads; the sums are the
// same either way).
[[gnu::target_clones("avx2", "default")]] void AddLevels16(const uchar* __restrict row, std::size_t count,
                                                           std::uint16_t* __restrict sums)
{
    AddLevels(row, count, sums);
}

[[gnu::target_clones("avx2", "default")]] void WeighColumns16(const uchar* __restrict first,
                                                              const std::uint16_t* __restrict interior,
                                                              const uchar* __restrict last, ColumnWeights weights,
                                                              std::uint32_t* __restrict out, std::size_t count)
{
    WeighColumns(first, interior, last, weights, out, count);
}

template <typename Acc> class BandOf : public Band {
public:
    BandOf(const Plan& plan, int begin, int end, uchar* target, qsizetype targetLine)
        : plan_(plan), end_(end), next_(begin), row_(plan.down.spans[begin].first), target_(target),
          targetLine_(targetLine), quotient_(Acc(plan.across.denominator) * plan.down.denominator)
    {
        const std::size_t channels = plan.layout.channels;
        across_.resize(channels * plan.targetWidth);
        if (shrinksDown()) {
            // Rows between a target row's first and last are summed unweighted
            // in the narrowest integers that hold their sum.
            const std::size_t bytes = static_cast<std::size_t>(plan.layout.stride) * plan.sourceWidth;
            first_.resize(bytes);
            qint64 rows = 0;
            for (const Span& span : plan.down.spans)
                rows = std::max(rows, span.count - 2);
            if (rows <= 257)
                interior16_.resize(bytes);
            else if (rows < (qint64(1) << 24))
                interior32_.resize(bytes);
            else
                interiorWide_.resize(bytes);
            if (std::is_same_v<Acc, Narrow> && 255 * plan.down.denominator < (std::uint64_t(1) << 32))
                combined32_.resize(bytes);
            else
                combined_.resize(channels * plan.sourceWidth);
        } else {
            for (std::vector<Acc>& slot : slots_)
                slot.resize(across_.size());
            combined_.resize(across_.size());
        }
    }

    void push(const uchar* row) override
    {
        if (next_ >= end_)
            return;
        if (shrinksDown()) {
            pushShrinkingDown(row);
        } else {
            scaleAcross(row);
            pushDown(across_.data());
        }
        ++row_;
    }

private:
    bool shrinksDown() const { return !plan_.down.keeps && !plan_.down.enlarges; }

    void scaleAcross(const uchar* row)
    {
        const RowLayout& layout = plan_.layout;
        if constexpr (std::is_same_v<Acc, Narrow>) {
            if (plan_.shortSpans) {
                if (layout.stride == 3)
                    ScaleRow<Narrow, uchar, 3, 3, std::uint32_t>(row, plan_.across, across_.data());
                else if (layout.channels == 3)
                    ScaleRow<Narrow, uchar, 4, 3, std::uint32_t>(row, plan_.across, across_.data());
                else
                    ScaleRow<Narrow, uchar, 4, 4, std::uint32_t>(row, plan_.across, across_.data());
                return;
            }
        }
        if (layout.stride == 3)
            ScaleRow<Acc, uchar, 3, 3>(row, plan_.across, across_.data());
        else if (layout.channels == 3)
            ScaleRow<Acc, uchar, 4, 3>(row, plan_.across, across_.data());
        else
            ScaleRow<Acc, uchar, 4, 4>(row, plan_.across, across_.data());
    }

    // Shrinking down the columns, the columns are summed first, straight from
    // the source's bytes: a target row's first source row is kept, the rows
    // after it summed until its last, and only then weighed and scaled across.
    void pushShrinkingDown(const uchar* row)
    {
        const Span& span = plan_.down.spans[next_];
        if (row_ == span.first) {
            startTargetRow(row);
            return;
        }
        if (row_ < span.first + span.count - 1) {
            if (!interior16_.empty())
                AddLevels16(row, first_.size(), interior16_.data());
            else if (!interior32_.empty())
                AddLevels(row, first_.size(), interior32_.data());
            else
                AddLevels(row, first_.size(), interiorWide_.data());
            return;
        }
        if (!interior16_.empty())
            combine(row, interior16_.data());
        else if (!interior32_.empty())
            combine(row, interior32_.data());
        else
            combine(row, interiorWide_.data());
        finishAcross(next_, combined_.data());
        ++next_;
        // The last source row of one target row may be the first of the next.
        if (next_ < end_ && plan_.down.spans[next_].first == row_)
            startTargetRow(row);
    }

    void startTargetRow(const uchar* row)
    {
        std::copy_n(row, first_.size(), first_.begin());
        std::fill(interior16_.begin(), interior16_.end(), 0);
        std::fill(interior32_.begin(), interior32_.end(), 0);
        std::fill(interiorWide_.begin(), interiorWide_.end(), 0);
    }

    // The weighed sum of the target row next_ over its source rows, `last`
    // being its last row, in `channels` values a pixel.
    template <typename Sum> void combine(const uchar* last, const Sum* interior)
    {
        const Span& span = plan_.down.spans[next_];
        if constexpr (std::is_same_v<Acc, Narrow>) {
            if (!combined32_.empty()) {
                // Column sums below 2^32: in 32 bits, as the source's bytes lie,
                // so that the loop vectorises.
                const std::uint32_t firstWeight = static_cast<std::uint32_t>(span.firstWeight);
                const std::uint32_t interiorWeight = static_cast<std::uint32_t>(plan_.down.interiorWeight);
                const std::uint32_t lastWeight = static_cast<std::uint32_t>(span.lastWeight);
                const ColumnWeights weights{firstWeight, interiorWeight, lastWeight};
                if constexpr (std::is_same_v<Sum, std::uint16_t>)
                    WeighColumns16(first_.data(), interior, last, weights, combined32_.data(), combined32_.size());
                else
                    WeighColumns(first_.data(), interior, last, weights, combined32_.data(), combined32_.size());
                return;
            }
        }
        const Acc firstWeight = span.firstWeight;
        const Acc interiorWeight = plan_.down.interiorWeight;
        const Acc lastWeight = span.lastWeight;
        const int stride = plan_.layout.stride;
        const int channels = plan_.layout.channels;
        Acc* out = combined_.data();
        for (qint64 x = 0; x < plan_.sourceWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(x) * stride + c;
                *out++ = firstWeight * first_[at] + interiorWeight * Acc(interior[at]) + lastWeight * last[at];
            }
    }

    // Adds source row row_ (already scaled across) to the target rows that
    // read it, and finishes those it completes: a kept or growing axis.
    void pushDown(const Acc* row)
    {
        const Axis& down = plan_.down;
        if (down.keeps) {
            finish(next_++, row);
            return;
        }
        // Growing: keep the last two source rows, slots by parity.
        std::copy_n(row, across_.size(), slots_[row_ & 1].begin());
        const std::size_t values = across_.size();
        while (next_ < end_ && down.lastSource(next_) <= row_) {
            const Span& span = down.spans[next_];
            const Acc* upper = slots_[span.first & 1].data();
            const Acc firstWeight = span.firstWeight;
            if (span.count == 1) {
                for (std::size_t v = 0; v < values; ++v)
                    combined_[v] = firstWeight * upper[v];
            } else {
                const Acc* lower = slots_[(span.first + 1) & 1].data();
                const Acc lastWeight = span.lastWeight;
                for (std::size_t v = 0; v < values; ++v)
                    combined_[v] = firstWeight * upper[v] + lastWeight * lower[v];
            }
            finish(next_, combined_.data());
            ++next_;
        }
    }

    // Scales the sums of a target row, still at the source's width, across.
    void finishAcross(int y, const Acc* sums)
    {
        if (!combined32_.empty()) {
            const std::uint32_t* columns = combined32_.data();
            if (plan_.layout.stride == 3)
                ScaleRow<Acc, std::uint32_t, 3, 3>(columns, plan_.across, across_.data());
            else if (plan_.layout.channels == 3)
                ScaleRow<Acc, std::uint32_t, 4, 3>(columns, plan_.across, across_.data());
            else
                ScaleRow<Acc, std::uint32_t, 4, 4>(columns, plan_.across, across_.data());
            finish(y, across_.data());
            return;
        }
        if (plan_.layout.channels == 3)
            ScaleRow<Acc, Acc, 3, 3>(sums, plan_.across, across_.data());
        else
            ScaleRow<Acc, Acc, 4, 4>(sums, plan_.across, across_.data());
        finish(y, across_.data());
    }

    // Writes target row `y` from its exact sums.
    void finish(int y, const Acc* sums)
    {
        const RowLayout& layout = plan_.layout;
        QRgb* out = reinterpret_cast<QRgb*>(target_ + y * targetLine_);
        if (layout.channels == 4)
            layout.reversed ? write<4, true>(sums, out) : write<4, false>(sums, out);
        else
            layout.reversed ? write<3, true>(sums, out) : write<3, false>(sums, out);
    }

    template <int Channels, bool Reversed> void write(const Acc* sums, QRgb* out) const
    {
        for (qint64 x = 0; x < plan_.targetWidth; ++x, sums += Channels) {
            const unsigned first = quotient_(sums[0]);
            const unsigned green = quotient_(sums[1]);
            const unsigned third = quotient_(sums[2]);
            const unsigned alpha = Channels == 4 ? quotient_(sums[3]) : 255u;
            out[x] = Reversed ? qRgba(third, green, first, alpha) : qRgba(first, green, third, alpha);
        }
    }

    const Plan& plan_;
    const int end_;
    int next_;   // the first target row not finished
    qint64 row_; // the source row pushed next
    uchar* const target_;
    const qsizetype targetLine_;
    const RoundedQuotient<Acc> quotient_;
    std::vector<Acc> across_;
    std::vector<Acc> combined_;
    // Shrinking down: the first source row of the target row, and the sum of
    // those after it (in one of three widths).
    std::vector<uchar> first_;
    std::vector<std::uint16_t> interior16_;
    std::vector<std::uint32_t> interior32_;
    std::vector<Acc> interiorWide_;
    std::vector<std::uint32_t> combined32_;
    // Growing down: the last two source rows scaled across.
    std::vector<Acc> slots_[2];
};

std::unique_ptr<Band> MakeBand(const Plan& plan, int begin, int end, uchar* target, qsizetype targetLine)
{
    if (plan.wide)
        return std::make_unique<BandOf<Wide>>(plan, begin, end, target, targetLine);
    return std::make_unique<BandOf<Narrow>>(plan, begin, end, target, targetLine);
}

constexpr bool kLittleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// How rows of a source format reach the bands: read as they are, expanded
// through a palette, or converted by Qt into a format read as it is.
struct SourceForm {
    RowLayout layout;
    bool indexed = false;
    QImage::Format convertTo = QImage::Format_Invalid;
    bool alpha = false;
};

SourceForm FormOf(QImage::Format format, bool alpha)
{
    SourceForm form;
    form.alpha = alpha;
    switch (format) {
    case QImage::Format_RGB888:
        form.layout = {3, 3, false};
        return form;
    case QImage::Format_BGR888:
        form.layout = {3, 3, true};
        return form;
    case QImage::Format_RGBX8888:
        form.layout = {4, 3, false};
        return form;
    case QImage::Format_RGBA8888_Premultiplied:
        form.layout = {4, 4, false};
        return form;
    case QImage::Format_RGB32:
        if (kLittleEndian) {
            form.layout = {4, 3, true};
            return form;
        }
        break;
    case QImage::Format_ARGB32_Premultiplied:
        if (kLittleEndian) {
            form.layout = {4, 4, true};
            return form;
        }
        break;
    case QImage::Format_Indexed8:
        form.indexed = true;
        form.layout = {4, alpha ? 4 : 3, false};
        return form;
    default:
        break;
    }
    form.convertTo = alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888;
    form.layout = {4, alpha ? 4 : 3, false};
    return form;
}

// An indexed picture's palette as RGBA bytes (premultiplied), 256 entries as
// Qt's conversions read them: an empty table is a grey ramp, and an index past
// the table's end takes its last entry.
std::vector<std::uint32_t> PaletteOf(const QList<QRgb>& table)
{
    std::vector<std::uint32_t> palette(256);
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = table.isEmpty() ? qRgb(i, i, i) : qPremultiply(table[std::min<int>(i, table.size() - 1)]);
        const uchar bytes[4] = {static_cast<uchar>(qRed(colour)), static_cast<uchar>(qGreen(colour)),
                                static_cast<uchar>(qBlue(colour)), static_cast<uchar>(qAlpha(colour))};
        std::memcpy(&palette[i], bytes, 4);
    }
    return palette;
}

void ExpandIndexed(const uchar* row, qint64 width, const std::vector<std::uint32_t>& palette, std::uint32_t* out)
{
    for (qint64 x = 0; x < width; ++x)
        out[x] = palette[row[x]];
}

// Rows [top, top + count) of `source` in `format`.
QImage ConvertedRows(const QImage& source, qint64 top, int count, QImage::Format format)
{
    QImage rows(source.constScanLine(static_cast<int>(top)), source.width(), count, source.bytesPerLine(),
                source.format());
    if (!source.colorTable().isEmpty())
        rows.setColorTable(source.colorTable());
    return ConvertedFloatRows(rows, format);
}

// Converted a strip of this many pixels at a time: small against any photo,
// long enough that Qt's converters work on long runs.
constexpr qint64 kStripPixels = 64 * 1024;

// Hands the source rows [first, last] to `band`.
void FeedRows(const QImage& source, const SourceForm& form, const std::vector<std::uint32_t>& palette, qint64 first,
              qint64 last, Band& band)
{
    const qint64 width = source.width();
    if (form.convertTo != QImage::Format_Invalid) {
        const qint64 stripRows = std::clamp<qint64>(kStripPixels / width, 1, 1024);
        for (qint64 top = first; top <= last; top += stripRows) {
            const int count = static_cast<int>(std::min(stripRows, last + 1 - top));
            const QImage rows = ConvertedRows(source, top, count, form.convertTo);
            for (int y = 0; y < count; ++y)
                band.push(rows.constScanLine(y));
        }
    } else if (form.indexed) {
        std::vector<std::uint32_t> expanded(width);
        for (qint64 y = first; y <= last; ++y) {
            ExpandIndexed(source.constScanLine(static_cast<int>(y)), width, palette, expanded.data());
            band.push(reinterpret_cast<const uchar*>(expanded.data()));
        }
    } else {
        for (qint64 y = first; y <= last; ++y)
            band.push(source.constScanLine(static_cast<int>(y)));
    }
}

QImage::Format ResultFormat(bool alpha)
{
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// Below this many pixels read and written a stretch runs on the calling
// thread: handing out and collecting bands costs more than it saves.
constexpr qint64 kParallelPixels = 1LL << 20;

int BandCount(QSize source, QSize target)
{
    const qint64 work = qint64(source.width()) * source.height() + qint64(target.width()) * target.height();
    if (work < kParallelPixels)
        return 1;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    return std::min(target.height(), 8 * threads);
}

bool HasAlpha(QImage::Format format, const QList<QRgb>& colorTable)
{
    if (format == QImage::Format_Indexed8)
        return std::any_of(colorTable.begin(), colorTable.end(), [](QRgb colour) { return qAlpha(colour) != 255; });
    return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
}

} // namespace

QImage ResampleImage(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    const SourceForm form = FormOf(source.format(), source.hasAlphaChannel());
    const Plan plan = MakePlan(source.size(), size, form.layout);
    const std::vector<std::uint32_t> palette =
        form.indexed ? PaletteOf(source.colorTable()) : std::vector<std::uint32_t>();
    QImage result(size, ResultFormat(form.alpha));
    if (result.isNull())
        return QImage();
    // Bands write their own rows through one pointer: QImage::scanLine from
    // several threads would race on its detach bookkeeping.
    uchar* const bits = result.bits();
    const qsizetype line = result.bytesPerLine();
    const int bands = BandCount(source.size(), size);
    const auto runBand = [&](int band) {
        const int begin = static_cast<int>(qint64(size.height()) * band / bands);
        const int end = static_cast<int>(qint64(size.height()) * (band + 1) / bands);
        if (begin == end)
            return;
        const std::unique_ptr<Band> stretch = MakeBand(plan, begin, end, bits, line);
        FeedRows(source, form, palette, plan.down.spans[begin].first, plan.down.lastSource(end - 1), *stretch);
    };
    if (bands == 1) {
        runBand(0);
    } else {
        std::vector<int> indices(bands);
        std::iota(indices.begin(), indices.end(), 0);
        QtConcurrent::blockingMap(indices, runBand);
    }
    return result;
}

struct TStretchAlongside::State {
    const uchar* first;
    qsizetype stride;
    int height;
    TRowResampler resampler;
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;        // rows the decoder has completed
    bool waiting = false; // the stretching thread waits for rows
    bool dropped = false;
    std::thread thread;

    State(const uchar* rows, qsizetype rowStride, QSize size, QImage::Format format, const QList<QRgb>& colorTable,
          QSize target)
        : first(rows), stride(rowStride), height(size.height()), resampler(size, format, colorTable, target)
    {}

    void run()
    {
        int done = 0;
        while (done < height) {
            int available;
            {
                std::unique_lock lock(mutex);
                waiting = true;
                changed.wait(lock, [&] { return dropped || ready > done; });
                waiting = false;
                if (dropped)
                    return;
                available = ready;
            }
            for (; done < available; ++done)
                resampler.PushRow(first + qsizetype(done) * stride);
        }
    }

    void publish(int rows, bool always)
    {
        std::lock_guard lock(mutex);
        ready = std::max(ready, std::min(rows, height));
        if (waiting || always)
            changed.notify_one();
    }
};

bool TStretchAlongside::Worthwhile(QSize size)
{
    // Below this a thread of its own costs more than the stretch after the decode.
    constexpr qint64 kSmallest = 1LL << 20;
    return qint64(size.width()) * size.height() >= kSmallest;
}

TStretchAlongside::TStretchAlongside(const uchar* first, qsizetype stride, QSize size, QImage::Format format,
                                     const QList<QRgb>& colorTable, QSize target, bool ownThread)
    : state_(std::make_unique<State>(first, stride, size, format, colorTable, target))
{
    if (state_->resampler.Valid() && ownThread)
        state_->thread = std::thread([state = state_.get()] { state->run(); });
}

TStretchAlongside::~TStretchAlongside()
{
    if (state_->thread.joinable()) {
        {
            std::lock_guard lock(state_->mutex);
            state_->dropped = true;
        }
        state_->changed.notify_one();
        state_->thread.join();
    }
}

void TStretchAlongside::RowsReady(int rows) noexcept
{
    State& state = *state_;
    if (!state.thread.joinable()) {
        // On the decoder's thread: the rows just made are still in its cache.
        if (state.resampler.Valid())
            for (int row = state.resampler.RowsPushed(); row < std::min(rows, state.height); ++row)
                state.resampler.PushRow(state.first + qsizetype(row) * state.stride);
        return;
    }
    // Handed over a few rows at a time: a wake-up for every row would cost
    // more than the rows' stretch.
    if (rows % 16 == 0 || rows >= state.height)
        state.publish(rows, false);
}

QImage TStretchAlongside::Finish()
{
    State& state = *state_;
    if (!state.resampler.Valid())
        return QImage();
    if (state.thread.joinable()) {
        state.publish(state.height, true);
        state.thread.join();
    } else {
        RowsReady(state.height);
    }
    return state.resampler.Result();
}

struct TRowResampler::State {
    SourceForm form;
    Plan plan;
    QImage::Format format;
    QList<QRgb> colorTable;
    qint64 sourceWidth;
    qint64 sourceHeight;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> expanded;
    QImage result;
    std::unique_ptr<Band> band;
    int pushed = 0;
};

TRowResampler::TRowResampler(QSize sourceSize, QImage::Format format, const QList<QRgb>& colorTable, QSize targetSize)
    : state_(std::make_unique<State>())
{
    if (sourceSize.isEmpty() || targetSize.isEmpty() || format == QImage::Format_Invalid)
        return;
    State& state = *state_;
    state.form = FormOf(format, HasAlpha(format, colorTable));
    state.plan = MakePlan(sourceSize, targetSize, state.form.layout);
    state.format = format;
    state.colorTable = colorTable;
    state.sourceWidth = sourceSize.width();
    state.sourceHeight = sourceSize.height();
    if (state.form.indexed) {
        state.palette = PaletteOf(colorTable);
        state.expanded.resize(sourceSize.width());
    }
    state.result = QImage(targetSize, ResultFormat(state.form.alpha));
    if (state.result.isNull())
        return;
    state.result.fill(Qt::transparent);
    state.band = MakeBand(state.plan, 0, targetSize.height(), state.result.bits(), state.result.bytesPerLine());
}

TRowResampler::~TRowResampler() = default;

bool TRowResampler::Valid() const
{
    return state_->band != nullptr;
}

void TRowResampler::PushRow(const uchar* row)
{
    State& state = *state_;
    if (!state.band || state.pushed >= state.sourceHeight)
        return;
    if (state.form.convertTo != QImage::Format_Invalid) {
        QImage view(row, static_cast<int>(state.sourceWidth), 1, state.format);
        if (!state.colorTable.isEmpty())
            view.setColorTable(state.colorTable);
        const QImage converted = ConvertedFloatRows(view, state.form.convertTo);
        state.band->push(converted.constBits());
    } else if (state.form.indexed) {
        ExpandIndexed(row, state.sourceWidth, state.palette, state.expanded.data());
        state.band->push(reinterpret_cast<const uchar*>(state.expanded.data()));
    } else {
        state.band->push(row);
    }
    ++state.pushed;
}

int TRowResampler::RowsPushed() const
{
    return state_->pushed;
}

const QImage& TRowResampler::Result() const
{
    return state_->result;
}
