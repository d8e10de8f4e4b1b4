// SPDX-License-Identifier: MIT
#pragma once
// Windows. A form class (TForm1) derives from TForm and reads its form
// description in its constructor (form_class.h), which makes everything else.

#include "platform/controls/control.h"

#include <QMargins>
#include <QWidget>
#include <memory>

class QDragEnterEvent;
class QScrollArea;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

class TForm : public QWidget, public TControl {
public:
    explicit TForm(TComponent* Owner);
    // Frees the controls first, while the window they stand on is whole.
    ~TForm() override;

    // The outer (frame) geometry: Left and Top place the frame where the desktop
    // allows it, Width and Height include the frame.
    int GetLeft() const override;
    void SetLeft(int left) override;
    int GetTop() const override;
    void SetTop(int top) override;
    int GetWidth() const override;
    void SetWidth(int width) override;
    int GetHeight() const override;
    void SetHeight(int height) override;

    // The area inside the frame, where the controls stand. It scrolls when the
    // window is smaller than the controls' extent, so that every control stays
    // reachable.
    QWidget* ClientWidget() const override { return client_; }

    // Before the window is first shown: keeps its frame within the available
    // area of its screen. Position and size stay as set where they fit; where
    // they do not, the window is moved and shrunk into the area, and its client
    // area scrolls. A window manager's frame counts as soon as the window
    // learns its extents, which is after the window is shown; the fit is made
    // again then, and whenever the extents change while the window is neither
    // maximised nor full-screen. The application does this for its main window.
    void KeepWithinScreen();

    // The size of the area inside the frame, where the controls stand.
    int GetClientWidth() const { return width(); }
    void SetClientWidth(int width) { resize(width, height()); }
    Property<TForm, int, &TForm::GetClientWidth, &TForm::SetClientWidth> ClientWidth{this};
    int GetClientHeight() const { return height(); }
    void SetClientHeight(int height) { resize(width(), height); }
    Property<TForm, int, &TForm::GetClientHeight, &TForm::SetClientHeight> ClientHeight{this};

    // The window title.
    String GetCaption() const override { return windowTitle(); }
    void SetCaption(const String& caption) override { setWindowTitle(caption); }

    // The background of the client area.
    TColor GetColor() const { return color_; }
    void SetColor(TColor color);
    Property<TForm, TColor, &TForm::GetColor, &TForm::SetColor> Color{this};

    // The font of the form and of every control that stands on it.
    TFont* GetFont() const { return font_.get(); }
    Property<TForm, TFont*, &TForm::GetFont> Font{this};

    // Kept as the description gives them; Qt lays out in device-independent
    // pixels already, so they change nothing.
    int GetPixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }
    Property<TForm, int, &TForm::GetPixelsPerInch, &TForm::SetPixelsPerInch> PixelsPerInch{this};
    int GetTextHeight() const { return textHeight_; }
    void SetTextHeight(int value) { textHeight_ = value; }
    Property<TForm, int, &TForm::GetTextHeight, &TForm::SetTextHeight> TextHeight{this};
    bool GetOldCreateOrder() const { return oldCreateOrder_; }
    void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }
    Property<TForm, bool, &TForm::GetOldCreateOrder, &TForm::SetOldCreateOrder> OldCreateOrder{this};

    void Loaded() override;

    // Called, with the form as sender, when a picture file is dropped on the
    // window; DroppedFileName holds its path meanwhile. While it is set the window
    // takes drops whose first item is a local file with a registered picture
    // extension (of several files, the first is the one dropped) and refuses
    // everything else at the drop cursor. It runs once the drop has ended, so the
    // program the file came from is not kept waiting; an exception it raises is
    // reported as one from a click is (DeliverEvent).
    TNotifyEvent GetOnDropFile() const { return onDropFile_; }
    void SetOnDropFile(TNotifyEvent handler);
    Property<TForm, TNotifyEvent, &TForm::GetOnDropFile, &TForm::SetOnDropFile> OnDropFile{this};
    String GetDroppedFileName() const { return droppedFileName_; }
    Property<TForm, String, &TForm::GetDroppedFileName> DroppedFileName{this};

    // The file a drop of these data would load: the first item when it is a local
    // file with a registered picture extension, else empty. Its name is taken
    // from the URL's bytes (FileNameFromUrl), so that a name that is not UTF-8
    // still names its file.
    static String DroppablePictureFile(const QMimeData* data);

    // Called with the form as sender once the window has closed (the close was
    // not refused). The application ends its message loop here for its main window.
    TNotifyEvent OnClosed;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyFont();
    void fitOuterSize();
    void fitIntoScreen();
    void fitOnceFramed();
    void updateClientExtent();

    TColor color_ = clBtnFace;
    std::unique_ptr<TFont> font_;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    bool oldCreateOrder_ = false;
    QSize outerSize_; // the frame size asked for, applied again once the frame is known
    bool keepWithinScreen_ = false;
    QMargins fittedFrame_; // the frame's extents when the window was last fitted to them
    QScrollArea* scroller_;
    QWidget* client_; // the scroller's widget
    TNotifyEvent onDropFile_;
    String droppedFileName_;
};
