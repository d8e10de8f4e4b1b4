#include "platform/image.h"

#include "platform/resample.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent), TControl(this), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = [this] { pictureChanged(); };
}

TImage::~TImage()
{
    picture_->OnChange = nullptr;
}

void TImage::SetStretch(bool stretch)
{
    if (stretch_ == stretch)
        return;
    stretch_ = stretch;
    scheduleRepaint();
}

TCanvas* TImage::canvasOfNewBitmap()
{
    if (picture_->GetGraphic())
        throw EInvalidOperation(QStringLiteral("Can only modify an image if it contains a bitmap."));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(width(), height());
    TBitmap* made = bitmap.get();
    picture_->SetGraphic(std::move(bitmap));
    scheduleRepaint();
    return made->GetCanvas();
}

void TImage::scheduleRepaint()
{
    repaintPending_ = true;
    update();
}

void TImage::pictureChanged()
{
    shown_ = QImage();
    shownFrom_ = nullptr;
    scheduleRepaint();
}

void TImage::paintEvent(QPaintEvent*)
{
    repaintPending_ = false;
    try {
        TGraphic* graphic = picture_->GetGraphic();
        if (!graphic || graphic->Empty())
            return;
        const QImage& frame = graphic->DecodedImageOrNull();
        if (frame.isNull())
            return;
        QPainter painter(this);
        const QSize target = stretch_ ? size() : frame.size();
        if (frame.size() == target) {
            painter.drawImage(QPoint(0, 0), frame);
            return;
        }
        if (shownFrom_ != &frame || shownSize_ != target || shown_.isNull()) {
            shown_ = ResampleImage(frame, target);
            shownFrom_ = &frame;
            shownSize_ = target;
        }
        painter.drawImage(QPoint(0, 0), shown_);
    } catch (...) {
        // An empty pane is all a picture that cannot be drawn shows.
    }
}
