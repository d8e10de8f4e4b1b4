// SPDX-License-Identifier: MIT
#include "app/window/channel_window.h"

#include "analysis/picture_orientation.h"
#include "analysis/picture_statistics.h"
#include "platform/controls/busy_cursor.h"
#include "platform/controls/event_delivery.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/picture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

// ---------------------------------------------------------------- the view

InspectorView::InspectorView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Keyboard focus is needed for the arrow, plus and minus keys that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the pixel readout would
    // not follow a hovering pointer.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before painting, so paintEvent must cover all of it: with a
    // plain fill when there is no picture, else with a frame as large as the viewport.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Picture"));
    setAccessibleDescription(QStringLiteral("The picture at its own size: the wheel or Ctrl+plus and Ctrl+minus zoom, "
                                            "dragging or the arrow keys pan, Shift+drag draws a region, Ctrl+arrows "
                                            "move the marker"));
    setMinimumSize(200, 150);
}

// Drops the region and the marker, since both are positions in the picture before. The orientation
// has to be stored ahead of Fit, which measures the picture as turned. Neither OnPixel nor
// OnRegion is called for the dropped values.
void InspectorView::SetPicture(std::shared_ptr<ViewPyramid> pyramid, int orientation)
{
    pyramid_ = std::move(pyramid);
    geometry_.orientation = orientation;
    region_.reset();
    marker_.reset();
    Fit();
}

void InspectorView::SetStyle(const ViewStyle& style)
{
    style_ = style;
    viewport()->update();
}

// Chooses the largest zoom, up to kMostZoom, at which the whole picture is visible, and centres
// it. A 4000 x 3000 picture in an 800 x 700 view gets min(0.2, 0.233) = 0.2; the origin is then
// (0, -250), which is 50 view pixels of margin above the picture. The flag fitting_ stays set
// until the user zooms or pans, so that resizeEvent fits again.
void InspectorView::Fit()
{
    fitting_ = true;
    // An empty size would be divided by below. The orientation is carried over into the fresh
    // geometry, and OnZoom is not called.
    if (!pyramid_ || pyramid_->Size().isEmpty()) {
        geometry_ = ViewGeometry{1, QPointF(), geometry_.orientation};
        updateScrollBars();
        viewport()->update();
        return;
    }
    const QSize picture = ShownSize();
    const QSizeF view = viewport()->size();
    geometry_.zoom = std::min({view.width() / picture.width(), view.height() / picture.height(), kMostZoom});
    geometry_.origin = QPointF((picture.width() - view.width() / geometry_.zoom) / 2,
                               (picture.height() - view.height() / geometry_.zoom) / 2);
    updateScrollBars();
    viewport()->update();
    if (OnZoom)
        OnZoom();
}

// Changes the zoom while the picture point under the anchor stays where it is on the screen. With
// the origin at x 100, zoom 1 and the anchor at x 200, that point is 300; at zoom 2 the origin
// becomes 300 - 200 / 2 = 200. Near an edge clampOrigin may still shift it.
void InspectorView::ZoomAbout(double zoom, QPointF anchor)
{
    if (!pyramid_)
        return;
    const QSize picture = ShownSize();
    const QSizeF view = viewport()->size();
    const double fit = std::min(view.width() / picture.width(), view.height() / picture.height());
    // The lower limit is the fitting zoom for a picture larger than the view, and 1 for a smaller
    // one: a fit of 0.2 allows 0.2 and up, a fit of 3 allows 1 and up.
    zoom = std::clamp(zoom, std::min(fit, 1.0), kMostZoom);
    // Read with the old zoom, so it has to come before geometry_.zoom is replaced.
    const QPointF fixed = geometry_.PictureAt(anchor);
    geometry_.zoom = zoom;
    geometry_.origin = fixed - anchor / zoom;
    fitting_ = false;
    clampOrigin();
    updateScrollBars();
    viewport()->update();
    if (OnZoom)
        OnZoom();
}

// A picture smaller than the view stays centred; a larger one cannot be
// dragged beyond its edges.
void InspectorView::clampOrigin()
{
    if (!pyramid_)
        return;
    const QSizeF picture = ShownSize();
    const QSizeF shown = QSizeF(viewport()->size()) / geometry_.zoom;
    const auto clamp = [](double origin, double size, double shownSize) {
        // In picture pixels along one axis: a size of 100 where 400 are visible gives -150, an
        // equal margin on both sides; a size of 1000 keeps the origin within 0 to 600.
        return size <= shownSize ? (size - shownSize) / 2 : std::clamp(origin, 0.0, size - shownSize);
    };
    geometry_.origin = QPointF(clamp(geometry_.origin.x(), picture.width(), shown.width()),
                               clamp(geometry_.origin.y(), picture.height(), shown.height()));
}

// Copies the geometry into the scroll bars, which count in view pixels: 1000 picture pixels at
// zoom 0.5 with a page of 200 give a range of 0 to 300. Changing a bar makes Qt call
// scrollContentsBy; updatingBars_ keeps that call from writing the rounded bar value back into the
// origin and from ending the fitting.
void InspectorView::updateScrollBars()
{
    updatingBars_ = true;
    const QSizeF picture = QSizeF(ShownSize()) * geometry_.zoom;
    const QSize view = viewport()->size();
    const auto set = [](QScrollBar* bar, double content, int page, double at) {
        bar->setRange(0, std::max(0, static_cast<int>(std::ceil(content)) - page));
        bar->setPageStep(page);
        bar->setSingleStep(std::max(1, page / 10));
        bar->setValue(static_cast<int>(std::lround(at)));
    };
    set(horizontalScrollBar(), picture.width(), view.width(), geometry_.origin.x() * geometry_.zoom);
    set(verticalScrollBar(), picture.height(), view.height(), geometry_.origin.y() * geometry_.zoom);
    updatingBars_ = false;
}

// The opposite direction of updateScrollBars: a bar moved by the user sets the origin. Along an
// axis where the picture fits, the bar stands at 0 while the centred origin is zero or negative,
// so the origin is kept there.
void InspectorView::scrollContentsBy(int, int)
{
    if (updatingBars_ || !pyramid_)
        return;
    const QSizeF picture = ShownSize();
    const QSizeF shown = QSizeF(viewport()->size()) / geometry_.zoom;
    geometry_.origin = QPointF(
        picture.width() <= shown.width() ? geometry_.origin.x() : horizontalScrollBar()->value() / geometry_.zoom,
        picture.height() <= shown.height() ? geometry_.origin.y() : verticalScrollBar()->value() / geometry_.zoom);
    fitting_ = false;
    viewport()->update();
}

// A view that is still fitted gets a new zoom for its new size; one the user has zoomed or panned
// keeps its zoom and has only its origin and bars brought back within limits.
void InspectorView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (fitting_)
        Fit();
    else {
        clampOrigin();
        updateScrollBars();
    }
}

bool InspectorView::viewportEvent(QEvent* event)
{
    // Pinching zooms as the wheel does.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change relative to the current zoom: 0.1 multiplies it by
            // 1.1, -0.1 by 0.9.
            ZoomAbout(geometry_.zoom * (1 + gesture->value()), gesture->position());
            gesture->accept(); // not passed on to the window
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!pyramid_) {
        painter.fillRect(viewport()->rect(), QColor::fromRgb(style_.background));
        return;
    }
    // Drawn at the screen's own pixels, so that 1:1 is one picture pixel a
    // device pixel.
    const qreal ratio = viewport()->devicePixelRatioF();
    // Only the zoom is scaled, as the origin is in picture pixels. At a ratio of 2 a 400 x 300
    // view is drawn as an 800 x 600 frame with the zoom doubled, and setDevicePixelRatio makes the
    // painter lay it over 400 x 300 again.
    ViewGeometry device = geometry_;
    device.zoom *= ratio;
    frame_ = DrawView(*pyramid_, device, style_, viewport()->size() * ratio);
    frame_.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint(0, 0), frame_);
    const auto toView = [this](QPointF picture) { return (picture - geometry_.origin) * geometry_.zoom; };
    if (const std::optional<QRect> region = ShownRegion()) {
        // QRect's bottom right is the last pixel inside, so one is added to reach the outer edge:
        // a region at x 10 and 5 wide ends with pixel 14, and its outline is drawn at 15.
        const QRectF shown(toView(region->topLeft()), toView(region->bottomRight() + QPoint(1, 1)));
        // A solid white line under a dashed black one stays visible on both dark and light parts
        // of the picture.
        painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        painter.drawRect(shown);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(shown);
    }
    if (marker_) {
        // The marker is kept as a stored position and turned only here. The box is drawn 2 view
        // pixels outside the pixel, which leaves the pixel's own colour uncovered.
        const QRectF pixel(toView(ShownPixelOf(*marker_, pyramid_->Size(), geometry_.orientation)),
                           QSizeF(geometry_.zoom, geometry_.zoom));
        const QPointF centre = pixel.center();
        painter.setPen(QPen(Qt::yellow, 1));
        painter.drawRect(pixel.adjusted(-2, -2, 2, 2));
        painter.drawLine(centre - QPointF(8, 0), centre - QPointF(4, 0));
        painter.drawLine(centre + QPointF(4, 0), centre + QPointF(8, 0));
    }
}

// Gives the pixel of the picture as turned, not as stored, and may lie outside the picture;
// callers check or clamp it. Rounding is downwards because a plain cast would turn -0.5 into 0 and
// count a point left of the picture as its first column.
QPoint InspectorView::pixelAt(QPointF viewPoint) const
{
    const QPointF picture = geometry_.PictureAt(viewPoint);
    return QPoint(static_cast<int>(std::floor(picture.x())), static_cast<int>(std::floor(picture.y())));
}

QSize InspectorView::ShownSize() const
{
    return pyramid_ ? ShownSizeOf(pyramid_->Size(), geometry_.orientation) : QSize();
}

// Takes a region of the picture as stored. It does not call OnRegion, so the window can answer
// OnRegion by setting the region it has cut to the picture, without going round in a loop.
void InspectorView::SetRegion(std::optional<QRect> region)
{
    region_ = region;
    viewport()->update();
}

std::optional<QRect> InspectorView::ShownRegion() const
{
    if (!region_ || !pyramid_)
        return std::nullopt;
    return ShownRectOf(*region_, pyramid_->Size(), geometry_.orientation);
}

// Takes a stored position and clamps it into the picture. OnPixel is told of the result, so that a
// marker moved by keys gives the same readout as the pointer does.
void InspectorView::SetMarker(QPoint pixel)
{
    if (!pyramid_)
        return;
    const QSize size = pyramid_->Size();
    pixel = QPoint(std::clamp(pixel.x(), 0, size.width() - 1), std::clamp(pixel.y(), 0, size.height() - 1));
    marker_ = pixel;
    // Keep the marker in view.
    const QPointF centre = QPointF(ShownPixelOf(pixel, size, geometry_.orientation)) + QPointF(0.5, 0.5);
    const QSizeF shown = QSizeF(viewport()->size()) / geometry_.zoom;
    const QRectF visible(geometry_.origin, shown);
    // A marker already in view leaves the picture where it is. Otherwise it is put in the middle
    // of the view, and clampOrigin then pulls the origin back if that would reach past an edge.
    if (!visible.contains(centre)) {
        geometry_.origin = centre - QPointF(shown.width() / 2, shown.height() / 2);
        fitting_ = false;
        clampOrigin();
        updateScrollBars();
    }
    viewport()->update();
    if (OnPixel)
        OnPixel(pixel);
}

void InspectorView::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 for one notch of a usual wheel, and finer devices send parts of it. As the
    // steps are an exponent, two halves of 60 zoom exactly as far as one notch: 1.25 to the power
    // 0.5, twice.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        ZoomAbout(geometry_.zoom * std::pow(1.25, steps), event->position());
    event->accept();
}

void InspectorView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // The start of the drag and the origin at that moment are kept, and each move is reckoned from
    // them, so rounding does not add up over a long drag.
    dragStart_ = event->position().toPoint();
    dragOrigin_ = geometry_.origin;
    // Decided once, at the press: letting go of Shift during the drag does not turn drawing into
    // panning.
    dragDraws_ = selectingRegion || (event->modifiers() & Qt::ShiftModifier);
}

void InspectorView::mouseMoveEvent(QMouseEvent* event)
{
    // The pointer is over a pixel of the picture as shown; positions and
    // regions are told of the picture as stored.
    const QPoint pixel = pixelAt(event->position());
    const QSize stored = pyramid_ ? pyramid_->Size() : QSize();
    // While a drag goes on the readout stays as it was; a pointer beside the picture reports
    // nothing.
    if (pyramid_ && QRect(QPoint(0, 0), ShownSize()).contains(pixel) && OnPixel && !dragStart_)
        OnPixel(StoredPixelOf(pixel, stored, geometry_.orientation));
    if (!dragStart_)
        return;
    if (dragDraws_) {
        // The corners are put in order for a drag to the left or upwards, and the result is cut to
        // the picture as shown. A drag wholly beside the picture leaves nothing, which clears the
        // region.
        const QRect drawn = QRect(pixelAt(*dragStart_), pixel).normalized() & QRect(QPoint(0, 0), ShownSize());
        SetRegion(drawn.isEmpty() ? std::nullopt
                                  : std::optional<QRect>(StoredRectOf(drawn, stored, geometry_.orientation)));
        return;
    }
    // Pointer movement is in view pixels, so it is divided by the zoom: 50 pixels to the right at
    // zoom 0.5 move the origin 100 picture pixels to the left.
    geometry_.origin = dragOrigin_ - QPointF(event->position() - *dragStart_) / geometry_.zoom;
    fitting_ = false;
    clampOrigin();
    updateScrollBars();
    viewport()->update();
}

// The region is reported when the button is let go, not during the drag, so the figures are
// counted once for each region drawn and not at every move.
void InspectorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragStart_ && dragDraws_ && region_ && OnRegion)
        OnRegion(*region_);
    dragStart_.reset();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void InspectorView::keyPressEvent(QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left:
        step = QPoint(-1, 0);
        break;
    case Qt::Key_Right:
        step = QPoint(1, 0);
        break;
    case Qt::Key_Up:
        step = QPoint(0, -1);
        break;
    case Qt::Key_Down:
        step = QPoint(0, 1);
        break;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so the key counts without Shift too.
    // The factors 1.25 and 0.8 are inverses: zooming in and out once returns to the same zoom,
    // unless a limit was met.
    case Qt::Key_Equal:
        return ZoomBy(1.25);
    case Qt::Key_Minus:
        return ZoomBy(0.8);
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    if (control) {
        // The arrows move the marker across the screen, whichever way the
        // picture is turned.
        if (!pyramid_)
            return;
        const QSize stored = pyramid_->Size();
        const QSize shown = ShownSize();
        // With no marker yet, the first step starts from the pixel in the middle of the view. The
        // step and the clamping are done in the picture as shown, and the position is turned back
        // to a stored one last.
        QPoint from = marker_ ? ShownPixelOf(*marker_, stored, geometry_.orientation)
                              : pixelAt(QPointF(viewport()->rect().center()));
        from += step;
        from = QPoint(std::clamp(from.x(), 0, shown.width() - 1), std::clamp(from.y(), 0, shown.height() - 1));
        SetMarker(StoredPixelOf(from, stored, geometry_.orientation));
        return;
    }
    // A press pans by a tenth of the view's width, also up and down. In a view 800 wide at zoom 2
    // that is 80 view pixels, or 40 picture pixels.
    geometry_.origin += QPointF(step) * (viewport()->width() / 10.0) / geometry_.zoom;
    fitting_ = false;
    clampOrigin();
    updateScrollBars();
    viewport()->update();
}

// ------------------------------------------------------------ the histogram

namespace {

// The units at tick 0 to 4 of the level axis: its ends and quarters, exactly.
double tickUnits(const ChannelRegionFigures& figures, int tick)
{
    // Interpolated between the units of the two end levels, because a quarter need not be a level:
    // with 255 as the top level it would be 63.75.
    return figures.UnitsOf(0) + (figures.UnitsOf(figures.TopLevel()) - figures.UnitsOf(0)) * tick / 4;
}

} // namespace

InspectorHistogram::InspectorHistogram(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(260, 140);
    setAccessibleName(QStringLiteral("Histogram of the channel"));
    setAccessibleDescription(QStringLiteral("Drag, or Shift with the arrow keys, to choose a range of levels"));
}

// The histogram keeps the pointer and does not own the figures, which lie in the window's region_
// or whole_. Whoever empties or replaces those has to call this again before the next painting.
// The range is dropped because levels of one channel mean nothing in another; OnRange is not
// called, so the caller renews the range's text itself.
void InspectorHistogram::SetFigures(const ChannelRegionFigures* figures)
{
    figures_ = figures;
    range_.reset();
    update();
}

void InspectorHistogram::SetLogarithmic(bool logarithmic)
{
    logarithmic_ = logarithmic;
    update();
}

// Accepts the ends in either order and beyond the scale: with a top level of 255, the ends 300 and
// 20 become the range 20 to 255. Drags and keys come through here too, so OnRange hears of them
// all.
void InspectorHistogram::SetRange(int first, int last)
{
    if (!figures_)
        return;
    const int top = figures_->TopLevel();
    range_ = std::pair(std::clamp(std::min(first, last), 0, top), std::clamp(std::max(first, last), 0, top));
    update();
    if (OnRange)
        OnRange();
}

QRect InspectorHistogram::plotArea(QRect area) const
{
    // Room for the count axis's labels on the left and the level axis's below.
    return area.adjusted(48, 8, -8, -30);
}

// Turns a widget position into the nearest level. In a plot 512 pixels wide with a top level of
// 255, a point 128 pixels in is 0.25 of the way, 63.75, and gives level 64. A pointer dragged past
// either side chooses the end level.
int InspectorHistogram::levelAt(int x) const
{
    const QRect plot = plotArea(rect());
    if (!figures_ || plot.width() <= 0)
        return 0;
    const double share = std::clamp((x - plot.left()) / double(plot.width()), 0.0, 1.0);
    return static_cast<int>(std::lround(share * figures_->TopLevel()));
}

// Draws into whatever area it is given, so that ExportHistogram can use it for an image as
// paintEvent does for the widget. It starts by filling the area, which a fresh image relies on.
void InspectorHistogram::Draw(QPainter& painter, QRect area) const
{
    painter.fillRect(area, Qt::white);
    const QRect plot = plotArea(area);
    painter.setPen(Qt::black);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    if (!figures_ || figures_->pixels == 0)
        return;
    // The counts in 256 bars whatever the levels: a 16-bit channel's 65536
    // levels are summed 256 at a time, a 12-bit one's 16.
    const int levels = figures_->TopLevel() + 1;
    std::array<double, 256> bars{};
    double most = 0;
    for (int bar = 0; bar < 256; ++bar) {
        std::uint64_t count = 0;
        for (int l = bar * levels / 256; l < (bar + 1) * levels / 256; ++l)
            count += figures_->counts[static_cast<std::size_t>(l)];
        // One is added before the logarithm so that an empty bar has height 0 and a single pixel
        // is still visible: counts of 0, 1 and 999 give 0, 0.30 and 3.
        bars[static_cast<std::size_t>(bar)] =
            logarithmic_ ? std::log10(1.0 + static_cast<double>(count)) : static_cast<double>(count);
        most = std::max(most, bars[static_cast<std::size_t>(bar)]);
    }
    const double barWidth = plot.width() / 256.0;
    // Painted before the bars, so the chosen range lies behind them. A range of a single level has
    // no width of its own and is drawn at least one pixel wide.
    if (range_) {
        const double left = plot.left() + range_->first / double(levels - 1) * plot.width();
        const double right = plot.left() + range_->second / double(levels - 1) * plot.width();
        painter.fillRect(QRectF(left, plot.top(), std::max(1.0, right - left), plot.height()), QColor(255, 230, 150));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60));
    for (int bar = 0; bar < 256; ++bar) {
        // The tallest bar ends 2 pixels short of the plot's height, to keep off the frame. When
        // all counts are zero the division is skipped.
        const double height = most > 0 ? bars[static_cast<std::size_t>(bar)] / most * (plot.height() - 2) : 0;
        painter.drawRect(QRectF(plot.left() + bar * barWidth, plot.bottom() - height, barWidth, height));
    }
    // The percentiles, as thin lines with their names.
    QFont small = painter.font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
    painter.setFont(small);
    for (std::size_t p = 0; p < kPercentileNames.size(); ++p) {
        const double x = plot.left() + figures_->percentiles[p] / double(levels - 1) * plot.width();
        painter.setPen(QPen(QColor(0, 110, 200), 1, p == 4 ? Qt::SolidLine : Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        // Only three of the lines are named, each a row lower than the one before: p / 3 gives 0,
        // 1 and 2, so the names stand 10, 20 and 30 pixels below the top and do not cover each
        // other where the lines are close together.
        if (p == 1 || p == 4 || p == 7)
            painter.drawText(QPointF(x + 2, plot.top() + 10 + 10 * (p / 3)),
                             QString::fromLatin1(kPercentileNames[p]) + '%');
    }
    // Axes: levels in the channel's units below, counts on the left.
    painter.setPen(Qt::black);
    for (int tick = 0; tick <= 4; ++tick) {
        const double x = plot.left() + tick / 4.0 * plot.width();
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        // Rounded to three decimals, so that an interpolated quarter fits the 60 pixels its label
        // has.
        const QString label = FigureText(std::round(tickUnits(*figures_, tick) * 1000) / 1000);
        painter.drawText(QRectF(x - 30, plot.bottom() + 5, 60, 12), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    const ColourSpaceDescription& space = DescriptionOf(figures_->space);
    painter.drawText(QRectF(plot.left(), plot.bottom() + 16, plot.width(), 12), Qt::AlignHCenter,
                     QString::fromUtf8(space.channels[figures_->channel].title) +
                         (logarithmic_ ? QStringLiteral(" (count, logarithmic)") : QStringLiteral(" (count)")));
    for (int tick = 0; tick <= 2; ++tick) {
        const double y = plot.bottom() - tick / 2.0 * plot.height();
        painter.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        // Undoes the logarithm of the bars, so the axis names real counts: with a tallest bar of
        // 3, the middle tick reads 10^1.5 - 1, about 30.6, and the top one 999.
        const double value = logarithmic_ ? std::pow(10.0, most * tick / 2) - 1 : most * tick / 2;
        painter.drawText(QRectF(area.left(), y - 6, 42, 12), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(value, 'g', 3));
    }
}

void InspectorHistogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter, rect());
    // The focus frame belongs to the widget and is not part of Draw, so an exported histogram does
    // not show it.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// A press chooses the single level under the pointer and makes it the fixed end; mouseMoveEvent
// then stretches the range from it in either direction.
void InspectorHistogram::mousePressEvent(QMouseEvent* event)
{
    anchor_ = levelAt(event->position().toPoint().x());
    SetRange(anchor_, anchor_);
}

void InspectorHistogram::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        SetRange(anchor_, levelAt(event->position().toPoint().x()));
}

void InspectorHistogram::keyPressEvent(QKeyEvent* event)
{
    if (!figures_ || (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right))
        return QWidget::keyPressEvent(event);
    // One press moves by the width of one bar: 256 levels of a 16-bit channel's 65536, 16 of 4096,
    // and one level where there are 256 or fewer.
    const int step = (event->key() == Qt::Key_Left ? -1 : 1) * std::max(1, (figures_->TopLevel() + 1) / 256);
    const auto [first, last] = range_.value_or(std::pair(0, 0));
    // Shift moves the second end alone and so widens or narrows the range; without it both ends
    // move by the same step. With no range chosen yet, both start from level 0.
    if (event->modifiers() & Qt::ShiftModifier)
        SetRange(first, last + step);
    else
        SetRange(first + step, first + step + (last - first));
}

// --------------------------------------------------------------- the window

namespace {

// The one inspector window. It deletes itself when closed, and the QPointer then turns null by
// itself, which is how OpenInspector knows to make a new one.
QPointer<ChannelWindow>& theInspector()
{
    static QPointer<ChannelWindow> inspector;
    return inspector;
}

QString shareText(double share)
{
    // The share is a fraction of 1: 0.0125 becomes 1.250%.
    return QString::number(share * 100, 'f', 3) + QLatin1Char('%');
}

} // namespace

ChannelWindow::ChannelWindow(TImage* sourcePane, QWidget* parent) : QWidget(parent, Qt::Window), source_(sourcePane)
{
    // Closing destroys the window, so anything that holds on to it needs a guarded pointer, as
    // theInspector has.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Prism inspector"));
    setAccessibleName(QStringLiteral("Channel inspector"));
    auto* layout = new QHBoxLayout(this);
    view_ = new InspectorView(this);
    layout->addWidget(view_, 1);

    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    const auto labelled = [](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text);
        label->setBuddy(buddy);
        return label;
    };

    // What is shown.
    auto* shown = new QGroupBox(QStringLiteral("Shown"));
    auto* shownForm = new QFormLayout(shown);
    space_ = new QComboBox;
    // This entry takes index 0, so a colour space stands at its own number plus one. The handlers,
    // Refresh, ShowChannel and choose all reckon with that shift.
    space_->addItem(QStringLiteral("Colour picture"));
    for (const ColourSpaceDescription& space : ColourSpaces())
        space_->addItem(QString::fromUtf8(space.title));
    space_->setAccessibleName(QStringLiteral("Colour space"));
    channel_ = new QComboBox;
    channel_->setAccessibleName(QStringLiteral("Channel"));
    tinted_ = new QCheckBox(QStringLiteral("&Tinted"));
    shownForm->addRow(labelled(QStringLiteral("&Space:"), space_), space_);
    shownForm->addRow(labelled(QStringLiteral("C&hannel:"), channel_), channel_);
    shownForm->addRow(tinted_);
    markLow_ = new QCheckBox(QStringLiteral("Mark &shadows (bottom of range, blue)"));
    markHigh_ = new QCheckBox(QStringLiteral("Mark high&lights (top of range, red)"));
    clipping_ = new QLabel;
    clipping_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    clipping_->setAccessibleName(QStringLiteral("Clipped pixels"));
    shownForm->addRow(markLow_);
    shownForm->addRow(markHigh_);
    shownForm->addRow(clipping_);
    auto* zoomRow = new QHBoxLayout;
    auto* fit = new QPushButton(QStringLiteral("&Fit"));
    auto* one = new QPushButton(QStringLiteral("&1:1"));
    fit->setAccessibleName(QStringLiteral("Fit the picture to the view"));
    one->setAccessibleName(QStringLiteral("Show one picture pixel a screen pixel"));
    zoom_ = new QLabel;
    zoom_->setAccessibleName(QStringLiteral("Zoom"));
    zoomRow->addWidget(fit);
    zoomRow->addWidget(one);
    zoomRow->addWidget(zoom_, 1);
    shownForm->addRow(zoomRow);
    orientationLabel_ = new QLabel;
    orientationLabel_->setWordWrap(true);
    orientationLabel_->setAccessibleName(QStringLiteral("Orientation"));
    orientationLabel_->hide();
    shownForm->addRow(orientationLabel_);
    column->addWidget(shown);

    // The pixel.
    auto* pixel = new QGroupBox(QStringLiteral("Pixel"));
    auto* pixelColumn = new QVBoxLayout(pixel);
    averagingChoice_ = new QComboBox;
    for (const char* size : {"1 pixel", "3 x 3 mean", "5 x 5 mean", "9 x 9 mean"})
        averagingChoice_->addItem(QString::fromLatin1(size));
    averagingChoice_->setAccessibleName(QStringLiteral("Pixels averaged"));
    pixelLabel_ = new QLabel(QStringLiteral("Point at the picture, or move the marker with Ctrl+arrows."));
    pixelLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pixelLabel_->setAccessibleName(QStringLiteral("Values of the pixel"));
    pixelLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pixelLabel_->setWordWrap(true);
    auto* copyPixel = new QPushButton(QStringLiteral("Copy &values"));
    auto* averagingRow = new QHBoxLayout;
    averagingRow->addWidget(labelled(QStringLiteral("&Average:"), averagingChoice_));
    averagingRow->addWidget(averagingChoice_, 1);
    averagingRow->addWidget(copyPixel);
    pixelColumn->addLayout(averagingRow);
    pixelColumn->addWidget(pixelLabel_);
    column->addWidget(pixel);

    // The region.
    auto* region = new QGroupBox(QStringLiteral("Region (Shift+drag on the picture)"));
    auto* regionColumn = new QVBoxLayout(region);
    auto* boxes = new QHBoxLayout;
    const char* names[] = {"&X", "&Y", "&W", "H&eight"};
    const char* spoken[] = {"Region left", "Region top", "Region width", "Region height"};
    for (int i = 0; i < 4; ++i) {
        regionBoxes_[i] = new QSpinBox;
        // X and Y may be 0, but a width or height is at least 1. The upper limit is a placeholder
        // until Refresh sets it from the picture.
        regionBoxes_[i]->setRange(i < 2 ? 0 : 1, 1 << 30);
        regionBoxes_[i]->setAccessibleName(QString::fromLatin1(spoken[i]));
        boxes->addWidget(labelled(QString::fromLatin1(names[i]), regionBoxes_[i]));
        boxes->addWidget(regionBoxes_[i]);
    }
    regionColumn->addLayout(boxes);
    auto* valuesRow = new QHBoxLayout;
    valuesChoice_ = new QComboBox;
    valuesChoice_->setAccessibleName(QStringLiteral("Values the figures are of"));
    valuesRow->addWidget(labelled(QStringLiteral("Val&ues:"), valuesChoice_));
    valuesRow->addWidget(valuesChoice_, 1);
    regionColumn->addLayout(valuesRow);
    valuesNote_ = new QLabel;
    valuesNote_->setWordWrap(true);
    valuesNote_->setAccessibleName(QStringLiteral("What the figures are of"));
    valuesNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    regionColumn->addWidget(valuesNote_);
    auto* regionButtons = new QHBoxLayout;
    auto* apply = new QPushButton(QStringLiteral("Ta&ke region"));
    auto* whole = new QPushButton(QStringLiteral("Whole &picture"));
    auto* copyFigures = new QPushButton(QStringLiteral("&Copy figures"));
    regionButtons->addWidget(apply);
    regionButtons->addWidget(whole);
    regionButtons->addWidget(copyFigures);
    regionColumn->addLayout(regionButtons);
    figuresLabel_ = new QLabel;
    figuresLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    figuresLabel_->setAccessibleName(QStringLiteral("Figures of the region and of the whole picture"));
    figuresLabel_->setTextFormat(Qt::RichText);
    regionColumn->addWidget(figuresLabel_);
    column->addWidget(region);

    // The histogram.
    auto* histogramBox = new QGroupBox(QStringLiteral("Histogram"));
    auto* histogramColumn = new QVBoxLayout(histogramBox);
    histogram_ = new InspectorHistogram;
    logarithmic_ = new QCheckBox(QStringLiteral("L&ogarithmic"));
    rangeLabel_ = new QLabel(QStringLiteral("Drag over the histogram to read a range of levels."));
    rangeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    rangeLabel_->setAccessibleName(QStringLiteral("Range of levels"));
    rangeLabel_->setWordWrap(true);
    auto* exports = new QHBoxLayout;
    auto* exportChannel = new QPushButton(QStringLiteral("Export cha&nnel..."));
    auto* exportHistogram = new QPushButton(QStringLiteral("Export histo&gram..."));
    exports->addWidget(exportChannel);
    exports->addWidget(exportHistogram);
    histogramColumn->addWidget(histogram_);
    histogramColumn->addWidget(logarithmic_);
    histogramColumn->addWidget(rangeLabel_);
    histogramColumn->addLayout(exports);
    column->addWidget(histogramBox);
    column->addStretch(1);

    auto* scroller = new QScrollArea;
    scroller->setWidget(side);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->setMaximumWidth(440);
    // With no horizontal scroll bar, anything wider than the scroller would be out of reach; its
    // least width therefore follows from the width the column asks for.
    scroller->setMinimumWidth(side->sizeHint().width() + 24);
    scroller->setMaximumWidth(470);
    layout->addWidget(scroller);

    connect(space_, &QComboBox::currentIndexChanged, this, [this] {
        const int index = space_->currentIndex();
        // Clearing and refilling the list would each fire the channel's own handler and start a
        // count. With its signals held back, choose runs once, after the list is complete.
        const QSignalBlocker block(channel_);
        channel_->clear();
        // A grey picture has one channel: its red, green and blue are the same.
        if (index == static_cast<int>(ColourSpace::Rgb) + 1 && pyramid_ && pyramid_->Grey())
            channel_->addItem(QStringLiteral("Grey"));
        else if (index > 0)
            for (const ChannelDescription& c : ColourSpaces()[static_cast<std::size_t>(index - 1)].channels)
                channel_->addItem(QString::fromUtf8(c.title));
        channel_->setEnabled(index > 0);
        choose();
    });
    connect(channel_, &QComboBox::currentIndexChanged, this, [this] { choose(); });
    for (QCheckBox* box : {tinted_, markLow_, markHigh_}) {
        // These boxes change only how the picture is drawn, so the style is replaced and no
        // figures are counted again.
        connect(box, &QCheckBox::toggled, this, [this] {
            ViewStyle style = view_->Style();
            style.tinted = tinted_->isChecked();
            style.markLow = markLow_->isChecked();
            style.markHigh = markHigh_->isChecked();
            view_->SetStyle(style);
        });
    }
    connect(fit, &QPushButton::clicked, this, [this] { view_->Fit(); });
    // A zoom of 1 is one view pixel for each picture pixel. On a screen with a ratio of 2 the zoom
    // has to be 0.5 for one device pixel each; paintEvent multiplies the ratio back in.
    connect(one, &QPushButton::clicked, this,
            [this] { view_->ZoomAbout(1 / view_->devicePixelRatioF(), QPointF(view_->viewport()->rect().center())); });
    connect(averagingChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The sizes stand in the order in which the entries were added to averagingChoice_ above;
        // the two lists have to change together.
        SetAveraging(std::array<int, 4>{1, 3, 5, 9}[static_cast<std::size_t>(index)]);
    });
    connect(copyPixel, &QPushButton::clicked, this, [this] { CopyPixel(); });
    connect(copyFigures, &QPushButton::clicked, this, [this] { CopyFigures(); });
    connect(apply, &QPushButton::clicked, this, [this] {
        SetRegion(QRect(regionBoxes_[0]->value(), regionBoxes_[1]->value(), regionBoxes_[2]->value(),
                        regionBoxes_[3]->value()));
    });
    connect(whole, &QPushButton::clicked, this, [this] {
        chosenRegion_.reset();
        region_.reset();
        view_->SetRegion(std::nullopt);
        // The whole picture's figures may be still to come, or of other values
        // than those chosen.
        if (measuring_ || (usedValues_ && usedValues_ != values_))
            countFigures(std::nullopt, false);
        else
            showRegion();
    });
    // The index is a place in FigureValuesOffered, the same list that Refresh fills the box from.
    // It is -1 when the box is emptied, which must not be used as a place.
    connect(valuesChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (statistics_ && index >= 0)
            SetValues(FigureValuesOffered(*statistics_)[static_cast<std::size_t>(index)]);
    });
    connect(logarithmic_, &QCheckBox::toggled, histogram_, &InspectorHistogram::SetLogarithmic);
    histogram_->OnRange = [this] { rangeLabel_->setText(RangeText()); };
    // Asks for a file name and runs the given writer; a cancelled dialog gives an empty name and
    // does nothing. Failures are caught and shown here, because an exception must not pass through
    // Qt's event handling.
    const auto exporting = [this](const QString& title, const QString& filter, auto write) {
        const QString name = QFileDialog::getSaveFileName(this, title, QString(), filter);
        if (name.isEmpty())
            return;
        try {
            write(name);
        } catch (const Exception& e) {
            QMessageBox::warning(this, title, e.Message);
        }
    };
    // The lambda is captured by value, since the local variable exporting is gone once the
    // constructor returns, long before a click.
    connect(exportChannel, &QPushButton::clicked, this, [=, this] {
        exporting(QStringLiteral("Export channel"), QStringLiteral("PNG pictures (*.png)"),
                  [this](const QString& name) { ExportChannel(name); });
    });
    connect(exportHistogram, &QPushButton::clicked, this, [=, this] {
        exporting(QStringLiteral("Export histogram"), QStringLiteral("PNG pictures (*.png);;SVG drawings (*.svg)"),
                  [this](const QString& name) { ExportHistogram(name); });
    });
    view_->OnPixel = [this](QPoint p) { showPixel(p); };
    view_->OnRegion = [this](const QRect& r) { SetRegion(r); };
    // The percentage is of device pixels, to agree with the 1:1 button: a zoom of 0.5 at a ratio
    // of 2 reads 100.0%.
    view_->OnZoom = [this] {
        zoom_->setText(
            QStringLiteral("Zoom %1%2").arg(view_->Zoom() * view_->devicePixelRatioF() * 100, 0, 'f', 1).arg('%'));
    };
    for (const auto& [keys, action] : std::initializer_list<std::pair<QKeySequence, std::function<void()>>>{
             {QKeySequence::ZoomIn, [this] { view_->ZoomBy(1.25); }},
             {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { view_->ZoomBy(1.25); }},
             {QKeySequence::ZoomOut, [this] { view_->ZoomBy(0.8); }},
             {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { view_->Fit(); }},
         }) {
        // As shortcuts of the window these work wherever the focus is inside it, while the view's
        // own plus and minus keys need the focus on the view.
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, action);
    }
    setTabOrder(view_, space_);
    resize(1280, 800);
    AddEventObserver(this, [this] { Refresh(); });
    Refresh();
}

// A count on a worker thread has its own copies and needs nothing of the window, so it is told to
// stop and not waited for. The observer has to go, or it would call Refresh on a destroyed window.
ChannelWindow::~ChannelWindow()
{
    if (stopMeasuring_)
        stopMeasuring_->store(true);
    RemoveEventObserver(this);
}

// Runs at each notice from the event observer and goes by the graphic's address: while that is
// unchanged it returns at once, and the region, range and readouts stay. With another graphic,
// everything derived from the old picture is replaced or dropped before computeFigures counts
// anew.
void ChannelWindow::Refresh()
{
    TGraphic* graphic = source_ ? source_->Picture->GetGraphic() : nullptr;
    if (graphic == shownGraphic_)
        return;
    shownGraphic_ = graphic;
    BusyCursorWhileRunning busy;
    // The stored samples: a greyscale JPEG's grey, not its dithered display.
    picture_ = graphic && graphic->Levels() ? graphic->StoredImageOrNull() : QImage();
    fileName_ = graphic ? graphic->FileName() : QString();
    setWindowTitle(fileName_.isEmpty() ? QStringLiteral("Prism inspector")
                                       : QStringLiteral("%1 - Prism inspector").arg(fileName_));
    orientation_ = graphic && !picture_.isNull() ? graphic->Kind().orientation : 1;
    // EXIF defines the orientations 1 to 8; any other value is taken as 1, not turned.
    if (orientation_ < 1 || orientation_ > 8)
        orientation_ = 1;
    orientationLabel_->setText(
        QStringLiteral("Turned as its EXIF orientation %1 says; positions and regions are of the picture as stored.")
            .arg(orientation_));
    orientationLabel_->setVisible(orientation_ != 1);
    pyramid_ = picture_.isNull() ? nullptr : std::make_shared<ViewPyramid>(picture_);
    view_->SetPicture(pyramid_, orientation_);
    if (space_->currentIndex() == static_cast<int>(ColourSpace::Rgb) + 1) {
        // The channels a grey picture has differ from a colour one's.
        const QSignalBlocker block(space_);
        const QSignalBlocker blockChannel(channel_);
        // Done with both boxes' signals held back, as their handler would call choose and count
        // figures while the old statistics are still in place. The style is therefore set by hand,
        // and the counting is left to the end of Refresh.
        space_->setCurrentIndex(0);
        channel_->clear();
        channel_->setEnabled(false);
        ViewStyle style = view_->Style();
        style.colour = true;
        view_->SetStyle(style);
    }
    region_.reset();
    chosenRegion_.reset();
    regionStatistics_.reset();
    pixel_.reset();
    statistics_ = picture_.isNull() ? std::nullopt : StatisticsOfPicture(graphic, nullptr);
    values_ = FigureValues::Stored;
    {
        // Adding the first entry selects it, which would run SetValues and count the figures
        // before the rest is ready.
        const QSignalBlocker block(valuesChoice_);
        valuesChoice_->clear();
        if (statistics_)
            for (const FigureValues values : FigureValuesOffered(*statistics_))
                valuesChoice_->addItem(FigureValuesTitle(values));
    }
    // The boxes are X, Y, width and height in this order, so the even ones are limited by the
    // picture's width and the odd ones by its height. X plus width can still reach past the edge;
    // SetRegion cuts that off.
    for (std::size_t i = 0; i < regionBoxes_.size(); ++i)
        regionBoxes_[i]->setMaximum(picture_.isNull() ? 1 : (i % 2 == 0 ? picture_.width() : picture_.height()));
    computeFigures();
}

void ChannelWindow::ShowColour()
{
    space_->setCurrentIndex(0);
}

// The space has to be chosen first, because its handler refills the channel list that the second
// line selects from. If both change, figures are counted twice; a first count still running on a
// worker thread is superseded by the second.
void ChannelWindow::ShowChannel(ColourSpace space, std::size_t channel)
{
    space_->setCurrentIndex(static_cast<int>(space) + 1);
    channel_->setCurrentIndex(static_cast<int>(channel));
}

void ChannelWindow::choose()
{
    ViewStyle style = view_->Style();
    style.colour = space_->currentIndex() <= 0;
    if (!style.colour) {
        style.space = ColourSpaces()[static_cast<std::size_t>(space_->currentIndex() - 1)].space;
        // An empty channel list has the index -1, which is read as channel 0.
        style.channel = static_cast<std::size_t>(std::max(0, channel_->currentIndex()));
    }
    // The style comes first because the counting reads the space and channel back from the view.
    view_->SetStyle(style);
    computeFigures();
}

// The figures of the channel shown (R of RGB for the colour picture), of the
// whole picture and of the region.
void ChannelWindow::computeFigures()
{
    whole_.reset();
    region_.reset();
    if (picture_.isNull()) {
        // A count still running for the picture before must not bring its figures back into the
        // emptied window.
        stopMeasuring();
        histogram_->SetFigures(nullptr);
        clipping_->setText(QStringLiteral("No picture is loaded."));
        figuresLabel_->clear();
        usedValues_.reset();
        showValues();
        return;
    }
    countFigures(chosenRegion_, true);
}

// Red, green and blue are counted from the statistics the panel shows, of the
// values chosen, at once: the whole picture's counts are kept from its decode.
// Alpha and the derived channels are counted from the stored samples, by
// measureFigures. The whole picture's figures are counted again only when
// asked or when the values the region can give differ from those they are of.
void ChannelWindow::countFigures(std::optional<QRect> region, bool whole)
{
    const ViewStyle& style = view_->Style();
    const ColourSpace space = style.colour ? ColourSpace::Rgb : style.space;
    const std::size_t channel = style.colour ? 0 : style.channel;
    // Without a value in usedValues_, showValues disables the choice of values and says that the
    // stored samples are counted. That has to be settled before measureFigures, which may return
    // with its count still running.
    if (space != ColourSpace::Rgb || !statistics_) {
        usedValues_.reset();
        showValues();
        measureFigures(region, whole);
        return;
    }
    // The figures are made at once here, so a background count asked for earlier must not
    // overwrite them later. The argument whole plays no part on this path: the whole picture's
    // figures are made anew each time.
    stopMeasuring();
    chosenRegion_ = region;
    region_.reset();
    BusyCursorWhileRunning busy;
    FigureValues values = values_;
    if (region) {
        // A region is counted from a copy of its pixels; the whole picture's
        // counts are kept from its decode.
        const bool all = *region == WholeOf(picture_);
        // The region's statistics are kept as long as the region is the same, so a change of
        // channel or values does not go through its pixels again. A region equal to the whole
        // picture uses the picture's own statistics.
        if (!all && (!regionStatistics_ || regionStatistics_->region != *region)) {
            regionStatistics_.reset();
            regionStatistics_ = StatisticsOfRegion(source_->Picture->GetGraphic(), nullptr, *region);
        }
        if (const PictureStatistics* counted = all                 ? &*statistics_
                                               : regionStatistics_ ? &*regionStatistics_
                                                                   : nullptr) {
            region_ = ColourFiguresOf(*counted, values, channel, &*statistics_);
            // The region cannot give the values chosen, so the values as shown are used for it,
            // and below for the whole picture too: the two columns of the table are then of the
            // same kind. This is why whole_ is filled after the region.
            if (!region_) {
                values = FigureValues::Shown;
                region_ = ColourFiguresOf(*counted, values, channel);
            }
        }
    }
    usedValues_ = values;
    whole_ = ColourFiguresOf(*statistics_, values, channel);
    showFigures();
}

// The figures counted from the stored samples (alpha's and the derived
// channels'), of the whole picture (when asked, or when there are none yet)
// and of the region. A picture of more than a megapixel is counted on a
// worker thread, the readouts saying "Measuring…" meanwhile; a newer request,
// or a new picture, stops it and its figures are never shown. A smaller one is
// counted at once, in tens of milliseconds at most.
void ChannelWindow::measureFigures(std::optional<QRect> region, bool whole)
{
    const ViewStyle& style = view_->Style();
    const ColourSpace space = style.colour ? ColourSpace::Rgb : style.space;
    const std::size_t channel = style.colour ? 0 : style.channel;
    // Figures of the whole picture that are still there are kept when only the region changes. If
    // an earlier count was stopped before it delivered them, they are missing and are counted now
    // even if not asked for.
    whole = whole || !whole_;
    if (whole)
        whole_.reset();
    region_.reset();
    if (stopMeasuring_)
        stopMeasuring_->store(true);
    // Each request gets its own flag. Setting the old one back to false would let the count it was
    // meant to stop run on.
    stopMeasuring_ = std::make_shared<std::atomic<bool>>(false);
    const unsigned measurement = ++measurement_;
    struct Counted {
        std::optional<ChannelRegionFigures> whole, region;
    };
    // Runs on another thread, so it captures values and not the window. The QImage copy shares its
    // pixels and keeps them alive after picture_ is replaced, and the shared flag outlives the
    // window in the same way.
    const auto count = [picture = picture_, space, channel, region, whole, stop = stopMeasuring_] {
        Counted counted;
        if (whole)
            counted.whole = FiguresOfChannel(picture, WholeOf(picture), space, channel, stop.get());
        if (region)
            counted.region = FiguresOfChannel(picture, *region, space, channel, stop.get());
        return counted;
    };
    chosenRegion_ = region;
    const auto show = [this, measurement](Counted counted) {
        // The stop flag alone is not enough: a count may have finished before it was set, with its
        // result already on the way. The number tells such a late result from the newest
        // request's.
        if (measurement != measurement_)
            return; // superseded
        measuring_ = false;
        if (counted.whole)
            whole_ = std::move(counted.whole);
        region_ = std::move(counted.region);
        showFigures();
    };
    constexpr qint64 kCountedAtOnce = 1 << 20; // pixels
    // Counts the pixels to go through, in 64 bits because 50000 x 50000 does not fit an int. A
    // picture of 1000 x 800 is counted at once, but together with a region of 500 x 500 it makes
    // 1050000, over the limit of 1048576, and goes to a worker thread.
    const qint64 pixels = (whole ? qint64(picture_.width()) * picture_.height() : 0) +
                          (region ? qint64(region->width()) * region->height() : 0);
    if (pixels <= kCountedAtOnce) {
        show(count());
        return;
    }
    measuring_ = true;
    const QString measuring = QString::fromUtf8("Measuring\u2026");
    // The clipped pixels are of the whole picture, so their text stays valid when only the region
    // is counted.
    if (whole)
        clipping_->setText(measuring);
    figuresLabel_->setText(measuring);
    // The figures the histogram pointed to have just been emptied, so it must let go of them
    // before it is painted again.
    histogram_->SetFigures(nullptr);
    rangeLabel_->setText(measuring);
    // With the window as context, the result is delivered on the window's thread, where widgets
    // may be touched, and is dropped if the window has been destroyed meanwhile.
    QtConcurrent::run(count).then(this, show);
}

void ChannelWindow::showFigures()
{
    clipping_->setText(ClippingText());
    showValues();
    showRegion();
    // Called last, when all readouts agree with the new figures.
    if (OnFigures)
        OnFigures();
}

void ChannelWindow::stopMeasuring()
{
    if (stopMeasuring_)
        stopMeasuring_->store(true);
    // Besides the flag, the number moves on, so a result that was finished but not yet delivered
    // is dropped by the check in measureFigures.
    ++measurement_;
    measuring_ = false;
}

void ChannelWindow::SetValues(FigureValues values)
{
    if (statistics_) {
        const std::vector<FigureValues> offered = FigureValuesOffered(*statistics_);
        // Values the picture does not offer are ignored, and the earlier choice stands.
        if (std::find(offered.begin(), offered.end(), values) == offered.end())
            return;
        // Setting the index would fire the box's handler, which calls this method again and would
        // count twice.
        const QSignalBlocker block(valuesChoice_);
        valuesChoice_->setCurrentIndex(
            static_cast<int>(std::find(offered.begin(), offered.end(), values) - offered.begin()));
    }
    values_ = values;
    computeFigures();
}

// The choice of values, and what the figures are of.
void ChannelWindow::showValues()
{
    const std::vector<FigureValues> offered =
        statistics_ ? FigureValuesOffered(*statistics_) : std::vector<FigureValues>{FigureValues::Stored};
    // There has to be something to choose between, and the figures have to come from the
    // statistics; alpha and the derived channels leave usedValues_ empty.
    valuesChoice_->setEnabled(offered.size() > 1 && usedValues_.has_value());
    valuesNote_->setVisible(offered.size() > 1);
    if (offered.size() < 2)
        return;
    if (!usedValues_) {
        valuesNote_->setText(QStringLiteral("Alpha and the derived channels are of every pixel's stored samples."));
        return;
    }
    const PictureStatistics& s = *statistics_;
    QString note;
    switch (*usedValues_) {
    case FigureValues::Stored:
        note = QStringLiteral("Stored values");
        if (s.fullDepth)
            note += QStringLiteral(", at the picture's own depth (%1 levels)").arg(s.fullDepth->levels);
        if (s.stored && s.stored->alpha)
            note += QStringLiteral(", %1 fully transparent pixels of the whole picture left out")
                        .arg(s.stored->transparent);
        else if (s.stored)
            note += QStringLiteral(", the grey samples before the dithering");
        note += QLatin1Char('.');
        break;
    case FigureValues::Shown:
        note = s.stored && s.stored->alpha ? QStringLiteral("As shown: on white, at 8 bits.")
               : s.stored                  ? QStringLiteral("As shown: after its dithering.")
                                           : QStringLiteral("As shown: at 8 bits.");
        break;
    case FigureValues::Srgb:
        note = QStringLiteral("In sRGB: converted from its colour profile with Qt's QColorSpace, relative "
                              "colorimetric, at 8 bits; the fully transparent pixels left out.");
        break;
    }
    // The two differ when countFigures had to fall back to the values as shown for the region's
    // sake; the note then says why the choice was not followed.
    if (usedValues_ != values_)
        note += QStringLiteral(" The region's %1 are counted only as the whole picture is decoded: both columns are "
                               "as shown.")
                    .arg(FigureValuesTitle(values_).toLower());
    valuesNote_->setText(note);
}

void ChannelWindow::SetRegion(const QRect& region)
{
    if (picture_.isNull())
        return;
    // The region is cut to the picture: in one of 100 x 80, a region at (90, 70) of 50 x 50
    // becomes 10 x 10. One wholly outside is ignored, and the earlier region stays.
    const QRect inside = region & WholeOf(picture_);
    if (inside.isEmpty())
        return;
    countFigures(inside, false);
    view_->SetRegion(inside);
    // The view and the boxes are given the cut region, so they show what was counted and not what
    // was typed or drawn.
    const int values[] = {inside.x(), inside.y(), inside.width(), inside.height()};
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker block(regionBoxes_[i]);
        regionBoxes_[i]->setValue(values[i]);
    }
}

void ChannelWindow::showRegion()
{
    // The copied table, shown as a table: figures to 6 digits, shares in per
    // cent, the file by its name.
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    // The label is built from the same text that CopyFigures puts on the clipboard, so the two
    // cannot disagree about rows or columns.
    const QStringList rows = FiguresText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells = rows[r].split(QLatin1Char('\t'));
        html += QStringLiteral("<tr>");
        for (qsizetype c = 0; c < cells.size(); ++c) {
            QString cell = cells[c];
            if (r == 0 && c > 0)
                cell =
                    c == 1 ? (region_ ? QStringLiteral("region") : QStringLiteral("whole")) : QStringLiteral("whole");
            else if (c > 0) {
                bool number = false;
                const double value = cell.toDouble(&number);
                // Rows whose name begins with share hold fractions: 0.01234 is shown as 1.234%.
                // Numbers without a decimal point, such as counts, are left as they are.
                if (number && cells[0].startsWith(QLatin1String("share")))
                    cell = QString::number(value * 100, 'f', 3) + QLatin1Char('%');
                else if (number && cell.contains(QLatin1Char('.'))) {
                    // Six digits in all, never with an exponent: 0.0000256 is no figure to read.
                    const int whole = value == 0 ? 1 : std::max(1, 1 + int(std::floor(std::log10(std::fabs(value)))));
                    // For 123.456789 there are 3 digits before the point, so 3 follow: 123.457.
                    // Below 1 the leading zero counts as one digit, which leaves five decimals.
                    cell = QString::number(value, 'f', std::max(0, 6 - whole));
                }
            }
            // Text is escaped because a name may contain characters that rich text would read as
            // markup. Both values go into one arg call, so a per cent sign with a digit inside the
            // cell is not taken for a place to fill.
            html += QString::fromLatin1(r == 0 ? "<th align=\"%2\">%1&nbsp;</th>" : "<td align=\"%2\">%1&nbsp;</td>")
                        .arg(cell.toHtmlEscaped(), c == 0 ? QStringLiteral("left") : QStringLiteral("right"));
        }
        html += QStringLiteral("</tr>");
    }
    figuresLabel_->setText(rows.isEmpty() ? QString() : html + QStringLiteral("</table>"));
    // The region's figures are preferred, and the whole picture's used when there are none. This
    // clears the histogram's range, so the range's text has to be set after it.
    histogram_->SetFigures(region_ ? &*region_ : whole_ ? &*whole_ : nullptr);
    rangeLabel_->setText(RangeText());
}

void ChannelWindow::SetAveraging(int size)
{
    averaging_ = size;
    // The box is brought in line without firing its handler, which would call this method again. A
    // size between those offered selects the next smaller entry, while averaging_ keeps the size
    // given.
    const QSignalBlocker block(averagingChoice_);
    averagingChoice_->setCurrentIndex(size >= 9 ? 3 : size >= 5 ? 2 : size >= 3 ? 1 : 0);
    if (pixel_)
        showPixel(*pixel_);
}

void ChannelWindow::showPixel(QPoint pixel)
{
    pixel_ = pixel;
    pixelLabel_->setText(PixelText());
}

QString ChannelWindow::PixelText() const
{
    if (!pixel_ || picture_.isNull())
        return {};
    // The mean is taken around the stored position from the stored samples; the orientation
    // affects only the second pair of coordinates in the text.
    const PixelSample sample = MeanSampleAt(picture_, *pixel_, averaging_);
    QString where = QStringLiteral("x %1, y %2").arg(pixel_->x()).arg(pixel_->y());
    if (orientation_ != 1) {
        const QPoint shown = ShownPixelOf(*pixel_, picture_.size(), orientation_);
        where += QStringLiteral(" stored, x %1, y %2 as shown").arg(shown.x()).arg(shown.y());
    }
    if (averaging_ > 1)
        where += QStringLiteral(" (mean of %1 x %1)").arg(averaging_);
    return where + QLatin1Char('\n') + SampleValuesText(sample, MoreThan8Bits(picture_));
}

QString ChannelWindow::FiguresText() const
{
    if (!whole_)
        return {};
    // Without a region both columns get the whole picture's figures, and showRegion then heads
    // both of them with whole.
    const ChannelRegionFigures& region = region_ ? *region_ : *whole_;
    // The values are named where the picture offers more than one.
    QString values;
    if (usedValues_ && statistics_ && FigureValuesOffered(*statistics_).size() > 1) {
        values = FigureValuesTitle(*usedValues_);
        values[0] = values[0].toLower();
    }
    return ChannelFiguresTable(fileName_, region, *whole_, values);
}

QString ChannelWindow::ClippingText() const
{
    if (!whole_)
        return {};
    const ColourSpaceDescription& space = DescriptionOf(whole_->space);
    // A count of 0 pixels is replaced by 1, which makes the shares 0.000% instead of a division of
    // zero by zero.
    const double n = whole_->pixels ? static_cast<double>(whole_->pixels) : 1;
    return QStringLiteral("%1: %2 pixels at the bottom (%3), %4 at the top (%5)")
        .arg(QString::fromUtf8(space.channels[whole_->channel].title))
        .arg(whole_->atLow)
        .arg(shareText(whole_->atLow / n))
        .arg(whole_->atHigh)
        .arg(shareText(whole_->atHigh / n));
}

QString ChannelWindow::RangeText() const
{
    // The same choice as showRegion makes for the histogram; the range's levels have to be read
    // against the figures they were chosen on.
    const ChannelRegionFigures* figures = region_ ? &*region_ : whole_ ? &*whole_ : nullptr;
    if (!figures || !histogram_->Range())
        return QStringLiteral("Drag over the histogram to read a range of levels.");
    const auto [first, last] = *histogram_->Range();
    const LevelRange range = RangeOf(*figures, first, last);
    return QStringLiteral("Levels %1 to %2: %3 pixels, %4 of all, mean %5, %6 at or below")
        .arg(FigureText(figures->UnitsOf(first)), FigureText(figures->UnitsOf(last)))
        .arg(range.pixels)
        .arg(shareText(range.share), FigureText(range.mean), shareText(range.cumulativeShare));
}

// Returns whether there was anything to copy. With nothing to copy the clipboard keeps what it
// had, and CopyFigures does the same.
bool ChannelWindow::CopyPixel()
{
    const QString text = PixelText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
    return !text.isEmpty();
}

bool ChannelWindow::CopyFigures()
{
    const QString text = FiguresText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
    return !text.isEmpty();
}

void ChannelWindow::ExportChannel(const QString& fileName)
{
    if (picture_.isNull())
        throw Exception(QStringLiteral("Cannot export a channel: no picture is loaded."));
    const ViewStyle& style = view_->Style();
    const QRect area = region_ ? region_->region : WholeOf(picture_);
    // Turned as the view shows it (prism-batch's channels stay as stored).
    const QImage image = style.colour
                             ? OrientedImage(area == WholeOf(picture_) ? picture_ : picture_.copy(area), orientation_)
                             : ChannelImage(picture_, area, style.space, style.channel, orientation_);
    // The PNG is encoded completely before the writing begins, so a picture that cannot be encoded
    // leaves an existing file untouched.
    WriteFileSafely(fileName, EncodePng(image, fileName));
}

namespace {

// The histogram as an SVG drawing, from the same counts the widget draws.
QByteArray HistogramSvg(const ChannelRegionFigures& figures, bool logarithmic, QSize size)
{
    // The margins are those of plotArea: 48 + 8 across and 8 + 30 down. A drawing of 640 x 320 has
    // a plot of 584 x 282, and the two kinds of export match.
    const QRect plot(48, 8, size.width() - 56, size.height() - 38);
    const int levels = figures.TopLevel() + 1;
    std::array<double, 256> bars{};
    double most = 0;
    for (int bar = 0; bar < 256; ++bar) {
        std::uint64_t count = 0;
        for (int l = bar * levels / 256; l < (bar + 1) * levels / 256; ++l)
            count += figures.counts[static_cast<std::size_t>(l)];
        bars[static_cast<std::size_t>(bar)] =
            logarithmic ? std::log10(1.0 + static_cast<double>(count)) : static_cast<double>(count);
        most = std::max(most, bars[static_cast<std::size_t>(bar)]);
    }
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "font-family=\"sans-serif\" font-size=\"10\">\n"
                                 "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n")
                      .arg(size.width())
                      .arg(size.height());
    const double barWidth = plot.width() / 256.0;
    for (int bar = 0; bar < 256; ++bar) {
        const double height = most > 0 ? bars[static_cast<std::size_t>(bar)] / most * plot.height() : 0;
        // Empty bars are left out of the drawing, which keeps the file small when many levels are
        // unused.
        if (height > 0)
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#3c3c3c\"/>\n")
                       .arg(plot.left() + bar * barWidth, 0, 'f', 2)
                       .arg(plot.top() + plot.height() - height, 0, 'f', 2)
                       .arg(barWidth, 0, 'f', 2)
                       .arg(height, 0, 'f', 2);
    }
    for (std::size_t p = 0; p < kPercentileNames.size(); ++p) {
        const double x = plot.left() + figures.percentiles[p] / double(levels - 1) * plot.width();
        svg += QStringLiteral(
                   "<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#006ec8\"%4><title>%5 %</title></line>\n")
                   .arg(x, 0, 'f', 2)
                   .arg(plot.top())
                   .arg(plot.top() + plot.height())
                   .arg(p == 4 ? QString() : QStringLiteral(" stroke-dasharray=\"2,2\""))
                   .arg(QLatin1String(kPercentileNames[p]));
    }
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"black\"/>\n")
               .arg(plot.left())
               .arg(plot.top())
               .arg(plot.width())
               .arg(plot.height());
    for (int tick = 0; tick <= 4; ++tick) {
        const double x = plot.left() + tick / 4.0 * plot.width();
        // Written as top plus height because QRect's own bottom() is one less, which would put the
        // ticks a pixel inside the frame.
        const int bottom = plot.top() + plot.height();
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"black\"/>"
                              "<text x=\"%1\" y=\"%4\" text-anchor=\"middle\">%5</text>\n")
                   .arg(x, 0, 'f', 2)
                   .arg(bottom)
                   .arg(bottom + 4)
                   .arg(bottom + 15)
                   .arg(FigureText(std::round(tickUnits(figures, tick) * 1000) / 1000));
    }
    for (int tick = 0; tick <= 2; ++tick) {
        const double y = plot.top() + plot.height() - tick / 2.0 * plot.height();
        const double value = logarithmic ? std::pow(10.0, most * tick / 2) - 1 : most * tick / 2;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"black\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>\n")
                   .arg(plot.left() - 4)
                   .arg(y, 0, 'f', 2)
                   .arg(plot.left())
                   .arg(plot.left() - 6)
                   .arg(y + 3, 0, 'f', 2)
                   .arg(QString::number(value, 'g', 3));
    }
    const ColourSpaceDescription& space = DescriptionOf(figures.space);
    QString title = QString::fromUtf8(space.channels[figures.channel].title).toHtmlEscaped();
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3%4</text>\n</svg>\n")
               .arg(plot.left() + plot.width() / 2)
               .arg(size.height() - 4)
               .arg(title, logarithmic ? QStringLiteral(" (count, logarithmic)") : QStringLiteral(" (count)"));
    return svg.toUtf8();
}

} // namespace

void ChannelWindow::ExportHistogram(const QString& fileName)
{
    const ChannelRegionFigures* figures = region_ ? &*region_ : whole_ ? &*whole_ : nullptr;
    // The figures are also absent while a large picture is being counted, so the message tells
    // that case from having no picture.
    if (!figures)
        throw Exception(measuring_ ? QStringLiteral("Cannot export a histogram: its figures are being measured.")
                                   : QStringLiteral("Cannot export a histogram: no picture is loaded."));
    const QSize size(640, 320);
    // The ending of the name chooses the format, in capitals or not, and not the filter picked in
    // the dialog. Any name without .svg gets a PNG.
    if (fileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        WriteFileSafely(fileName, HistogramSvg(*figures, logarithmic_->isChecked(), size));
        return;
    }
    QImage image(size, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is encoded. As Draw is the widget's
        // own, a range chosen in the histogram is highlighted in the PNG; the SVG is drawn without
        // it.
        QPainter painter(&image);
        histogram_->Draw(painter, image.rect());
    }
    WriteFileSafely(fileName, EncodePng(image, fileName));
}

// Gets the keys that the focused control has not used itself. Escape closes the window and thereby
// destroys it, so nothing of it may be touched afterwards.
void ChannelWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopyFigures();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Shows the one inspector, made at the first call and again after it was closed. The pane given
// counts only when a window is made; an open one stays with the pane it has. With no parent, the
// window lives until it is closed.
ChannelWindow* OpenInspector(TImage* sourcePane, std::optional<std::pair<ColourSpace, std::size_t>> channel)
{
    QPointer<ChannelWindow>& inspector = theInspector();
    if (!inspector)
        inspector = new ChannelWindow(sourcePane);
    if (channel)
        inspector->ShowChannel(channel->first, channel->second);
    else
        inspector->ShowColour();
    inspector->show();
    inspector->raise();
    inspector->activateWindow();
    return inspector;
}
