// SPDX-License-Identifier: MIT
// The scaling of the histogram bars, linear and log-scale, as tables of counts:
// no pane is painted.
#include "analysis/histogram_bars.h"

#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Each case feeds a sparse table of counts to the scaling function and lists the bars it expects,
// so a case needs only the levels that matter. The parameterised test fills a full 256-level table
// from it, compares the listed bars, then sweeps every level for rules that hold whatever the
// numbers. The log-scale half below repeats the pattern with its own case type, wider counts and
// one more rule.
struct BarCase {
    const char* name;
    // The level indexes a 256-entry table directly, so it must stay within 0 to 255.
    std::vector<std::pair<int, std::uint32_t>> counts; // level, count; every other level 0
    // Caps the bars; it does not set their scale, as the cases with low panes show.
    int height;
    std::vector<std::pair<int, std::uint32_t>> bars; // level, expected bar height
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BarCase;
// without it a failure would dump the struct's bytes.
void PrintTo(const BarCase& test, std::ostream* out)
{
    *out << test.name;
}

class HistogramBars : public testing::TestWithParam<BarCase> {};

TEST_P(HistogramBars, HeightsFollowTheDivisorAndTheCap)
{
    const BarCase& test = GetParam();
    // The braces zero the table, which is what makes unlisted levels empty.
    HistogramCounts counts{};
    for (auto [level, count] : test.counts)
        counts[level] = count;
    const std::array<std::uint32_t, 256> heights = BarHeights(counts, test.height);
    for (auto [level, bar] : test.bars)
        EXPECT_EQ(heights[level], bar) << "level " << level;
    // The listed bars cover a few levels only; this sweep catches a stray or overlong bar at any
    // other.
    for (int level = 0; level < 256; ++level) {
        // A negative height is raised to 0 before the cast, since as an unsigned number it would
        // become a huge limit that no bar could exceed.
        EXPECT_LE(heights[level], static_cast<std::uint32_t>(std::max(test.height, 0))) << "level " << level;
        // There is no converse check: a counted level may rightly have no bar here, as 155 over a
        // divisor of 156 gives 0.
        if (counts[level] == 0) {
            EXPECT_EQ(heights[level], 0u) << "an empty level has no bar: level " << level;
        }
    }
}

// The expected bars follow from divisor = largest / 256 and bar = count / divisor, both rounded
// down, then the cap: 40,026 / 256 = 156, so 156 gives 1. With divisor 0 the bar is count * 256 /
// largest: 100 * 256 / 209 = 122. That scale stays 256 in a pane of 64, where 50 * 256 / 255 = 50
// is kept and the largest is cut to 64.
INSTANTIATE_TEST_SUITE_P(
    Table, HistogramBars,
    testing::Values(
        // 40,337 pixels at one level: divisor 157, 40,337 / 157 = 256.
        BarCase{"one flat colour", {{200, 40337}}, 256, {{200, 256}, {199, 0}}},
        BarCase{"one flat colour in a lower pane is capped", {{200, 40337}}, 100, {{200, 100}}},
        BarCase{"a count equal to the divisor, and one below",
                {{0, 40026}, {7, 156}, {9, 155}},
                256,
                {{0, 256}, {7, 1}, {9, 0}}},
        // Largest 131,071: divisor 511, the largest bar 256, the next 130,000 / 511 = 254.
        BarCase{"the most frequent level reaches the top",
                {{5, 131071}, {6, 130000}, {7, 511}},
                256,
                {{5, 256}, {6, 254}, {7, 1}}},
        BarCase{"largest 511: divisor 1, a count of 300 fills its column",
                {{0, 511}, {1, 300}, {2, 1}},
                256,
                {{0, 256}, {1, 256}, {2, 1}}},
        BarCase{
            "largest 512: divisor 2", {{0, 512}, {1, 300}, {2, 2}, {3, 1}}, 256, {{0, 256}, {1, 150}, {2, 1}, {3, 0}}},
        BarCase{"largest 256: divisor 1", {{0, 256}, {1, 255}}, 256, {{0, 256}, {1, 255}}},
        // Divisor 0: the bars are scaled to the largest count instead.
        BarCase{"largest 255: divisor 0, bars scaled to the largest",
                {{0, 255}, {1, 128}, {2, 1}},
                256,
                {{0, 256}, {1, 128}, {2, 1}}},
        BarCase{"largest 209 (a horizontal ramp): divisor 0",
                {{10, 209}, {11, 100}, {12, 1}},
                256,
                {{10, 256}, {11, 122}, {12, 1}}},
        BarCase{"largest 1: divisor 0, every counted level full", {{0, 1}, {255, 1}}, 256, {{0, 256}, {255, 256}}},
        BarCase{"divisor 0 in a lower pane is capped", {{0, 255}, {1, 50}}, 64, {{0, 64}, {1, 50}}},
        BarCase{"no pixels at all: no bars", {}, 256, {{0, 0}, {255, 0}}},
        BarCase{"a pane of no height: no bars", {{3, 40337}}, 0, {{3, 0}}},
        BarCase{
            "the largest count a 32-bit table holds", {{0, 0xFFFFFFFFu}, {1, 0xFFFFFFu}}, 256, {{0, 256}, {1, 1}}}));

// The statistics panel's log-scale plots: log(1 + count) / log(1 + largest) of
// the height, rounded, and never less than 1 pixel for a counted level.
struct LogBarCase {
    const char* name;
    // 64 bits wide, as the cases go up to 2^64 - 1, where 1 + count no longer fits the type.
    std::vector<std::pair<int, std::uint64_t>> counts; // level, count; every other level 0
    int height;
    std::vector<std::pair<int, int>> bars; // level, expected bar height
};

void PrintTo(const LogBarCase& test, std::ostream* out)
{
    *out << test.name;
}

class LogScaleBars : public testing::TestWithParam<LogBarCase> {};

TEST_P(LogScaleBars, HeightsFollowTheLogarithmOfTheCounts)
{
    const LogBarCase& test = GetParam();
    LevelCountTable counts{};
    for (auto [level, count] : test.counts)
        counts[level] = count;
    const std::array<int, 256> heights = LogScaleBarHeights(counts, test.height);
    for (auto [level, bar] : test.bars)
        EXPECT_EQ(heights[level], bar) << "level " << level;
    // Unlike the linear bars, these have a lower bound too, so each level is checked from both
    // sides.
    for (int level = 0; level < 256; ++level) {
        EXPECT_LE(heights[level], std::max(test.height, 0)) << "level " << level;
        if (counts[level] == 0) {
            // log(1 + 0) is 0, and the raise to 1 pixel must not reach empty levels.
            EXPECT_EQ(heights[level], 0) << "an empty level has no bar: level " << level;
        } else if (test.height > 0) {
            // Asked only of a plot with some height, because in one of 0 or less the cap wins over
            // the 1-pixel minimum.
            EXPECT_GE(heights[level], 1) << "a counted level shows: level " << level;
        }
    }
}

// The case of 3 and 2 beside 1,000 tells rounding from truncation: 36 * log(3) / log(1001) is
// about 5.7 and must give 6, while log(4) gives about 7.2 and so 7.
INSTANTIATE_TEST_SUITE_P(
    Table, LogScaleBars,
    testing::Values(
        // log(10,000) is twice log(100) and four times log(10).
        LogBarCase{"powers of ten",
                   {{0, 1}, {1, 9}, {100, 99}, {255, 9999}},
                   56,
                   {{255, 56}, {100, 28}, {1, 14}, {0, 4}, {2, 0}}},
        LogBarCase{"a level of one pixel beside 2^40 still shows", {{7, 1}, {8, 1ULL << 40}}, 56, {{7, 1}, {8, 56}}},
        LogBarCase{"the largest count a 64-bit table holds",
                   {{0, 1}, {1, std::numeric_limits<std::uint64_t>::max()}},
                   36,
                   {{0, 1}, {1, 36}}},
        // log(2) / log(2^64) of 20 rounds to 0: the bar is raised to 1 pixel.
        LogBarCase{"a level of one pixel beside 2^64 - 1 in a low plot still shows",
                   {{9, 1}, {10, std::numeric_limits<std::uint64_t>::max()}},
                   20,
                   {{9, 1}, {10, 20}}},
        LogBarCase{"one pixel in all: it fills its column", {{42, 1}}, 36, {{42, 36}, {41, 0}}},
        LogBarCase{"counts 3 and 2 beside 1,000: log(4) and log(3) of log(1001), times 36",
                   {{0, 3}, {1, 1000}, {2, 2}},
                   36,
                   {{0, 7}, {1, 36}, {2, 6}}},
        LogBarCase{"no pixels at all: no bars", {}, 36, {{0, 0}, {255, 0}}},
        LogBarCase{"a plot of no height: no bars", {{3, 1000}, {4, 1}}, 0, {{3, 0}, {4, 0}}},
        LogBarCase{"a plot of negative height: no bars", {{3, 1000}}, -5, {{3, 0}}}));

} // namespace
