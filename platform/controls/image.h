// SPDX-License-Identifier: MIT
#pragma once
// A pane: a widget that holds one picture and shows it stretched to its size.

#include "platform/controls/accessible_image.h"
#include "platform/controls/control.h"
#include "platform/controls/pane_readout.h"
#include "platform/graphics/picture.h"

#include <QWidget>
#include <memory>

// How far Shift with an arrow key moves what the arrow keys move one at a time:
// a pane's marked pixel, a small histogram's level.
constexpr int kShiftedArrowStep = 10;

class TImage : public QWidget, public TControl, public AccessibleImage {
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    TPicture* GetPicture() const { return picture_.get(); }
    Property<TImage, TPicture*, &TImage::GetPicture> Picture{this};

    // The canvas of the pane's bitmap. A pane holding no graphic first gets a
    // white bitmap of exactly its Width x Height. The pane repaints once the
    // event loop next runs, however often the canvas was asked for. A pane
    // holding a graphic other than a bitmap gives a canvas on no pixels: reads
    // give 0, writes and drawing do nothing.
    // Inline and free of calls. The white bitmap is made beforehand, whenever
    // the pane holds nothing and changes size, and here only the hand-out is
    // noted, in the pane. The commands ask for a canvas once, before their pixel
    // loops, not on every pixel: a note is a store, and the compiler keeps a
    // store in a loop that writes pixels wherever it cannot prove that no pixel
    // write reaches it; it proves that only of a variable private to one source
    // file, which an inline function used by many files must not name.
    [[gnu::always_inline]] TCanvas* GetCanvas()
    {
        canvasHandedOut_ = true;
        return canvas_;
    }
    Property<TImage, TCanvas*, &TImage::GetCanvas> Canvas{this};

    // Width and Height (and Left, Top) are the control's, in pixels. A pane reads
    // its size inline, not through the control's virtual getters: the commands
    // test it on every pass of their pixel loops.
    [[gnu::always_inline]] int PaneWidth() const { return width(); }
    Property<TImage, int, &TImage::PaneWidth, &TControl::SetWidth> Width{this};
    [[gnu::always_inline]] int PaneHeight() const { return height(); }
    Property<TImage, int, &TImage::PaneHeight, &TControl::SetHeight> Height{this};
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void Loaded() override;

    // Show the picture stretched to the pane; off, at its own size from the top-left.
    bool GetStretch() const { return stretch_; }
    void SetStretch(bool stretch);
    Property<TImage, bool, &TImage::GetStretch, &TImage::SetStretch> Stretch{this};

    // What the pane tells about the point under the pointer, in a tooltip below
    // the hint; the tooltip follows the pointer beside the pane, level with it,
    // and covers nothing of the pane. None: the hint alone.
    std::shared_ptr<const TPaneReadout> GetReadout() const { return readout_; }
    void SetReadout(std::shared_ptr<const TPaneReadout> readout);
    Property<TImage, std::shared_ptr<const TPaneReadout>, &TImage::GetReadout, &TImage::SetReadout> Readout{this};

    // The tooltip at a point of the pane: the hint (when ShowHint is on), then the
    // readout for the pane pixel under the point. Empty when there is neither.
    String TooltipAt(QPoint position);

    // A pane with a place in the Tab round (TabOrder 0 or more) takes the focus,
    // so that its readout is reachable without a pointer: while it has the focus
    // a cursor marks one pane pixel, the arrow keys move it (by 10 with Shift),
    // a click puts it where it points, and the tooltip shows there what it shows
    // under the pointer. Ctrl+C then puts the pane's picture, at its own size,
    // on the clipboard.
    void SetTabOrder(int tabOrder) override;
    QPoint KeyboardCursor() const { return cursor_; }

    // The readout at the keyboard cursor while the pane has the focus, which
    // assistive technology hears with the pane's description.
    String CurrentReadout() const override;
    // Puts the picture the pane holds on the clipboard; false when it holds none.
    bool CopyPicture();

protected:
    // Never raises: a picture that cannot be drawn shows as an empty pane. A
    // pane-sized picture is drawn pixel for pixel, and any other one scaled to the
    // pane's size first, so that at a device pixel ratio above 1 each pane pixel
    // becomes a sharp block of device pixels, never a blur.
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void keepCanvasReady();
    void keepSpareUnnoted();
    void dropSpareNote();
    void scheduleRepaint();
    void pictureChanged();
    void paintPicture();
    void showCursorReadout();
    void paintKeyboardCursor(QPainter& painter) const;
    static void repaintPanesDrawnOn();

    std::unique_ptr<TPicture> picture_;
    // The canvas of the picture's bitmap or kept spare; never null.
    TCanvas* canvas_ = nullptr;
    TBitmap noPixels_; // gives the canvas of a pane holding another graphic
    // Set by the canvas getter, cleared when the pane has scheduled its repaint.
    // While the pane holds a kept spare it is also the picture's note that the
    // spare was handed out.
    bool canvasHandedOut_ = false;
    bool holdsSpare_ = false; // canvas_ is a kept spare's
    bool stretch_ = false;

    // The last scaled copy of a picture that is not pane-sized, so repaints do
    // not scale a large photo again.
    QImage shown_;
    qint64 shownFrom_ = 0; // the cache key of the picture it was scaled from
    QSize shownSize_;

    std::shared_ptr<const TPaneReadout> readout_;
    QPoint cursor_{0, 0}; // the keyboard cursor's pane pixel
};
