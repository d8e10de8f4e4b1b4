// SPDX-License-Identifier: MIT
#pragma once
// The three channels of a TColor and what each command does with them.

#include "platform/graphics/color.h"

#include <array>

struct Channel {
    const char* name;
    TColor mask; // keeps this channel's level in place: v & mask
    int shift;   // the level is (v >> shift) & 0xFF
    TColor barColour;
};

inline constexpr std::array<Channel, 3> kChannels = {{
    {"red", 0x0000FF, 0, 0x0000FF},
    {"green", 0x00FF00, 8, 0x00FF00},
    {"blue", 0xFF0000, 16, 0xFF0000},
}};

// The negative maps each level l to 255 - l.
constexpr TColor NegativeOf(TColor v)
{
    return 0xFFFFFF - v;
}
