// SPDX-License-Identifier: MIT
#pragma once
// The drawing surface of a bitmap. `Pixels[x][y]` reads and writes one pixel at
// about the cost of an array access; FillRect, StretchDraw and Draw paint whole
// graphics.

#include "platform/graphics/color.h"
#include "platform/graphics/rect.h"

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <functional>

#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
#error "Pixel storage assumes a little-endian machine (QImage::Format_RGBX8888 read as 0xXXBBGGRR)."
#endif

class QPainter;
class TGraphic;

// One pixel as it lies in memory. A struct rather than a bare 32-bit word: a
// write through it cannot alias an int of another type (a widget's size), so
// loop bounds read from a pane need not be read again after every write.
struct PixelWord {
    std::uint32_t value;
};

// Where a bitmap's pixels are: 32 bits each, bytes R, G, B, 0xFF, so that a pixel
// read as a little-endian word is 0xFFBBGGRR and its TColor is the low 24 bits.
struct PixelStore {
    PixelWord* bits = nullptr;
    qsizetype wordsPerLine = 0;
    int width = 0;
    int height = 0;

    // Written so that in a loop over x the compiler can split the range at the
    // bitmap's width and test nothing inside it: the row's test is folded,
    // without a branch, into the number of columns it leaves. The sizes are
    // ints like the loop counters, which the loop split needs.
    bool Contains(int x, int y) const
    {
        const int columns = width & -static_cast<int>(static_cast<unsigned>(y) < static_cast<unsigned>(height));
        return x >= 0 && x < columns;
    }
    PixelWord& At(int x, int y) const { return bits[y * wordsPerLine + x]; }
};

// What a canvas draws on: the sole owner of the pixels (a bitmap). The canvas
// keeps a view of them for Pixels and asks for it again after every painter
// use, since painting may move the pixels to new memory.
class CanvasSurface {
public:
    // Where the pixels are now; empty when there are none.
    virtual PixelStore PixelView() = 0;
    // Runs `paint` with a painter on the pixels, ended before this returns.
    virtual void Paint(const std::function<void(QPainter&)>& paint) = 0;

protected:
    ~CanvasSurface() = default;
};

struct TBrush {
    TColor Color = clWhite;
};

class TCanvas {
public:
    // One pixel. Outside the bitmap a read gives 0 and a write does nothing.
    class PixelRef {
    public:
        PixelRef(const PixelStore* store, int x, int y) : store_(store), x_(x), y_(y) {}
        // The store is read whole before the test, so that the compiler can take
        // its reads out of a loop.
        operator TColor() const
        {
            const PixelStore store = *store_;
            return store.Contains(x_, y_) ? (store.At(x_, y_).value & 0x00FFFFFFu) : 0u;
        }
        PixelRef& operator=(TColor color)
        {
            const PixelStore store = *store_;
            if (store.Contains(x_, y_))
                store.At(x_, y_).value = color | 0xFF000000u;
            return *this;
        }
        PixelRef& operator=(const PixelRef& other) { return *this = static_cast<TColor>(other); }

    private:
        const PixelStore* store_;
        int x_;
        int y_;
    };

    class PixelColumn {
    public:
        PixelColumn(const PixelStore* store, int x) : store_(store), x_(x) {}
        PixelRef operator[](int y) const { return PixelRef(store_, x_, y); }

    private:
        const PixelStore* store_;
        int x_;
    };

    // Indexed by column, then row: Pixels[x][y]. Holds the bitmap's store itself,
    // one indirection fewer on every pixel.
    class PixelGrid {
    public:
        PixelColumn operator[](int x) const { return PixelColumn(&store_, x); }

    private:
        friend class TCanvas;
        PixelStore store_;
    };

    explicit TCanvas(CanvasSurface* surface);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    PixelGrid Pixels;
    TBrush* const Brush = &brush_;

    // Paints the rectangle with the brush colour.
    void FillRect(const TRect& rect);

    // Draws the graphic scaled to fill the rectangle, each axis on its own; an
    // exact copy where the sizes agree. Transparent pixels of the graphic leave
    // what is under them, partly transparent ones blend over it. No graphic, or
    // an empty one, draws nothing. Raises when the graphic cannot be decoded.
    void StretchDraw(const TRect& rect, TGraphic* graphic);

    // Draws the graphic at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, TGraphic* graphic);

    // Takes a fresh view of the surface's pixels; the surface calls it whenever
    // it replaces them.
    void Refresh();

private:
    TBrush brush_;
    CanvasSurface* surface_;
};
