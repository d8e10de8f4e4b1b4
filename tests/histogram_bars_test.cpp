// SPDX-License-Identifier: MIT
// The scaling of the histogram bars, as a table of counts: no pane is painted.
#include "analysis/histogram_bars.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

struct BarCase {
    const char* name;
    std::vector<std::pair<int, std::uint32_t>> counts; // level, count; every other level 0
    int height;
    std::vector<std::pair<int, std::uint32_t>> bars; // level, expected bar height
};

void PrintTo(const BarCase& test, std::ostream* out)
{
    *out << test.name;
}

class HistogramBars : public testing::TestWithParam<BarCase> {};

TEST_P(HistogramBars, HeightsFollowTheDivisorAndTheCap)
{
    const BarCase& test = GetParam();
    LevelCounts counts{};
    for (auto [level, count] : test.counts)
        counts[level] = count;
    const std::array<std::uint32_t, 256> heights = BarHeights(counts, test.height);
    for (auto [level, bar] : test.bars)
        EXPECT_EQ(heights[level], bar) << "level " << level;
    for (int level = 0; level < 256; ++level) {
        EXPECT_LE(heights[level], static_cast<std::uint32_t>(std::max(test.height, 0))) << "level " << level;
        if (counts[level] == 0) {
            EXPECT_EQ(heights[level], 0u) << "an empty level has no bar: level " << level;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistogramBars,
    testing::Values(
        // 40,337 pixels at one level: divisor 157, 40,337 / 157 = 256.
        BarCase{"one flat colour", {{200, 40337}}, 256, {{200, 256}, {199, 0}}},
        BarCase{"one flat colour in a lower pane is capped", {{200, 40337}}, 100, {{200, 100}}},
        BarCase{"a count equal to the divisor, and one below", {{0, 40026}, {7, 156}, {9, 155}}, 256,
                {{0, 256}, {7, 1}, {9, 0}}},
        // Largest 131,071: divisor 511, the largest bar 256, the next 130,000 / 511 = 254.
        BarCase{"the most frequent level reaches the top", {{5, 131071}, {6, 130000}, {7, 511}}, 256,
                {{5, 256}, {6, 254}, {7, 1}}},
        BarCase{"largest 511: divisor 1, a count of 300 fills its column", {{0, 511}, {1, 300}, {2, 1}}, 256,
                {{0, 256}, {1, 256}, {2, 1}}},
        BarCase{"largest 512: divisor 2", {{0, 512}, {1, 300}, {2, 2}, {3, 1}}, 256,
                {{0, 256}, {1, 150}, {2, 1}, {3, 0}}},
        BarCase{"largest 256: divisor 1", {{0, 256}, {1, 255}}, 256, {{0, 256}, {1, 255}}},
        // Divisor 0: the bars are scaled to the largest count instead.
        BarCase{"largest 255: divisor 0, bars scaled to the largest", {{0, 255}, {1, 128}, {2, 1}}, 256,
                {{0, 256}, {1, 128}, {2, 1}}},
        BarCase{"largest 209 (a horizontal ramp): divisor 0", {{10, 209}, {11, 100}, {12, 1}}, 256,
                {{10, 256}, {11, 122}, {12, 1}}},
        BarCase{"largest 1: divisor 0, every counted level full", {{0, 1}, {255, 1}}, 256, {{0, 256}, {255, 256}}},
        BarCase{"divisor 0 in a lower pane is capped", {{0, 255}, {1, 50}}, 64, {{0, 64}, {1, 50}}},
        BarCase{"no pixels at all: no bars", {}, 256, {{0, 0}, {255, 0}}},
        BarCase{"a pane of no height: no bars", {{3, 40337}}, 0, {{3, 0}}},
        BarCase{"the largest count a 32-bit table holds", {{0, 0xFFFFFFFFu}, {1, 0xFFFFFFu}}, 256,
                {{0, 256}, {1, 1}}}));

} // namespace
