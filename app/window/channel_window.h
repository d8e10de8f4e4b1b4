// SPDX-License-Identifier: MIT
#pragma once
// The channel inspector: a second window beside the main one, showing the
// loaded picture at its own size in colour or as any channel of any colour
// space, with clipped pixels marked, the values under the pointer, a region's
// figures beside the whole picture's, the channel's histogram, and exports.
// It follows the main window's source pane (a new Load shows the new picture)
// and never changes a pane.

#include "analysis/channel_figures.h"
#include "analysis/channel_view.h"
#include "analysis/picture_statistics.h"
#include "platform/controls/image.h"

#include <QAbstractScrollArea>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class InspectorHistogram;

// The zoomable view: fit, 1:1, 1/64 to 32x about a point; dragging pans,
// Shift+dragging (or dragging with region selection on) draws a region; the
// arrow keys pan, Ctrl+arrows move the marker a pixel.
class InspectorView : public QAbstractScrollArea {
public:
    explicit InspectorView(QWidget* parent = nullptr);

    // The picture is shown turned as its EXIF orientation says (1 to 8); the
    // pixels, the marker and the region are told and taken in stored
    // coordinates all the same.
    void SetPicture(std::shared_ptr<ViewPyramid> pyramid, int orientation = 1);
    int Orientation() const { return geometry_.orientation; }
    // The picture's size as shown, turned.
    QSize ShownSize() const;
    void SetStyle(const ViewStyle& style);
    const ViewStyle& Style() const { return style_; }

    static constexpr double kMostZoom = 32;
    double Zoom() const { return geometry_.zoom; }
    const ViewGeometry& Geometry() const { return geometry_; }
    bool Fitting() const { return fitting_; }
    void Fit();
    // Zooms to `zoom` keeping the picture point under the view point `anchor`.
    void ZoomAbout(double zoom, QPointF anchor);
    void ZoomBy(double factor) { ZoomAbout(geometry_.zoom * factor, QPointF(viewport()->rect().center())); }

    // In stored coordinates.
    std::optional<QRect> Region() const { return region_; }
    void SetRegion(std::optional<QRect> region);
    // The region as the view draws it, in the turned picture's coordinates.
    std::optional<QRect> ShownRegion() const;
    bool selectingRegion = false; // a plain drag draws a region

    // A stored pixel.
    std::optional<QPoint> Marker() const { return marker_; }
    void SetMarker(QPoint pixel);

    std::function<void(QPoint pixel)> OnPixel;         // under the pointer or the marker, stored
    std::function<void(const QRect& region)> OnRegion; // a region drawn, stored
    std::function<void()> OnZoom;

    // The frame as the view draws it now, for tests.
    QImage Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void clampOrigin();
    void updateScrollBars();
    QPoint pixelAt(QPointF viewPoint) const; // of the picture as shown

    std::shared_ptr<ViewPyramid> pyramid_;
    ViewGeometry geometry_;
    ViewStyle style_;
    bool fitting_ = true;
    bool updatingBars_ = false;
    std::optional<QRect> region_;
    std::optional<QPoint> marker_;
    std::optional<QPoint> dragStart_; // view point
    QPointF dragOrigin_;
    bool dragDraws_ = false;
    QImage frame_;
};

class ChannelWindow : public QWidget {
public:
    // Follows the source pane; `onClose` is told when the window goes.
    explicit ChannelWindow(TImage* sourcePane, QWidget* parent = nullptr);
    ~ChannelWindow() override;

    // Shows the colour picture (no channel) or one channel of a space.
    void ShowColour();
    void ShowChannel(ColourSpace space, std::size_t channel);

    // Looks at the source pane again: a new picture is shown from scratch.
    void Refresh();

    InspectorView* View() const { return view_; }
    InspectorHistogram* Histogram() const { return histogram_; }
    void SetRegion(const QRect& region);
    void SetAveraging(int size);
    // Which values the figures of red, green and blue are of, of those the
    // picture offers (FigureValuesOffered): the stored ones at first, as the
    // statistics panel. Alpha and the derived channels keep the stored samples.
    void SetValues(FigureValues values);
    FigureValues Values() const { return values_; }
    // What the figures shown are of: the values chosen, or as shown where the
    // region cannot give them; none for alpha and the derived channels.
    std::optional<FigureValues> ValuesUsed() const { return usedValues_; }
    const ChannelRegionFigures* WholeFigures() const { return whole_ ? &*whole_ : nullptr; }
    const ChannelRegionFigures* RegionFigures() const { return region_ ? &*region_ : nullptr; }

    // What the readouts say, as text: the pixel values, the figures of the
    // region beside the whole picture's (tab-separated, with its header), the
    // clipping counts, the histogram's range.
    QString PixelText() const;
    QString FiguresText() const;
    QString ClippingText() const;
    QString RangeText() const;
    bool CopyPixel();
    bool CopyFigures();

    // Whether figures are being counted on a worker thread (the readouts say
    // "Measuring…" meanwhile); `OnFigures` is told each time new ones are shown.
    bool Measuring() const { return measuring_; }
    std::function<void()> OnFigures;

    // Writes the channel shown at full size (or its region) as PNG, turned as
    // the view shows it, and the histogram as PNG or SVG (by the name's
    // extension); raise Exception on failure.
    void ExportChannel(const QString& fileName);
    void ExportHistogram(const QString& fileName);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose();
    void computeFigures();
    void countFigures(std::optional<QRect> region, bool whole);
    void measureFigures(std::optional<QRect> region, bool whole);
    void stopMeasuring();
    void showFigures();
    void showValues();
    void showPixel(QPoint pixel);
    void showRegion();

    TImage* source_;
    const void* shownGraphic_ = nullptr;
    QString fileName_;
    QImage picture_;
    std::shared_ptr<ViewPyramid> pyramid_;
    int orientation_ = 1; // EXIF, applied to the view and the exports
    std::optional<QPoint> pixel_;
    int averaging_ = 1;
    std::optional<ChannelRegionFigures> whole_;
    std::optional<ChannelRegionFigures> region_;
    std::optional<QRect> chosenRegion_; // whose figures region_ holds, or will once measured
    unsigned measurement_ = 0;          // counts requests: only the newest one's figures are shown
    bool measuring_ = false;
    std::shared_ptr<std::atomic<bool>> stopMeasuring_;
    // The figures the statistics panel shows, of the whole picture and of the
    // region last counted.
    std::optional<PictureStatistics> statistics_;
    std::optional<PictureStatistics> regionStatistics_;
    FigureValues values_ = FigureValues::Stored;
    std::optional<FigureValues> usedValues_;

    InspectorView* view_;
    QComboBox* space_;
    QComboBox* channel_;
    QCheckBox* tinted_;
    QCheckBox* markLow_;
    QCheckBox* markHigh_;
    QLabel* clipping_;
    QLabel* zoom_;
    QLabel* orientationLabel_;
    QComboBox* averagingChoice_;
    QLabel* pixelLabel_;
    std::array<QSpinBox*, 4> regionBoxes_{};
    QComboBox* valuesChoice_;
    QLabel* valuesNote_;
    QLabel* figuresLabel_;
    InspectorHistogram* histogram_;
    QCheckBox* logarithmic_;
    QLabel* rangeLabel_;
};

// The chosen channel's histogram: its counts (of the region when one is
// chosen, else of the whole picture) drawn in 256 bars, linear or
// logarithmic, with the percentiles marked; dragging picks a range of levels.
class InspectorHistogram : public QWidget {
public:
    explicit InspectorHistogram(QWidget* parent = nullptr);

    void SetFigures(const ChannelRegionFigures* figures);
    void SetLogarithmic(bool logarithmic);
    // The range in the figures' own levels; none until one is dragged.
    std::optional<std::pair<int, int>> Range() const { return range_; }
    void SetRange(int first, int last);
    std::function<void()> OnRange;

    // Draws the histogram with axes, ticks and labels on any paint device.
    void Draw(QPainter& painter, QRect area) const;

    QSize sizeHint() const override { return {320, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int levelAt(int x) const;
    QRect plotArea(QRect area) const;

    const ChannelRegionFigures* figures_ = nullptr;
    bool logarithmic_ = false;
    std::optional<std::pair<int, int>> range_;
    int anchor_ = 0;
};

// Opens (or raises) the one inspector of the source pane, showing the colour
// picture or the channel given.
ChannelWindow* OpenInspector(TImage* sourcePane, std::optional<std::pair<ColourSpace, std::size_t>> channel = {});
