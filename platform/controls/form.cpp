// SPDX-License-Identifier: MIT
#include "platform/controls/form.h"

#include "platform/controls/busy_cursor.h"
#include "platform/controls/event_delivery.h"
#include "platform/controls/screen_fit.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

TForm::TForm(TComponent* Owner)
    : QWidget(nullptr), TControl(this), font_(std::make_unique<TFont>()), scroller_(new QScrollArea(this)),
      client_(new QWidget)
{
    // The client area fills the window; it shows scroll bars only while the
    // window is smaller than the controls need. Both let the form's own
    // background show through, and take no focus themselves.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller_);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setWidgetResizable(true);
    scroller_->viewport()->setAutoFillBackground(false);
    client_->setObjectName(QStringLiteral("clientArea"));
    client_->setAutoFillBackground(false);
    scroller_->setWidget(client_);

    if (Owner)
        Owner->InsertComponent(this);
    font_->OnChange = [this] { applyFont(); };
    applyFont();
    SetColor(color_);
}

TForm::~TForm()
{
    font_->OnChange = nullptr;
    DestroyComponents();
}

int TForm::GetLeft() const
{
    return frameGeometry().x();
}

void TForm::SetLeft(int left)
{
    move(left, frameGeometry().y());
}

int TForm::GetTop() const
{
    return frameGeometry().y();
}

void TForm::SetTop(int top)
{
    move(frameGeometry().x(), top);
}

int TForm::GetWidth() const
{
    return frameGeometry().width();
}

void TForm::SetWidth(int width)
{
    outerSize_ = QSize(width, frameGeometry().height());
    fitOuterSize();
}

int TForm::GetHeight() const
{
    return frameGeometry().height();
}

void TForm::SetHeight(int height)
{
    outerSize_ = QSize(frameGeometry().width(), height);
    fitOuterSize();
}

void TForm::fitOuterSize()
{
    // Before the window is shown there is no frame, and the client area takes the
    // whole size; once the desktop has framed it, the frame is taken off again.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(outerSize_ - frame);
}

void TForm::SetColor(TColor color)
{
    color_ = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorToQColor(color));
    setPalette(palette);
    setAutoFillBackground(true);
}

void TForm::applyFont()
{
    setFont(font_->ToQFont());
    QPalette palette = this->palette();
    const QColor text = ColorToQColor(font_->Color);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    setPalette(palette);
}

void TForm::Loaded()
{
    TControl::Loaded();
    ArrangeTabOrder();
    updateClientExtent();
}

void TForm::updateClientExtent()
{
    // Scrolling reaches as far as the controls do, from the client origin.
    const QRect extent = client_->childrenRect();
    client_->setMinimumSize(QSize(std::max(0, extent.right() + 1), std::max(0, extent.bottom() + 1)));
}

void TForm::KeepWithinScreen()
{
    keepWithinScreen_ = true;
    fitIntoScreen();
}

void TForm::fitIntoScreen()
{
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect wanted(frameGeometry().topLeft(), outerSize_.isValid() ? outerSize_ : frameGeometry().size());
    const QRect fitted = FitWindowFrame(wanted, screen->availableGeometry());
    if (fitted == wanted)
        return;
    move(fitted.topLeft());
    outerSize_ = fitted.size();
    fitOuterSize();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateClientExtent();
    // Once the desktop has framed the window, the frame counts too.
    if (keepWithinScreen_)
        fitIntoScreen();
    if (outerSize_.isValid() && frameGeometry().size() != outerSize_)
        fitOuterSize();
    fitOnceFramed();
}

void TForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitOnceFramed();
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitOnceFramed();
}

void TForm::fitOnceFramed()
{
    // A window manager frames the window after it is mapped, and tells the
    // frame's extents later still: until then the fit took the client area for
    // the whole window, and the frame would push its bottom or right edge off
    // the screen.
    QWindow* window = windowHandle();
    if (!keepWithinScreen_ || !window || !isVisible() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QMargins frame = window->frameMargins();
    if (frame == fittedFrame_)
        return;
    fittedFrame_ = frame;
    fitIntoScreen();
    if (outerSize_.isValid() && frameGeometry().size() != outerSize_)
        fitOuterSize();
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && OnClosed)
        DeliverEvent(this, [this] { OnClosed(this); });
}

void TForm::SetOnDropFile(TNotifyEvent handler)
{
    onDropFile_ = std::move(handler);
    setAcceptDrops(static_cast<bool>(onDropFile_));
}

String TForm::DroppablePictureFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl& first = data->urls().constFirst();
    if (!first.isLocalFile())
        return {};
    const String path = FileNameFromUrl(first);
    if (!PictureFormats::Instance().Find(QFileInfo(path).suffix()))
        return {};
    return path;
}

void TForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (onDropFile_ && !DroppablePictureFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm::dragMoveEvent(QDragMoveEvent* event)
{
    // The whole window is one drop target: the answer is the same everywhere.
    if (onDropFile_ && !DroppablePictureFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm::dropEvent(QDropEvent* event)
{
    const String file = onDropFile_ ? DroppablePictureFile(event->mimeData()) : String();
    if (file.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drag source waits until this returns: a large photo or a message box
    // inside it would hold the file manager too, so the handler runs afterwards.
    QMetaObject::invokeMethod(
        this,
        [this, file] {
            DeliverEvent(this, [this, &file] {
                droppedFileName_ = file;
                struct Clear {
                    String& name;
                    ~Clear() { name.clear(); }
                } clear{droppedFileName_};
                BusyCursorWhileRunning busy;
                if (onDropFile_)
                    onDropFile_(this);
            });
        },
        Qt::QueuedConnection);
}
