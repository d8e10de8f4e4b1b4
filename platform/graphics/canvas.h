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

// Every bitmap keeps memory of its own for at least kPixelRoom columns and rows
// of pixels, whatever its own size: narrow rows are padded and short bitmaps
// get rows beyond their last. A pixel inside that extent can be written without
// a test, since outside the bitmap it lands in memory that no read shows, and
// read with a mask instead of a branch. So inside it Pixels test nothing that a
// loop cannot do without, however many bitmaps the loop reads and writes, and
// the compiler vectorises the loop; only pixels beyond it are tested one by
// one. The room is a constant that every bitmap keeps from its making (it
// raises when it cannot have the memory), not a state shared between bitmaps:
// no bitmap's making or end changes what another's pixels may do, on any
// thread. A bitmap of at least kPixelRoom columns and rows needs no more than
// its pixels; a narrow or flat one pays at most kPixelRoom columns or rows.
constexpr int kPixelRoom = 256;

// The room as the pixel loops read it: kPixelRoom columns and rows, a constant
// defined out of their sight (bitmap.cpp). Folded into a loop, the number would
// turn the row's fold below into a test of its own, which keeps the compiler
// from splitting the loop over x at the room; read as a value it is split.
struct PixelRoomExtent {
    int columns;
    int rows;
};
extern const PixelRoomExtent kPixelRoomExtent;

// Where a bitmap's pixels are: 32 bits each, bytes R, G, B, 0xFF, so that a pixel
// read as a little-endian word is 0xFFBBGGRR and its TColor is the low 24 bits.
// An empty bitmap's store has no rows of its own: every row is one shared row of
// room (wordsPerLine 0).
struct PixelStore {
    PixelWord* bits = nullptr;
    qsizetype wordsPerLine = 0;
    int width = 0;
    int height = 0;

    // The columns of row y inside the bitmap: its width, or none. Folded without
    // a branch, so that the compiler can split a loop over x at it and test
    // nothing inside. The sizes are ints like the loop counters, which the split
    // needs.
    [[gnu::always_inline]] int Columns(int y) const
    {
        return width & -static_cast<int>(static_cast<unsigned>(y) < static_cast<unsigned>(height));
    }
    [[gnu::always_inline]] bool Contains(int x, int y) const { return x >= 0 && x < Columns(y); }
    [[gnu::always_inline]] PixelWord& At(int x, int y) const { return bits[y * wordsPerLine + x]; }

    // The columns of row y that every store has room for, or none; folded
    // without a branch, so that the compiler can split a loop over x at it.
    [[gnu::always_inline]] static int RoomyColumns(int y)
    {
        return kPixelRoomExtent.columns &
               -static_cast<int>(static_cast<unsigned>(y) < static_cast<unsigned>(kPixelRoomExtent.rows));
    }
    [[gnu::always_inline]] static bool InRoom(int x, int y) { return x >= 0 && x < RoomyColumns(y); }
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
        [[gnu::always_inline]] PixelRef(const PixelStore* store, int x, int y) : store_(store), x_(x), y_(y) {}
        // The store is read whole before the test, so that the compiler can take
        // its reads out of a loop. In the room every bitmap has, a pixel outside
        // the bitmap is read from padding and masked to 0: (x - columns) >> 31 is
        // all ones for x < columns, else 0, and no branch.
        [[gnu::always_inline]] operator TColor() const
        {
            const PixelStore store = *store_;
            const int columns = store.Columns(y_);
            if (PixelStore::InRoom(x_, y_))
                return store.At(x_, y_).value & (0x00FFFFFFu & -static_cast<TColor>(x_ < columns));
            return x_ >= 0 && x_ < columns ? (store.At(x_, y_).value & 0x00FFFFFFu) : 0u;
        }
        [[gnu::always_inline]] PixelRef& operator=(TColor color)
        {
            // In the room only the store's rows are read, so that the code a
            // loop repeats for each bitmap it writes stays short.
            if (PixelStore::InRoom(x_, y_)) {
                store_->At(x_, y_).value = color | 0xFF000000u;
                return *this;
            }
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
        [[gnu::always_inline]] PixelColumn(const PixelStore* store, int x) : store_(store), x_(x) {}
        [[gnu::always_inline]] PixelRef operator[](int y) const { return PixelRef(store_, x_, y); }

    private:
        const PixelStore* store_;
        int x_;
    };

    // Indexed by column, then row: Pixels[x][y]. Holds the bitmap's store itself,
    // one indirection fewer on every pixel.
    class PixelGrid {
    public:
        [[gnu::always_inline]] PixelColumn operator[](int x) const { return PixelColumn(&store_, x); }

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
    // Copies pixels stored as a bitmap stores them in at (left, top), or opaque
    // 0xFFRRGGBB words (Format_RGB32) with `swapRedAndBlue`.
    void CopyRows(const PixelStore& from, int left, int top, bool swapRedAndBlue = false);

    TBrush brush_;
    CanvasSurface* surface_;
};
