// SPDX-License-Identifier: MIT
#include "platform/controls/image.h"

#include "platform/controls/readout_tip.h"
#include "platform/graphics/bitmap.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QAbstractEventDispatcher>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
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
    picture_->SetCanvasNote([this] { return holdsSpare_ && canvasHandedOut_; });
    keepCanvasReady();
    static bool connected = false;
    if (!connected) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &repaintPanesDrawnOn);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &repaintPanesDrawnOn);
            connected = true;
        }
    }
    livePanes().push_back(this);
    AccessibleImage::Register();
}

TImage::~TImage()
{
    std::erase(livePanes(), this);
    picture_->OnChange = nullptr;
    picture_->SetCanvasNote(nullptr);
}

void TImage::repaintPanesDrawnOn()
{
    for (TImage* pane : livePanes()) {
        if (!pane->canvasHandedOut_)
            continue;
        if (pane->holdsSpare_) {
            // Its spare is its picture for good, an ordinary bitmap from now on.
            pane->picture_->RevealSpare();
            pane->holdsSpare_ = false;
        }
        pane->canvasHandedOut_ = false;
        pane->update();
    }
}

void TImage::SetStretch(bool stretch)
{
    if (stretch_ == stretch)
        return;
    stretch_ = stretch;
    scheduleRepaint();
}

void TImage::SetWidth(int width)
{
    TControl::SetWidth(width);
    keepCanvasReady();
}

void TImage::SetHeight(int height)
{
    TControl::SetHeight(height);
    keepCanvasReady();
}

void TImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keepCanvasReady();
}

void TImage::Loaded()
{
    TControl::Loaded();
    keepCanvasReady();
}

void TImage::keepCanvasReady()
{
    if (FormBeingRead() && !picture_->GetGraphic()) {
        // Made once the pane has its final size (Loaded), not for each size it
        // passes through while its description is read: a white bitmap each.
        canvas_ = noPixels_.GetCanvas();
        return;
    }
    if (TCanvas* spare = picture_->KeepSpare(width(), height())) {
        canvas_ = spare;
        keepSpareUnnoted();
        return;
    }
    dropSpareNote();
    if (TBitmap* bitmap = picture_->BitmapOrNull())
        canvas_ = bitmap->GetCanvas();
    else
        canvas_ = noPixels_.GetCanvas();
}

void TImage::keepSpareUnnoted()
{
    if (holdsSpare_)
        return;
    // A hand-out noted before is of the canvas the pane had, not of the spare.
    if (canvasHandedOut_) {
        canvasHandedOut_ = false;
        update();
    }
    holdsSpare_ = true;
}

void TImage::dropSpareNote()
{
    if (!holdsSpare_)
        return;
    // A spare handed out stays the picture, though the note of it is cleared.
    if (canvasHandedOut_) {
        picture_->RevealSpare();
        canvasHandedOut_ = false;
        update();
    }
    holdsSpare_ = false;
}

void TImage::scheduleRepaint()
{
    update();
}

void TImage::pictureChanged()
{
    // A note of the spare the picture held must not reveal the next one.
    dropSpareNote();
    keepCanvasReady();
    shown_ = QImage();
    shownFrom_ = 0;
    scheduleRepaint();
}

void TImage::paintEvent(QPaintEvent*)
{
    paintPicture();
    if (hasFocus()) {
        QPainter painter(this);
        paintKeyboardCursor(painter);
    }
}

void TImage::paintPicture()
{
    try {
        TGraphic* graphic = picture_->GetGraphic();
        if (!graphic || graphic->Empty())
            return;
        const QImage frame = graphic->DecodedImageOrNull();
        if (frame.isNull())
            return;
        QPainter painter(this);
        // Scaling by the device pixel ratio repeats pixels rather than blending them.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QSize target = stretch_ ? size() : frame.size();
        if (frame.size() == target) {
            painter.drawImage(QPoint(0, 0), frame);
            return;
        }
        if (shownFrom_ != frame.cacheKey() || shownSize_ != target || shown_.isNull()) {
            // A decoded picture's stretch is the one every other draw of it at
            // this size gets (Load's, export's); a bitmap's is made anew.
            shown_ = graphic->StretchedImage(target);
            shownFrom_ = frame.cacheKey();
            shownSize_ = target;
        }
        painter.drawImage(QPoint(0, 0), shown_);
    } catch (...) {
        // An empty pane is all a picture that cannot be drawn shows.
    }
}

void TImage::paintKeyboardCursor(QPainter& painter) const
{
    // Drawn over the picture, never into it: a dotted frame says the pane has
    // the focus, and a black and a white square around the cursor's pixel show
    // on any picture.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRect(cursor_ - QPoint(3, 3), QSize(6, 6)));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(QRect(cursor_ - QPoint(2, 2), QSize(4, 4)));
}

void TImage::SetTabOrder(int tabOrder)
{
    setFocusPolicy(tabOrder >= 0 ? Qt::StrongFocus : Qt::NoFocus);
    TControl::SetTabOrder(tabOrder);
}

void TImage::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopyPicture();
        event->accept();
        return;
    }
    const int step = event->modifiers() & Qt::ShiftModifier ? kShiftedArrowStep : 1;
    QPoint moved = cursor_;
    switch (event->key()) {
    case Qt::Key_Left:
        moved.rx() -= step;
        break;
    case Qt::Key_Right:
        moved.rx() += step;
        break;
    case Qt::Key_Up:
        moved.ry() -= step;
        break;
    case Qt::Key_Down:
        moved.ry() += step;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    cursor_ =
        QPoint(std::clamp(moved.x(), 0, std::max(0, width() - 1)), std::clamp(moved.y(), 0, std::max(0, height() - 1)));
    update();
    showCursorReadout();
    AccessibleImage::ReadoutChanged(this);
}

bool TImage::CopyPicture()
{
    TGraphic* graphic = picture_->GetGraphic();
    const QImage image = graphic && !graphic->Empty() ? graphic->DecodedImageOrNull() : QImage();
    if (image.isNull())
        return false;
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

String TImage::CurrentReadout() const
{
    if (!hasFocus() || !readout_)
        return {};
    return readout_->TextAt(const_cast<TImage&>(*this), cursor_.x(), cursor_.y());
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    // A click that gives the pane the focus puts the cursor where it points.
    if (focusPolicy() & Qt::ClickFocus) {
        const QPoint at = event->position().toPoint();
        if (rect().contains(at)) {
            cursor_ = at;
            update();
            AccessibleImage::ReadoutChanged(this);
        }
    }
    QWidget::mousePressEvent(event);
}

void TImage::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
    // Tooltips close on every focus change, this one included: show it after.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus())
                showCursorReadout();
        },
        Qt::QueuedConnection);
}

void TImage::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
    QToolTip::hideText();
}

void TImage::showCursorReadout()
{
    ShowTipBeside(this, mapToGlobal(cursor_), TooltipAt(cursor_));
}

void TImage::SetReadout(std::shared_ptr<const TPaneReadout> readout)
{
    readout_ = std::move(readout);
    // Moves are only needed to keep a shown readout up with the pointer.
    setMouseTracking(readout_ != nullptr);
}

String TImage::TooltipAt(QPoint position)
{
    QStringList lines;
    if (GetShowHint() && !GetHint().isEmpty())
        lines << GetHint();
    if (readout_ && rect().contains(position)) {
        const String text = readout_->TextAt(*this, position.x(), position.y());
        if (!text.isEmpty())
            lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

bool TImage::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && readout_) {
        auto* help = static_cast<QHelpEvent*>(event);
        ShowTipBeside(this, help->globalPos(), TooltipAt(help->pos()));
        return true;
    }
    return QWidget::event(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    // Once the tooltip is up it follows the pointer, as a readout should; before,
    // Qt's hover delay decides when it first shows.
    if (readout_ && QToolTip::isVisible()) {
        const QPoint at = event->position().toPoint();
        ShowTipBeside(this, event->globalPosition().toPoint(), TooltipAt(at));
    }
    QWidget::mouseMoveEvent(event);
}

void TImage::leaveEvent(QEvent* event)
{
    if (readout_)
        QToolTip::hideText();
    QWidget::leaveEvent(event);
}
