/*
 * Keeps a top-level window's position, outer size, colours and font in step with its properties.
 * Positions and sizes are those of the frame, so a size that is set is remembered in outerSize_
 * and fitted again when the window is shown. Font changes arrive through OnChange and rewrite the
 * palette's text colours, while SetColor rewrites its background.
 */
#include "platform/form.h"

#include "platform/application.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPalette>

TForm::TForm(TComponent* Owner) : QWidget(nullptr), TControl(this), font_(std::make_unique<TFont>())
{
    if (Owner)
        Owner->InsertComponent(this);
    font_->OnChange = [this] { applyFont(); };
    applyFont();
    SetColor(color_);
}

TForm::~TForm()
{
    // The callback captures this form, so it is cut before teardown, and no font change made while
    // the components are destroyed can run applyFont.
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
    // With 400 x 300 asked for and a frame taking 8 x 30, the client area becomes 392 x 270.
    resize(outerSize_ - frame);
}

void TForm::SetColor(TColor color)
{
    color_ = color;
    // Starts from the current palette, so the text colours set by applyFont survive.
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
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (outerSize_.isValid() && frameGeometry().size() != outerSize_)
        fitOuterSize();
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Closing the main window ends the application, whatever else is open.
    if (event->isAccepted() && Application->MainForm == this)
        QCoreApplication::quit();
}
