// SPDX-License-Identifier: MIT
#pragma once
// Rectangles with exclusive right and bottom edges, as `Rect(0, 0, Width, Height)`
// names a whole pane.

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
};

constexpr TRect Rect(int left, int top, int right, int bottom)
{
    return TRect{left, top, right, bottom};
}
