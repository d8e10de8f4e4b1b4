// SPDX-License-Identifier: MIT
#include "platform/graphics/canvas.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/resample.h"

#include <QPainter>

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}

void TCanvas::FillRect(const TRect& rect)
{
    if (bitmap_->image_.isNull())
        return;
    const QRect area = QRect(rect.Left, rect.Top, rect.Width(), rect.Height()) & bitmap_->image_.rect();
    const std::uint32_t word = Brush->Color | 0xFF000000u;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::uint32_t* row = Pixels.store_.at(area.left(), y);
        std::fill(row, row + area.width(), word);
    }
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    // An empty graphic is still asked for its pixels: an empty JPEG file fails
    // only when it is first drawn.
    if (!graphic || rect.Width() <= 0 || rect.Height() <= 0 || bitmap_->image_.isNull())
        return;
    // A decoded picture never changes in place, so its stretch to a size is
    // made once, while it decodes when this draw decodes it; a bitmap's pixels
    // may have been written since.
    const QSize size(rect.Width(), rect.Height());
    const bool bitmap = dynamic_cast<TBitmap*>(graphic) != nullptr;
    const QImage& source = [&]() -> const QImage& {
        const TStretchAhead ahead(bitmap ? QSize() : size);
        return graphic->DecodedImage();
    }();
    if (source.isNull())
        return;
    const QImage scaled = bitmap ? ResampleImage(source, size) : ResampleUnchangedImage(source, size);
    QPainter painter(&bitmap_->image_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(rect.Left, rect.Top), scaled);
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    StretchDraw(Rect(x, y, x + graphic->GetWidth(), y + graphic->GetHeight()), graphic);
}
