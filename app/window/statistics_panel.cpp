// SPDX-License-Identifier: MIT
#include "app/window/statistics_panel.h"

#include "analysis/histogram_bars.h"
#include "platform/controls/event_delivery.h"
#include "platform/controls/image.h"
#include "platform/graphics/file_system.h"

#include "platform/controls/readout_tip.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

// Shows the figures of the loaded picture beside those of the working image, as a summary, view
// links, a table and a plot per channel, and the readout of one level. Loaded finds the panes by
// name; from then on Refresh takes new statistics from them and hands them to the show functions.
// The flags storedShown_ and srgbShown_ choose the view, and shownFigures turns them into the
// figures that plots, tables and readout share. The tables are fitted last, because their room is
// what the other parts leave.
constexpr int kPlotHeight = 24;
// Indexed by channel, in the same order as the colours below. The object names, such as
// "RedFigures" and "RedLevels", are made from these too, so a change here renames the widgets.
const char* const kChannelNames[] = {"Red", "Green", "Blue"};
const QColor kChannelColours[] = {QColor(0xFF, 0, 0), QColor(0, 0xB0, 0), QColor(0, 0, 0xFF)};

// A whole number as the window writes every number: by its locale.
String Whole(const QLocale& locale, std::uint64_t n)
{
    return locale.toString(static_cast<qulonglong>(n));
}

// A percentage with its count after it. `share` is a fraction of 1, and `between` is the space or
// line break that parts the two: 25 pixels with a share of 0.25 give "25.00% (25)".
String Share(const QLocale& locale, std::uint64_t count, double share, const String& between)
{
    if (count == 0)
        return QStringLiteral("0%");
    // Two decimals would show so small a share as 0.00% or 0.01% although there are pixels. 3 in a
    // million is 0.000003 and reads "<0.01% (3)".
    if (share < 0.0001)
        return QStringLiteral("<%1%%2(%3)").arg(locale.toString(0.01, 'f', 2), between, Whole(locale, count));
    return QStringLiteral("%1%%2(%3)").arg(locale.toString(share * 100, 'f', 2), between, Whole(locale, count));
}

// The readout of one level: "Red level 200: 4,990 pixels (99.8%)".
String LevelText(const String& channel, int level, const LevelCountTable& counts, const QLocale& locale)
{
    std::uint64_t pixels = 0;
    for (const std::uint64_t count : counts)
        pixels += count;
    // The level is used as an index, so -1 for "none" must not get here; CurrentReadout and
    // showReadout test for it first.
    const std::uint64_t count = counts[level];
    // An empty table would divide by zero; its share is 0 instead.
    const double share = pixels ? double(count) / double(pixels) : 0;
    // The share has three significant digits, not two decimals: 4,990 of 5,000 pixels is 0.998 and
    // reads 99.8%.
    return QStringLiteral("%1 level %2: %3 pixel%4 (%5%)")
        .arg(channel)
        .arg(locale.toString(level))
        .arg(Whole(locale, count))
        .arg(count == 1 ? "" : "s")
        .arg(locale.toString(share * 100, 'g', 3));
}

} // namespace

// Text that can be selected and copied as it is, wrapped at word boundaries
// and, where a word (a long file name) is wider than the panel, anywhere in it:
// a label could only wrap a long name at characters put into its text.
class PanelText : public QTextEdit {
public:
    explicit PanelText(QWidget* parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFrameShape(QFrame::NoFrame);
        // Without scroll bars the text shows in full only if the layout grants the height that
        // heightForWidth asks for.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Without a margin the document's height is that of its lines, which heightForWidth
        // returns.
        document()->setDocumentMargin(0);
        QPalette colours = palette();
        // The text field gets the window's background, so that it looks like a label.
        colours.setBrush(QPalette::Base, colours.window());
        setPalette(colours);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // A click gives it the focus, so that Ctrl+C arrives here; the Tab key passes it by.
        setFocusPolicy(Qt::ClickFocus);
    }

    // Takes markup, so the caller must escape whatever comes from a file, as showSummary does with
    // names and descriptions.
    void SetHtml(const String& html)
    {
        // The parser takes every other space (the narrow no-break space some
        // locales group digits with) for a plain one, where spaces collapse.
        setHtml(QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>").arg(html));
        setAccessibleName(toPlainText());
        // The new text may take more lines or fewer, so the layout has to ask for the height
        // again.
        updateGeometry();
    }
    bool HasSelection() const { return textCursor().hasSelection(); }
    // Moving the cursor without keeping its anchor drops the selection.
    void ClearSelection() { moveCursor(QTextCursor::Start); }

    // Called with the global position and the selected text, which is empty when nothing is
    // selected. Left unset, a right-click does nothing.
    std::function<void(QPoint, const String&)> OnMenu;
    // Called for Ctrl+C when nothing is selected.
    std::function<void()> OnCopyAll;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measures a copy, because setting a width on the shown document would lay it out anew in
        // the middle of a question from the layout.
        const std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        return static_cast<int>(std::ceil(copy->size().height()));
    }
    QSize sizeHint() const override { return {64, heightForWidth(width())}; }
    // A minimum height of 0 lets the layout make the panel smaller than the text needs.
    QSize minimumSizeHint() const override { return {64, 0}; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Ctrl+C copies what is selected, and the figures otherwise.
        if (event->matches(QKeySequence::Copy)) {
            if (HasSelection())
                copy();
            else if (OnCopyAll)
                OnCopyAll();
            // Accepted, so that the key does not go on to the panel, which would replace the
            // copied selection with all the figures.
            event->accept();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Takes the place of the text field's own menu; the panel's menu offers the selection and
        // the figures.
        if (OnMenu)
            OnMenu(event->globalPos(), textCursor().selection().toPlainText());
    }
    void wheelEvent(QWheelEvent* event) override { event->ignore(); } // nothing to scroll
};

// ---- The figures

// Scrolls the tables and plots, as tall as they are where there is room: the
// panel's layout takes what it lacks from the tallest of its items first.
class FiguresArea : public QScrollArea {
public:
    explicit FiguresArea(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("ChannelsArea"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The content follows the area's width, so a horizontal scroll bar is not needed for a
        // resize.
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
    }
    // As tall as what it holds, not a scroll area's usual few lines.
    QSize sizeHint() const override { return {0, widget() ? widget()->sizeHint().height() : 0}; }
    // May shrink to nothing in height; what does not fit is then reached with the vertical scroll
    // bar.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override
    {
        // What it holds has changed its size: so has this area's hint.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::event(event);
    }
};

// `cellEvents` is the object whose eventFilter sees the events of each cell, and may be null. The
// panel passes itself, which gives the cells its menu and its Ctrl+C. The table starts with
// kBaseRows rows and Show adds more when it needs them.
FiguresTable::FiguresTable(int channel, QWidget* parent, QObject* cellEvents)
    : QWidget(parent), channel_(channel), cellEvents_(cellEvents)
{
    setObjectName(QStringLiteral("%1Figures").arg(kChannelNames[channel]));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);
    for (int row = 0; row < kBaseRows; ++row)
        addRow();
    // Row 0 is the heading. The rows below it stay empty until Show fills them.
    cells_[0][0]->setText(QString::fromLatin1(kChannelNames[channel]));
    cells_[0][1]->setText(QStringLiteral("picture"));
    cells_[0][2]->setText(QStringLiteral("working"));
}

// Appends three labels to the grid and to cells_ under the same row number, so that an index into
// cells_ is also the grid row. Rows are not taken away again; Show hides the ones it does not use.
void FiguresTable::addRow()
{
    const int row = Rows();
    std::array<QLabel*, 3> cells{};
    for (int column = 0; column < 3; ++column) {
        auto* cell = new QLabel(this);
        // A figure may begin with "<", as "<0.01%" does, and must not be taken for markup.
        cell->setTextFormat(Qt::PlainText);
        cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
        cell->setFocusPolicy(Qt::ClickFocus);
        cell->setAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignRight | Qt::AlignTop);
        if (row == 0) {
            QFont bold = cell->font();
            bold.setBold(true);
            cell->setFont(bold);
        }
        if (cellEvents_)
            cell->installEventFilter(cellEvents_);
        static_cast<QGridLayout*>(layout())->addWidget(cell, row, column);
        cells[std::size_t(column)] = cell;
    }
    cells_.push_back(cells);
}

// Fills the table for one channel. If either set of statistics is null, just the heading stays
// visible. `room` is the width in pixels the table may take, and `more` holds the heading, the
// full-depth figures and the percentiles, whose pointers are used during the call and not kept.
void FiguresTable::Show(const ChannelStatistics* picture, const ChannelStatistics* working, int room, const More& more)
{
    cells_[0][0]->setText(more.heading.isEmpty() ? QString::fromLatin1(kChannelNames[channel_]) : more.heading);
    const QLocale shown = locale();
    const auto decimal = [&shown](double value) { return shown.toString(value, 'f', 2); };
    const auto range = [&shown](const ChannelStatistics& s) {
        return QStringLiteral("%1–%2").arg(shown.toString(s.minimum), shown.toString(s.maximum));
    };
    // The rows below the heading: a name, the picture's figure, the working image's.
    const auto rows = [&](const String& between) {
        std::vector<std::array<String, 3>> lines;
        // No lines at all: `fill` then hides each row below the heading.
        if (!picture || !working)
            return lines;
        const auto add = [&lines](const String& name, const String& p, const String& w) {
            lines.push_back({name, p, w});
        };
        const ChannelStatistics& p = *picture;
        const ChannelStatistics& w = *working;
        add(QStringLiteral("mean"), decimal(p.mean), decimal(w.mean));
        add(QStringLiteral("deviation"), decimal(p.standardDeviation), decimal(w.standardDeviation));
        add(QStringLiteral("range"), range(p), range(w));
        add(QStringLiteral("median"), shown.toString(p.median), shown.toString(w.median));
        add(QStringLiteral("mode"), shown.toString(p.mode), shown.toString(w.mode));
        add(QStringLiteral("clipped at 0"), Share(shown, p.atZero, p.ShareAtZero(), between),
            Share(shown, w.atZero, w.ShareAtZero(), between));
        add(QStringLiteral("clipped at 255"), Share(shown, p.at255, p.ShareAt255(), between),
            Share(shown, w.at255, w.ShareAt255(), between));
        // The full depth exists for the picture alone, so the working column has a dash in these
        // rows.
        if (more.fullDepth) {
            const ChannelStatistics& d = more.fullDepth->statistics;
            const String bits = QStringLiteral("%1-bit ").arg(more.depth);
            const String none = QStringLiteral("–");
            add(bits + QStringLiteral("mean"), decimal(d.mean), none);
            add(bits + QStringLiteral("deviation"), decimal(d.standardDeviation), none);
            add(bits + QStringLiteral("range"), range(d), none);
            add(bits + QStringLiteral("median"), shown.toString(d.median), none);
            add(bits + QStringLiteral("mode"), shown.toString(d.mode), none);
            add(bits + QStringLiteral("at 0"), Share(shown, d.atZero, d.ShareAtZero(), between), none);
            // The row is named after the highest level, one less than their number: 1024 levels at
            // depth 10 give "10-bit at 1023". Its count is read from the same member as the 8-bit
            // row's.
            add(bits + QStringLiteral("at %1").arg(more.levels - 1), Share(shown, d.at255, d.ShareAt255(), between),
                none);
            if (more.percentiles)
                for (std::size_t i = 0; i < kPercentileNames.size(); ++i)
                    add(bits + QStringLiteral("percentile %1").arg(QLatin1String(kPercentileNames[i])),
                        shown.toString(more.fullDepth->percentiles[i]), none);
        }
        // The percentiles are shown for both columns or not at all, so both pointers are needed.
        if (more.percentiles && more.picturePercentiles && more.workingPercentiles)
            for (std::size_t i = 0; i < kPercentileNames.size(); ++i)
                add(QStringLiteral("percentile %1").arg(QLatin1String(kPercentileNames[i])),
                    shown.toString((*more.picturePercentiles)[i]), shown.toString((*more.workingPercentiles)[i]));
        return lines;
    };
    const auto fill = [&](const std::vector<std::array<String, 3>>& lines) {
        // One row more than there are lines, for the heading: 7 lines need 8 rows.
        while (Rows() < static_cast<int>(lines.size()) + 1)
            addRow();
        for (int row = 1; row < Rows(); ++row) {
            // Line n stands in row n + 1. Rows beyond the last line, left from a picture with more
            // figures, are emptied and hidden.
            const bool used = row <= static_cast<int>(lines.size());
            for (int column = 0; column < 3; ++column) {
                QLabel* cell = cells_[std::size_t(row)][std::size_t(column)];
                cell->setText(used ? lines[std::size_t(row - 1)][std::size_t(column)] : String());
                cell->setVisible(used);
            }
        }
    };
    fill(rows(QStringLiteral(" ")));
    // Tried with percentage and count on one line first. If the grid cannot be as narrow as
    // `room`, the lines are made again with the count below its percentage, which narrows the
    // columns.
    if (layout()->minimumSize().width() > room)
        fill(rows(QStringLiteral("\n")));
    // Each figure gets a spoken name from its headings, such as "Red mean, picture: 127.50".
    // Column 0 holds the row names and needs none. This comes after the last fill, because it
    // reads the final texts.
    for (int row = 1; row < Rows(); ++row)
        for (int column = 1; column < 3; ++column) {
            QLabel* cell = cells_[std::size_t(row)][std::size_t(column)];
            // A hidden cell is not heard.
            cell->setAccessibleName(cell->isVisibleTo(this)
                                        ? QStringLiteral("%1 %2, %3: %4")
                                              .arg(cells_[0][0]->text(), cells_[std::size_t(row)][0]->text(),
                                                   cells_[0][std::size_t(column)]->text(),
                                                   String(cell->text()).replace('\n', ' '))
                                        : String());
        }
    // The panel's layout asks again now, to know whether they scroll.
    updateGeometry();
}

// The visible rows as text, with tabs between the cells and one line per row. Visibility is asked
// relative to the table, so the result does not depend on the window being on screen.
String FiguresTable::Text() const
{
    QStringList lines;
    for (const auto& row : cells_) {
        if (!row[0]->isVisibleTo(this))
            continue;
        QStringList cells;
        // A count set below its percentage would split the row in two, so its line break becomes a
        // space.
        for (const QLabel* cell : row)
            cells << cell->text().replace('\n', ' ');
        lines << cells.join('\t');
    }
    return lines.join('\n');
}

// ---- The plot

LevelPlot::LevelPlot(int channel, QWidget* parent) : QWidget(parent), channel_(channel)
{
    // Takes the focus by Tab as well as by click; the arrow keys need it.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, mouse moves would arrive only while a button is held down.
    setMouseTracking(true);
    setObjectName(QStringLiteral("%1Levels").arg(kChannelNames[channel]));
    SetChannelName(QString::fromLatin1(kChannelNames[channel]));
    setAccessibleDescription(
        QStringLiteral("Level 0 at the left, 255 at the right; the arrow keys read the count of each level"));
    // Each level is one pixel wide and levelAt counts pixels, so the plot must not be stretched.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleImage::Register();
}

// The caption takes one line of text; the plot's frame starts below it.
int LevelPlot::plotTop() const
{
    return fontMetrics().height();
}

QSize LevelPlot::sizeHint() const
{
    // The caption, the plot in its frame, the tick marks and their levels.
    return {256 + 2, plotTop() + kPlotHeight + 2 + 3 + fontMetrics().height()};
}

// Keeps a copy, so the caller's table may go away afterwards. Null empties the plot. The selected
// level stays, and so reads from the new counts.
void LevelPlot::SetCounts(const LevelCountTable* counts)
{
    if (counts)
        counts_ = *counts;
    else
        counts_.reset();
    update();
}

// Changes the name that is read and spoken, not the channel number or the colour: the panel calls
// plot 0 "Grey" for a picture of one channel.
void LevelPlot::SetChannelName(const String& name)
{
    name_ = name;
    setAccessibleName(QStringLiteral("%1 levels of the whole picture, log scale").arg(name));
}

String LevelPlot::CurrentReadout() const
{
    // Empty while no level is selected or there is nothing to count.
    if (level_ < 0 || !counts_)
        return {};
    return LevelText(name_, level_, *counts_, locale());
}

void LevelPlot::SetLevel(int level)
{
    // -1 stands for no level; anything outside -1 to 255 is brought to the nearer end.
    level = std::clamp(level, -1, 255);
    // Moving the pointer up or down within one level changes nothing, so there is no repaint and
    // no call to OnLevel.
    if (level == level_)
        return;
    // Stored before anyone is told, so that whoever asks for Level or CurrentReadout in answer
    // gets the new one.
    level_ = level;
    update();
    AccessibleImage::ReadoutChanged(this);
    if (OnLevel)
        OnLevel(channel_, level_);
}

int LevelPlot::levelAt(int x) const
{
    // The frame takes the first pixel: x = 1 is level 0 and x = 256 is level 255, while 0 and 257
    // lie on the frame and give -1.
    const int level = x - 1;
    return level >= 0 && level < 256 ? level : -1;
}

bool LevelPlot::event(QEvent* event)
{
    // The panel's hint would cover the figures below while this is read.
    if (event->type() == QEvent::ToolTip) {
        QToolTip::hideText();
        // Counts as handled, so that the event does not travel on to the panel, which would show
        // its hint.
        return true;
    }
    return QWidget::event(event);
}

void LevelPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int top = plotTop();
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(1, 0, 256, top), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("whole picture, log scale"));
    // The frame is a filled rectangle of 258 by 26 pixels; the white one of 256 by 24 laid on it
    // leaves an edge of one pixel.
    painter.fillRect(0, top, 258, kPlotHeight + 2, palette().color(QPalette::Mid));
    painter.fillRect(1, top + 1, 256, kPlotHeight, Qt::white);
    const int bottom = top + kPlotHeight + 2;
    const QLocale shown = locale();
    for (const int level : {0, 128, 255}) {
        painter.drawLine(1 + level, bottom, 1 + level, bottom + 2);
        const String text = shown.toString(level);
        const int width = metrics.horizontalAdvance(text);
        // The outer labels are flush with the ends of the plot so that they are not cut off, the
        // middle one is centred on its tick. With a width of 20, "255" starts at 238 and "128" at
        // 129 - 10 = 119.
        const int left = level == 0 ? 0 : level == 255 ? 258 - width : 1 + level - width / 2;
        painter.drawText(QRect(left, bottom + 3, width, metrics.height()), Qt::AlignCenter, text);
    }
    if (counts_) {
        const std::array<int, 256> heights = LogScaleBarHeights(*counts_, kPlotHeight);
        painter.setPen(kChannelColours[channel_]);
        for (int level = 0; level < 256; ++level) {
            // A bar of height h fills the h lowest rows inside the frame: 24 starts at top + 1,
            // and 1 is the row top + 24 alone. A height of 0 has to be left out, as its line would
            // reach into the frame below.
            if (heights[level] > 0)
                painter.drawLine(1 + level, top + 1 + kPlotHeight - heights[level], 1 + level, top + kPlotHeight);
        }
    }
    if (level_ >= 0) {
        // Half transparent, so that the bar of the selected level shows through the marker.
        painter.setPen(QColor(0, 0, 0, 110));
        painter.drawLine(1 + level_, top + 1, 1 + level_, top + kPlotHeight);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = QRect(0, top, 258, kPlotHeight + 2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void LevelPlot::mouseMoveEvent(QMouseEvent* event)
{
    // Only x counts: a pointer on the caption or the tick labels selects the level above or below
    // it too.
    SetLevel(levelAt(event->position().toPoint().x()));
}

void LevelPlot::leaveEvent(QEvent*)
{
    // With the keyboard focus here, the level stays for the arrow keys when the pointer moves
    // away.
    if (!hasFocus())
        SetLevel(-1);
}

void LevelPlot::keyPressEvent(QKeyEvent* event)
{
    const int step = event->modifiers() & Qt::ShiftModifier ? kShiftedArrowStep : 1;
    const int from = level_ < 0 ? 0 : level_;
    switch (event->key()) {
    case Qt::Key_Left:
        SetLevel(std::max(0, from - step));
        return;
    case Qt::Key_Right:
        // With no level selected, the first press goes to 0 instead of past it. At the upper end
        // the step stops at 255.
        SetLevel(std::min(255, level_ < 0 ? 0 : from + step));
        return;
    case Qt::Key_Home:
        SetLevel(0);
        return;
    case Qt::Key_End:
        SetLevel(255);
        return;
    default:
        QWidget::keyPressEvent(event); // on to the panel (Ctrl+C)
    }
}

void LevelPlot::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Gives the arrow keys a place to start. A level the pointer has already selected is kept.
    if (level_ < 0)
        SetLevel(0);
    // Needed for the focus frame: SetLevel does not repaint when the level stays the same.
    update();
}

void LevelPlot::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The level goes even if the pointer is still over the plot; the next mouse move selects one
    // again.
    SetLevel(-1);
}

// ---- The panel

TStatisticsPanel::TStatisticsPanel(QWidget* parent) : QFrame(parent), TControl(this)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    // The described size is the panel's size: the layout fits inside it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(6, 3, 6, 1);
    // Only between the channels: the panel is full with the longest texts.
    layout->setSpacing(0);
    // The text field handles its keys and right-clicks itself and calls back for the menu and for
    // copying everything, unlike the labels below, which go through eventFilter.
    summary_ = new PanelText(this);
    summary_->OnMenu = [this](QPoint at, const String& selected) { showMenu(at, selected); };
    summary_->OnCopyAll = [this] { CopyStatistics(); };
    layout->addWidget(summary_);
    views_ = new QLabel(this);
    views_->setObjectName(QStringLiteral("FigureViews"));
    views_->setTextFormat(Qt::RichText);
    views_->setWordWrap(true);
    views_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                    Qt::LinksAccessibleByKeyboard);
    views_->setFocusPolicy(Qt::StrongFocus);
    views_->setAccessibleName(QStringLiteral("What the figures show"));
    // A label has no callbacks for its menu and Ctrl+C; eventFilter deals with both.
    views_->installEventFilter(this);
    // The links carry the short words that showViews writes and followLink compares.
    connect(views_, &QLabel::linkActivated, this, [this](const QString& link) { followLink(link); });
    layout->addWidget(views_);
    // The tables and plots scroll where all their rows (a deep picture's,
    // the percentiles) are more than the panel has room for.
    figuresArea_ = new FiguresArea(this);
    auto* figures = new QWidget(figuresArea_);
    figures->setObjectName(QStringLiteral("Channels"));
    auto* channels = new QVBoxLayout(figures);
    channels->setContentsMargins(0, 0, 0, 0);
    channels->setSpacing(0);
    // figures_ and plots_ use the channel number as index, as do the statistics; the table stands
    // above its plot.
    for (int c = 0; c < 3; ++c) {
        if (c > 0)
            channels->addSpacing(4);
        // The panel is passed as the receiver of the cells' events, so that eventFilter serves
        // them as well.
        figures_[c] = new FiguresTable(c, figures, this);
        channels->addWidget(figures_[c]);
        plots_[c] = new LevelPlot(c, figures);
        // The same path for mouse and keyboard: a new level in a plot becomes the text of the one
        // readout below.
        plots_[c]->OnLevel = [this](int channel, int level) { showReadout(channel, level); };
        channels->addWidget(plots_[c]);
    }
    figuresArea_->setWidget(figures);
    layout->addWidget(figuresArea_);
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("LevelReadout"));
    readout_->setTextFormat(Qt::PlainText);
    // A wrapped readout can change its height, which is why refitFigures has to check the tables
    // afterwards.
    readout_->setWordWrap(true);
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setFocusPolicy(Qt::ClickFocus);
    readout_->installEventFilter(this);
    // No name of its own: assistive technology hears its text, the readout.
    readout_->setAccessibleDescription(QStringLiteral("Level under the pointer"));
    layout->addWidget(readout_);
    // Takes the height left over, so that the parts stay together at the top.
    layout->addStretch(1);
    // Giving the panel the focus gives it to the first plot; Tab then goes on to the second and
    // the third.
    setFocusProxy(plots_[0]);
    QWidget::setTabOrder(plots_[0], plots_[1]);
    QWidget::setTabOrder(plots_[1], plots_[2]);
    // Keeps the panel up to date without the commands knowing of it. Until Loaded has found the
    // panes, Refresh returns at once.
    AddEventObserver(this, [this] { Refresh(); });
}

TStatisticsPanel::~TStatisticsPanel()
{
    // The observer holds a pointer to this panel and must be gone before the panel is.
    RemoveEventObserver(this);
}

// Needs the three pane names, which the form description sets as properties, and the owner in
// which to look them up. A name that is missing, or that belongs to something other than an image,
// ends the reading of the form with an error.
void TStatisticsPanel::Loaded()
{
    TControl::Loaded();
    const auto find = [this](const String& name) -> TImage* {
        TComponent* owner = GetOwner();
        auto* pane = owner ? dynamic_cast<TImage*>(owner->FindComponent(name)) : nullptr;
        if (!pane)
            throw EReadError(
                QStringLiteral("%1 follows the pane %2, which the form does not have.").arg(GetName(), name));
        return pane;
    };
    source_ = find(SourcePaneName);
    working_ = find(WorkingPaneName);
    histogram_ = find(HistogramPaneName);
    Refresh();
}

// Brings everything shown in line with the panes. The order counts: first which picture is loaded,
// then which one the histograms belong to, then the statistics, and the widgets after that.
void TStatisticsPanel::Refresh()
{
    // The panel can be shown before Loaded has run; there is nothing to read from then.
    if (!source_ || !working_ || !histogram_)
        return;
    const TGraphic* graphic = source_->Picture->Graphic;
    // Another graphic object in the source pane counts as a new load. The number tells two loads
    // of the same file apart, which the name could not.
    if (graphic != loadedGraphic_) {
        loadedGraphic_ = graphic;
        ++loadNumber_;
        loadedName_ = graphic ? graphic->FileName() : String();
    }
    const std::shared_ptr<const TPaneReadout> readout = histogram_->Readout;
    // Another readout object means that the histograms were drawn again, from the picture loaded
    // now. The load number above must be up to date by this point, or they would be put down to
    // the picture before.
    if (readout.get() != histogramReadout_) {
        histogramReadout_ = readout.get();
        // Held so that its address cannot be given to a later readout, which the comparison above
        // would then take for this one.
        heldReadout_ = readout;
        histogramsDrawn_ = readout != nullptr;
        histogramLoadNumber_ = loadNumber_;
        histogramName_ = loadedName_;
    }
    statistics_ = StatisticsOfPanes(source_, working_);
    showSummary();
    showViews();
    showPlots();
    // Finds the first plot with a level selected, so that its readout is written again from the
    // new counts; -1 brings back the hint.
    int shown = -1;
    for (int c = 0; c < 3 && shown < 0; ++c)
        if (plots_[c]->Level() >= 0)
            shown = c;
    showReadout(shown, shown >= 0 ? plots_[shown]->Level() : -1);
    // Last: how wide the tables may be depends on the room the rest leaves.
    showFigures();
}

// Writes the text at the top as lines of markup: name, size and kind, what is being compared,
// notes on colour and depth, damage, and whether the histograms belong to this picture. Text that
// comes from the file is escaped before it goes in.
void TStatisticsPanel::showSummary()
{
    QStringList lines;
    const QLocale shown = locale();
    const TGraphic* graphic = source_->Picture->Graphic;
    if (!graphic) {
        lines << QStringLiteral("<b>No picture loaded.</b> Load one to see its statistics here.");
    } else {
        // Bytes of the name that are not UTF-8 show as U+FFFD.
        const String name = FileNameText(graphic->FileName()).toHtmlEscaped();
        lines << QStringLiteral("<b>%1</b>").arg(name.isEmpty() ? QStringLiteral("(a picture without a file)") : name);
        const PictureKind kind = graphic->Kind();
        lines << QStringLiteral("%1 × %2 pixels, %3")
                     .arg(shown.toString(graphic->GetWidth()))
                     .arg(shown.toString(graphic->GetHeight()))
                     .arg(kind.description.toHtmlEscaped());
        if (!statistics_) {
            lines << QStringLiteral("<b>It could not be decoded: there are no statistics.</b>");
        } else {
            const std::optional<StoredFigures>& stored = statistics_->stored;
            const String working = Whole(shown, statistics_->working[0].statistics.pixels);
            // The choice of sRGB outlasts a picture, so it counts only if this one has such
            // figures. Otherwise the text falls through to the stored values or the plain
            // sentence, as shownFigures does.
            if (srgbShown_ && statistics_->srgb) {
                lines << QStringLiteral("<b>In sRGB</b>: the whole picture (%1 pixels) converted from its colour "
                                        "profile with Qt's QColorSpace, relative colorimetric, beside the working "
                                        "image (%2 pixels, as stored).")
                             .arg(Whole(shown, (*statistics_->srgb)[0].statistics.pixels), working);
            } else if (stored && storedShown_) {
                // Mentioned only where there is an alpha channel and at least one pixel was left
                // out.
                const String left =
                    stored->alpha && stored->transparent
                        ? QStringLiteral(", %1 fully transparent left out").arg(Whole(shown, stored->transparent))
                        : String();
                lines << QStringLiteral("<b>Stored values</b> of the whole picture (%1 pixels%2) beside the working "
                                        "image (%3 pixels).")
                             .arg(Whole(shown, stored->colour[0].statistics.pixels), left, working);
            } else if (stored) {
                lines << QStringLiteral("<b>As shown</b>: the whole picture (%1 pixels) %2, beside the working image "
                                        "(%3 pixels).")
                             .arg(Whole(shown, statistics_->picture[0].statistics.pixels),
                                  stored->alpha ? QStringLiteral("on white") : QStringLiteral("after its dithering"),
                                  working);
            } else {
                lines << QStringLiteral(
                             "Figures of the whole picture (%1 pixels) beside the working image (%2 pixels).")
                             .arg(Whole(shown, statistics_->picture[0].statistics.pixels), working);
            }
            // Also true in the sRGB view, because SetSrgbShown turns storedShown_ on with it.
            if (stored && stored->alpha && storedShown_) {
                const ChannelStatistics& a = stored->alpha->statistics;
                lines << QStringLiteral("Alpha: mean %1, range %2–%3, median %4; fully transparent %5.")
                             .arg(shown.toString(a.mean, 'f', 2), shown.toString(a.minimum), shown.toString(a.maximum),
                                  shown.toString(a.median),
                                  Share(shown, stored->transparent,
                                        a.pixels ? double(stored->transparent) / double(a.pixels) : 0,
                                        QStringLiteral(" ")));
            }
            QStringList notes;
            // A picture without separate stored figures has a single view, which is called stored
            // values whatever the flag says.
            const String values =
                stored && !storedShown_ ? QStringLiteral("As shown") : QStringLiteral("Stored values");
            if (srgbShown_ && statistics_->srgb)
                notes << QStringLiteral("Colour-managed: the embedded colour profile is applied.");
            else
                notes << (kind.colourProfile ? QStringLiteral("%1, not colour-managed: the embedded colour "
                                                              "profile is not applied.")
                                                   .arg(values)
                                             : QStringLiteral("%1, not colour-managed.").arg(values));
            if (kind.colourProfile)
                notes << (kind.profileDescription.isEmpty()
                              ? QStringLiteral("Its colour profile has no description Qt reads.")
                              : QStringLiteral("Colour profile: “%1”.").arg(kind.profileDescription.toHtmlEscaped()));
            // 1 is EXIF's upright position and needs no note.
            if (kind.orientation != 1)
                notes << QStringLiteral("EXIF orientation %1 is not applied.").arg(shown.toString(kind.orientation));
            if (kind.reducedTo8Bits)
                notes << QStringLiteral("Samples of more than 8 bits are reduced to 8.");
            if (kind.frames > 1)
                notes << QStringLiteral("Only the first of its %1 frames is counted.").arg(shown.toString(kind.frames));
            lines << notes.join(QLatin1Char(' '));
            // What is wrong with the data, in one paragraph.
            QStringList damage;
            const DecodeCompleteness& whole = statistics_->completeness;
            if (!whole.Complete())
                damage << QStringLiteral("<b>Incomplete:</b> the data end before the picture does; the rows the "
                                         "decoder filled in are counted too.");
            if (whole.warnings > 0)
                damage << QStringLiteral("<b>%1 libjpeg warning%2</b> (damaged or missing data) while decoding.")
                              .arg(shown.toString(whole.warnings))
                              .arg(whole.warnings == 1 ? "" : "s");
            if (!damage.isEmpty())
                lines << damage.join(QLatin1Char(' '));
        }
        // Outside the test for statistics, so the state of the histograms is told for a picture
        // that could not be decoded too.
        if (!histogramsDrawn_) {
            lines << QStringLiteral("The histogram panes are empty: \"Button3\" draws them.");
        } else if (histogramLoadNumber_ != loadNumber_) {
            const String earlier =
                histogramName_.isEmpty()
                    ? QStringLiteral("the blank channel panes from before this picture")
                    // On a line of its own, a name breaks only where
                    // it is wider than the panel.
                    : QStringLiteral("an earlier picture,<br>%1").arg(FileNameText(histogramName_).toHtmlEscaped());
            lines << QStringLiteral("<b>The histogram panes show %1</b>: press \"Button3\" to draw this one's.")
                         .arg(earlier);
        }
    }
    summary_->SetHtml(lines.join(QStringLiteral("<br>")));
}

// The width between the layout's side margins. These are 6 each, so a content width of 270 leaves
// 258, just what a plot takes.
int TStatisticsPanel::figuresRoom() const
{
    const QMargins margins = layout()->contentsMargins();
    return contentsRect().width() - margins.left() - margins.right();
}

// The height the tables and plots may take without scrolling. With 400 inside the frame, margins
// of 3 and 1, a summary of 90, links of 30 and a readout of 15, it is 261. The links count only
// while they are shown.
int TStatisticsPanel::figuresSpace() const
{
    const QMargins margins = layout()->contentsMargins();
    const int width = figuresRoom();
    return contentsRect().height() - margins.top() - margins.bottom() - summary_->heightForWidth(width) -
           (views_->isVisibleTo(this) ? views_->heightForWidth(width) : 0) - readout_->heightForWidth(width);
}

// The figures of the view in effect, or null without statistics. sRGB comes first, then the stored
// values, and the picture as shown is used where the chosen one does not exist. The pointer leads
// into statistics_ and must not be kept past the next Refresh.
const std::array<ChannelFigures, 3>* TStatisticsPanel::shownFigures() const
{
    if (!statistics_)
        return nullptr;
    if (srgbShown_ && statistics_->srgb)
        return &*statistics_->srgb;
    return storedShown_ && statistics_->stored ? &statistics_->stored->colour : &statistics_->picture;
}

// True when one table and one plot are enough: a grey picture while stored values are chosen and
// the sRGB view is not in effect. In the other views it has three channels like any picture.
bool TStatisticsPanel::oneGreyChannel() const
{
    return statistics_ && storedShown_ && !(srgbShown_ && statistics_->srgb) &&
           statistics_->kind.colourSpace == QLatin1String("grey");
}

// Hands each plot its counts and hides the second and third channel, table and plot together, for
// a single grey one.
void TStatisticsPanel::showPlots()
{
    const std::array<ChannelFigures, 3>* shown = shownFigures();
    const bool grey = oneGreyChannel();
    for (int c = 0; c < 3; ++c) {
        plots_[c]->SetCounts(shown ? &(*shown)[c].counts : nullptr);
        plots_[c]->setVisible(!grey || c == 0);
        figures_[c]->setVisible(!grey || c == 0);
    }
    // Set each time, so that "Grey" turns back into "Red" with the next colour picture.
    plots_[0]->SetChannelName(grey ? QStringLiteral("Grey") : QString::fromLatin1(kChannelNames[0]));
}

void TStatisticsPanel::SetStoredValuesShown(bool shown)
{
    storedShown_ = shown;
    // The two flags stand for one choice of three views, so choosing stored or shown values ends
    // the sRGB view.
    srgbShown_ = false;
    Refresh();
}

void TStatisticsPanel::SetSrgbShown(bool shown)
{
    srgbShown_ = shown;
    // When sRGB is turned off, or a picture has no such figures, the stored values are what
    // remains.
    if (shown)
        storedShown_ = true;
    Refresh();
}

void TStatisticsPanel::SetPercentilesShown(bool shown)
{
    // Percentiles change neither the statistics nor the summary, so a full Refresh is not needed.
    // The links go first, as their height is part of what showFigures reckons with.
    percentilesShown_ = shown;
    showViews();
    showFigures();
}

// Carries out the links written by showViews; the words must agree with those there. An unknown
// word does nothing, nor does "inspect" while OnInspect is unset.
void TStatisticsPanel::followLink(const QString& link)
{
    if (link == QLatin1String("percentiles"))
        SetPercentilesShown(!percentilesShown_);
    else if (link == QLatin1String("stored"))
        SetStoredValuesShown(true);
    else if (link == QLatin1String("shown"))
        SetStoredValuesShown(false);
    else if (link == QLatin1String("srgb"))
        SetSrgbShown(true);
    else if (link == QLatin1String("inspect") && OnInspect)
        OnInspect();
}

void TStatisticsPanel::showViews()
{
    if (!statistics_) {
        // Hidden as well as emptied, so that figuresSpace does not count its height.
        views_->clear();
        views_->hide();
        return;
    }
    QStringList views;
    const bool srgb = srgbShown_ && statistics_->srgb;
    // A picture with neither has one view and nothing to choose from, so the line of choices is
    // left out.
    if (statistics_->stored || statistics_->srgb) {
        // The view shown in bold, the others as links to them.
        const auto choice = [](bool current, const char* link, const char* text) {
            return current ? QStringLiteral("<b>%1</b>").arg(QLatin1String(text))
                           : QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(link), QLatin1String(text));
        };
        // storedShown_ is also on in the sRGB view, so that has to be ruled out, or two choices
        // would be bold.
        QStringList choices{choice(storedShown_ && !srgb, "stored", "Stored values")};
        if (statistics_->stored)
            choices << choice(!storedShown_, "shown", "as shown");
        if (statistics_->srgb)
            choices << choice(srgb, "srgb", "in sRGB");
        views << choices.join(QStringLiteral(" · "));
    }
    // The inspector's way in shares the line with the percentiles: it takes no
    // height the figures need, and Ctrl+I opens it from the keyboard.
    views << (percentilesShown_ ? QStringLiteral("<a href=\"percentiles\">Hide the percentiles</a>")
                                : QStringLiteral("<a href=\"percentiles\">Show the percentiles</a>")) +
                 QStringLiteral(" · <a href=\"inspect\">Inspect the channels</a> (Ctrl+I)");
    views_->setText(views.join(QStringLiteral("<br>")));
    views_->show();
}

// Fits the tables in up to two passes: at the full width first and, if they are then too tall, at
// the width beside a scroll bar. With a room of 300 and a bar of 14 the second pass has 286.
void TStatisticsPanel::showFigures()
{
    // Remembered so that refitFigures can tell whether a new readout changes the room.
    readoutHeight_ = readout_->heightForWidth(figuresRoom());
    showFigures(figuresRoom());
    // Taller than the room below the summary, they scroll: beside the scroll
    // bar, worked out here so that its showing does not narrow them after.
    if (figuresArea_->widget()->sizeHint().height() > figuresSpace())
        showFigures(figuresRoom() - figuresArea_->verticalScrollBar()->sizeHint().width());
}

// Fills the three tables for a given width. The left column follows the view in effect, the right
// one is the working image in every view.
void TStatisticsPanel::showFigures(int room)
{
    const std::array<ChannelFigures, 3>* shown = shownFigures();
    const bool grey = oneGreyChannel();
    for (int c = 0; c < 3; ++c) {
        if (!shown || (grey && c > 0)) {
            // Nothing to hear in a table with no figures, or one hidden.
            figures_[c]->Show(nullptr, nullptr, room);
            continue;
        }
        FiguresTable::More more;
        if (grey)
            more.heading = QStringLiteral("Grey");
        // Rows at the full depth are added only for a picture that has such figures. The pointers
        // lead into statistics_, which stays as it is during the call.
        if (statistics_->fullDepth) {
            more.fullDepth = &statistics_->fullDepth->channels[std::size_t(c)];
            more.depth = statistics_->kind.depth;
            more.levels = statistics_->fullDepth->levels;
        }
        // The percentiles are passed along in any case; this flag decides whether the table shows
        // them.
        more.percentiles = percentilesShown_;
        more.picturePercentiles = &(*shown)[c].percentiles;
        more.workingPercentiles = &statistics_->working[c].percentiles;
        figures_[c]->Show(&(*shown)[c].statistics, &statistics_->working[c].statistics, room, more);
    }
}

// Shows the count of one level, or the hint when channel or level is -1. Without statistics the
// line is empty, as the plots then have nothing to point at.
void TStatisticsPanel::showReadout(int channel, int level)
{
    if (channel < 0 || level < 0 || !statistics_) {
        readout_->setText(statistics_ ? QStringLiteral("Point at a level, or tab to a histogram and use the arrow "
                                                       "keys, to read its count.")
                                      : String());
    } else {
        const String name = oneGreyChannel() ? QStringLiteral("Grey") : QString::fromLatin1(kChannelNames[channel]);
        // shownFigures cannot be null here, since statistics_ was tested above. The text is the
        // one the plot's CurrentReadout gives.
        readout_->setText(LevelText(name, level, (*shownFigures())[channel].counts, locale()));
    }
    refitFigures();
}

void TStatisticsPanel::refitFigures()
{
    // A readout of more lines or fewer leaves the tables less room or more.
    if (readout_->heightForWidth(figuresRoom()) != readoutHeight_)
        showFigures();
}

// The figures of the view on screen as text for copying; the flags are read in the same order as
// in shownFigures. Empty without statistics.
String TStatisticsPanel::StatisticsText() const
{
    if (!statistics_)
        return String();
    const FiguresShown shown = srgbShown_ && statistics_->srgb ? FiguresShown::Srgb
                               : storedShown_                  ? FiguresShown::Stored
                                                               : FiguresShown::AsShown;
    return StatisticsTable(*statistics_, shown);
}

// False, with the clipboard left as it was, when there is nothing to copy.
bool TStatisticsPanel::CopyStatistics()
{
    const String text = StatisticsText();
    if (text.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

String TStatisticsPanel::CountsText() const
{
    // Unlike StatisticsText it passes no view on, so the choice of view has no part in it.
    return statistics_ ? CountsTable(*statistics_) : String();
}

bool TStatisticsPanel::CopyCounts()
{
    const String text = CountsText();
    if (text.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

QTextEdit* TStatisticsPanel::Summary() const
{
    return summary_;
}

String TStatisticsPanel::SummaryText() const
{
    return summary_->toPlainText();
}

// The channel is an index from 0 to 2. The text has the rows visible in the table, so the
// percentiles are in it only while they are shown.
String TStatisticsPanel::FiguresText(int channel) const
{
    return figures_[channel]->Text();
}

String TStatisticsPanel::ViewsText() const
{
    // The label holds markup; this gives the words without the tags.
    return QTextDocumentFragment::fromHtml(views_->text()).toPlainText();
}

String TStatisticsPanel::ReadoutText() const
{
    return readout_->text();
}

// Gets the keys the child widgets pass on, such as Ctrl+C from a plot. The summary and the labels
// deal with that key themselves.
void TStatisticsPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopyStatistics();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TStatisticsPanel::mousePressEvent(QMouseEvent* event)
{
    // A click on no text nor histogram still goes to the panel, so that Ctrl+C
    // then copies its figures: the text takes the focus, with nothing selected.
    summary_->ClearSelection();
    // The panel's own focus would go to its proxy, the first plot, and select a level there.
    summary_->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

// The selection is passed by value because the menu's action uses it later. "Copy" is offered only
// if something is selected; the other two entries are always there, but greyed out without
// statistics.
void TStatisticsPanel::showMenu(QPoint globalPosition, String selected)
{
    QMenu menu(this);
    if (!selected.isEmpty())
        menu.addAction(QStringLiteral("Copy"), [selected] { QGuiApplication::clipboard()->setText(selected); });
    QAction* copy = menu.addAction(QStringLiteral("Copy statistics"), [this] { CopyStatistics(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(statistics_.has_value());
    QAction* counts = menu.addAction(QStringLiteral("Copy counts"), [this] { CopyCounts(); });
    counts->setEnabled(statistics_.has_value());
    menu.exec(globalPosition);
}

void TStatisticsPanel::contextMenuEvent(QContextMenuEvent* event)
{
    // A right-click on the panel itself has no selected text to offer.
    showMenu(event->globalPos(), String());
}

void TStatisticsPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Catches up with whatever changed in the panes while the panel was hidden.
    Refresh();
}

void TStatisticsPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A new width can change where the texts wrap and whether the counts fit beside their
    // percentages; a new height, whether the tables scroll. The figures themselves stay the same.
    showFigures();
}

bool TStatisticsPanel::event(QEvent* event)
{
    // The hint goes beside the panel, not over the figures being read.
    if (event->type() == QEvent::ToolTip) {
        ShowTipBeside(this, static_cast<QHelpEvent*>(event)->globalPos(), toolTip());
        return true;
    }
    // The numbers were written as text by the old locale and have to be written again.
    if (event->type() == QEvent::LocaleChange)
        Refresh();
    return QFrame::event(event);
}

// Serves the view links, the readout and the table cells, which are all labels. It gives them the
// panel's menu and its Ctrl+C, with the label's own selection where there is one.
bool TStatisticsPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), label->selectedText());
        // Handled here, so that the label does not open a menu of its own as well.
        return true;
    }
    // Ctrl+C copies what is selected in the text, and the figures otherwise.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (label->hasSelectedText())
            QGuiApplication::clipboard()->setText(label->selectedText());
        else
            CopyStatistics();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// ---- The class for form descriptions

void RegisterStatisticsPanelClass(ComponentClasses& classes)
{
    // Makes the setter for one of the three pane properties from a pointer to the member it fills.
    // It stores the name alone; Loaded looks up the pane once the form is read.
    const auto paneName = [](String TStatisticsPanel::*member) {
        return [member](TComponent& c, const FormValue& v) {
            // The description must give the bare name of a component, not a quoted text or a
            // number.
            if (v.kind != FormValue::Kind::Identifier)
                v.Refuse(QStringLiteral("the name of a pane"));
            dynamic_cast<TStatisticsPanel&>(c).*member = v.text;
        };
    };
    // Ties the class name to a factory, the setters of its three properties and the entry of
    // TControl. That entry is looked up right here, so TControl has to be registered before this
    // runs.
    classes.Register({
        QStringLiteral("TStatisticsPanel"),
        [] { return static_cast<TComponent*>(new TStatisticsPanel); },
        {
            {QStringLiteral("sourcepane"), paneName(&TStatisticsPanel::SourcePaneName)},
            {QStringLiteral("workingpane"), paneName(&TStatisticsPanel::WorkingPaneName)},
            {QStringLiteral("histogrampane"), paneName(&TStatisticsPanel::HistogramPaneName)},
        },
        classes.Find(QStringLiteral("TControl")),
    });
}
