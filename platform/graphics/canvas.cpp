// SPDX-License-Identifier: MIT
#include "platform/graphics/canvas.h"

#include "platform/graphics/graphic.h"

#include <QPainter>
#include <cstring>

TCanvas::TCanvas(CanvasSurface* surface) : surface_(surface) {}

void TCanvas::Refresh()
{
    Pixels.store_ = surface_->PixelView();
}

void TCanvas::FillRect(const TRect& rect)
{
    const PixelStore& store = Pixels.store_;
    if (store.width <= 0 || store.height <= 0)
        return;
    const QRect area = QRect(rect.Left, rect.Top, rect.Width(), rect.Height()) & QRect(0, 0, store.width, store.height);
    const PixelWord word{Brush->Color | 0xFF000000u};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        PixelWord* row = &store.At(area.left(), y);
        std::fill(row, row + area.width(), word);
    }
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    // An empty graphic is still asked for its pixels: an empty JPEG file fails
    // only when it is first drawn.
    if (!graphic || rect.Width() <= 0 || rect.Height() <= 0 || Pixels.store_.width <= 0)
        return;
    // The graphic's own stretch: kept by a decoded picture, made anew by a
    // bitmap, which at its own size gives a view of its pixels, copied here;
    // one drawn onto itself is copied first, so that the draw reads none of
    // what it writes.
    QImage scaled = graphic->StretchedImage(QSize(rect.Width(), rect.Height()));
    if (scaled.isNull())
        return;
    if (scaled.constBits() == reinterpret_cast<const uchar*>(Pixels.store_.bits))
        scaled = scaled.copy();
    if (scaled.format() == QImage::Format_RGBX8888 || scaled.format() == QImage::Format_RGB32) {
        // Opaque: drawn over the bitmap it is copied in, row by row, clipped to
        // the bitmap; 0xFFRRGGBB words with red and blue swapped into the
        // bitmap's order, as a painter would convert them (and without the
        // threads a painter may hand the conversion to).
        PixelStore from;
        from.bits = const_cast<PixelWord*>(reinterpret_cast<const PixelWord*>(scaled.constBits()));
        from.wordsPerLine = scaled.bytesPerLine() / 4;
        from.width = scaled.width();
        from.height = scaled.height();
        CopyRows(from, rect.Left, rect.Top, scaled.format() == QImage::Format_RGB32);
        return;
    }
    surface_->Paint([&](QPainter& painter) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(rect.Left, rect.Top), scaled);
    });
    Refresh();
}

void TCanvas::CopyRows(const PixelStore& from, int left, int top, bool swapRedAndBlue)
{
    const PixelStore& store = Pixels.store_;
    const QRect area = QRect(left, top, from.width, from.height) & QRect(0, 0, store.width, store.height);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        PixelWord* to = &store.At(area.left(), y);
        const PixelWord* row = &from.At(area.left() - left, y - top);
        if (!swapRedAndBlue) {
            std::memcpy(to, row, static_cast<std::size_t>(area.width()) * sizeof(PixelWord));
            continue;
        }
        for (int x = 0; x < area.width(); ++x) {
            const std::uint32_t p = row[x].value;
            to[x].value = 0xFF000000u | (p & 0xFF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        }
    }
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    StretchDraw(Rect(x, y, x + graphic->GetWidth(), y + graphic->GetHeight()), graphic);
}
