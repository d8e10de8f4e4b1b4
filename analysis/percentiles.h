// SPDX-License-Identifier: MIT
#pragma once
// The percentiles Prism gives of every channel, from its counted levels alone:
// for each share p, the lowest level at which the cumulative count reaches
// p % of the pixels (the inverted distribution, exact at the edges). Any
// number of levels: 256 for the 8-bit figures, 65536 or maxval + 1 for a
// picture's own depth.

#include <array>
#include <cstdint>
#include <span>

// In per cent, in the order they are written: "0.1", "1", ..., "99.9".
inline constexpr std::array<const char*, 9> kPercentileNames = {"0.1", "1", "5", "25", "50", "75", "95", "99", "99.9"};

using PercentileLevels = std::array<int, kPercentileNames.size()>;

// No pixels give every percentile at level 0.
PercentileLevels PercentilesOf(std::span<const std::uint64_t> counts);
