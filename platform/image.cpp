/*
 * Shows a picture in a widget, at its own size or stretched over the pane. Repaints are requested
 * through update(), so they wait for the event loop: a changed picture gets there by OnChange and
 * pictureChanged, a canvas handed out by a flag that repaintPanesDrawnOn checks. paintEvent then
 * fetches the decoded frame and keeps the resampled copy for later paints.
 */
#include "platform/image.h"

#include "platform/resample.h"

#include <QAbstractEventDispatcher>
#include <QPainter>
#include <algorithm>
#include <vector>

namespace {

// Every pane alive, so that those drawn on can be repainted once when a command
// has finished and the event loop runs again.
std::vector<TImage*>& livePanes()
{
    static std::vector<TImage*> panes;
    return panes;
}

} // namespace

TImage::TImage(QWidget* parent) : QWidget(parent), TControl(this), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = [this] { pictureChanged(); };
    static bool connected = false;
    if (!connected) {
        // With no dispatcher yet, connected stays false and the next pane tries again; once made,
        // these connections serve all panes.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &repaintPanesDrawnOn);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &repaintPanesDrawnOn);
            connected = true;
        }
    }
    livePanes().push_back(this);
}

TImage::~TImage()
{
    std::erase(livePanes(), this);
    // picture_ outlives this body, so its callback is cut before it could reach a half-destroyed
    // pane.
    picture_->OnChange = nullptr;
}

void TImage::repaintPanesDrawnOn()
{
    for (TImage* pane : livePanes()) {
        if (pane->canvasHandedOut_) {
            pane->canvasHandedOut_ = false;
            pane->update();
        }
    }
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
    // This must fire OnChange before returning: pictureChanged is what points canvas_ at the new
    // bitmap.
    picture_->SetGraphic(std::move(bitmap));
    canvasHandedOut_ = true;
    return canvas_;
}

void TImage::scheduleRepaint()
{
    update();
}

void TImage::pictureChanged()
{
    TBitmap* bitmap = picture_->BitmapOrNull();
    canvas_ = bitmap ? bitmap->GetCanvas() : nullptr;
    // The old copy must go, since a new frame could lie at the old one's address.
    shown_ = QImage();
    shownFrom_ = nullptr;
    scheduleRepaint();
}

void TImage::paintEvent(QPaintEvent*)
{
    try {
        TGraphic* graphic = picture_->GetGraphic();
        if (!graphic || graphic->Empty())
            return;
        const QImage& frame = graphic->DecodedImageOrNull();
        if (frame.isNull())
            return;
        QPainter painter(this);
        // Stretching ignores proportions: a 400 x 300 frame in a 200 x 200 pane is drawn 200 x
        // 200.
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
