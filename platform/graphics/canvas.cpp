// SPDX-License-Identifier: MIT
#include "platform/graphics/canvas.h"

#include "platform/graphics/graphic.h"
#include "platform/graphics/resample.h"

#include <QPainter>

TCanvas::TCanvas(CanvasSurface* surface) : surface_(surface) {}

void TCanvas::Refresh()
{
    Pixels.store_ = surface_->PixelView();
}

void TCanvas::FillRect(const TRect& rect)
{
    const PixelStore& store = Pixels.store_;
    if (!store.bits)
        return;
    const QRect area = QRect(rect.Left, rect.Top, rect.Width(), rect.Height()) &
                       QRect(0, 0, store.width, store.height);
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
    if (!graphic || rect.Width() <= 0 || rect.Height() <= 0 || !Pixels.store_.bits)
        return;
    // A decoded picture never changes in place, so its stretch to a size is
    // made once, while it decodes when this draw decodes it; a bitmap's pixels
    // may have been written since.
    const QSize size(rect.Width(), rect.Height());
    const bool changesInPlace = graphic->PixelsChangeInPlace();
    const QImage source = [&] {
        const TStretchAhead ahead(changesInPlace ? QSize() : size);
        return graphic->DecodedImage();
    }();
    if (source.isNull())
        return;
    // An opaque picture of the rectangle's own size is copied as it is: resampling
    // it would give the same pixels, at the cost of a pass.
    const QImage scaled = source.size() == size && !source.hasAlphaChannel() ? source
                          : changesInPlace                                    ? ResampleImage(source, size)
                                                                              : ResampleUnchangedImage(source, size);
    surface_->Paint([&](QPainter& painter) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(rect.Left, rect.Top), scaled);
    });
    Refresh();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    StretchDraw(Rect(x, y, x + graphic->GetWidth(), y + graphic->GetHeight()), graphic);
}
