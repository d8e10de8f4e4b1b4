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
#include <QPushButton>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

constexpr int kPlotHeight = 24;
const char* const kChannelNames[] = {"Red", "Green", "Blue"};
const QColor kChannelColours[] = {QColor(0xFF, 0, 0), QColor(0, 0xB0, 0), QColor(0, 0, 0xFF)};

// A whole number as the window writes every number: by its locale.
String Whole(const QLocale& locale, std::uint64_t n)
{
    return locale.toString(static_cast<qulonglong>(n));
}

String Share(const QLocale& locale, std::uint64_t count, double share, const String& between)
{
    if (count == 0)
        return QStringLiteral("0%");
    if (share < 0.0001)
        return QStringLiteral("<%1%%2(%3)").arg(locale.toString(0.01, 'f', 2), between, Whole(locale, count));
    return QStringLiteral("%1%%2(%3)").arg(locale.toString(share * 100, 'f', 2), between, Whole(locale, count));
}

// The readout of one level: "Red level 200: 4,990 pixels (99.8%)".
String LevelText(int channel, int level, const LevelCountTable& counts, const QLocale& locale)
{
    std::uint64_t pixels = 0;
    for (const std::uint64_t count : counts)
        pixels += count;
    const std::uint64_t count = counts[level];
    const double share = pixels ? double(count) / double(pixels) : 0;
    return QStringLiteral("%1 level %2: %3 pixel%4 (%5%)")
        .arg(kChannelNames[channel])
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
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDocumentMargin(0);
        QPalette colours = palette();
        colours.setBrush(QPalette::Base, colours.window());
        setPalette(colours);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setFocusPolicy(Qt::ClickFocus);
    }

    void SetHtml(const String& html)
    {
        // The parser takes every other space (the narrow no-break space some
        // locales group digits with) for a plain one, where spaces collapse.
        setHtml(QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>").arg(html));
        setAccessibleName(toPlainText());
        updateGeometry();
    }
    bool HasSelection() const { return textCursor().hasSelection(); }
    void ClearSelection() { moveCursor(QTextCursor::Start); }

    std::function<void(QPoint, const String&)> OnMenu;
    std::function<void()> OnCopyAll;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        return static_cast<int>(std::ceil(copy->size().height()));
    }
    QSize sizeHint() const override { return {64, heightForWidth(width())}; }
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
            event->accept();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (OnMenu)
            OnMenu(event->globalPos(), textCursor().selection().toPlainText());
    }
    void wheelEvent(QWheelEvent* event) override { event->ignore(); } // nothing to scroll
};

// ---- The figures

FiguresTable::FiguresTable(int channel, QWidget* parent) : QWidget(parent), channel_(channel)
{
    setObjectName(QStringLiteral("%1Figures").arg(kChannelNames[channel]));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < 3; ++column) {
            auto* cell = new QLabel(this);
            cell->setTextFormat(Qt::PlainText);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            cell->setFocusPolicy(Qt::ClickFocus);
            cell->setAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignRight | Qt::AlignTop);
            if (row == 0) {
                QFont bold = cell->font();
                bold.setBold(true);
                cell->setFont(bold);
            }
            grid->addWidget(cell, row, column);
            cells_[row][column] = cell;
        }
    cells_[0][0]->setText(QString::fromLatin1(kChannelNames[channel]));
    cells_[0][1]->setText(QStringLiteral("picture"));
    cells_[0][2]->setText(QStringLiteral("working"));
    const char* const names[] = {"mean", "deviation", "range", "median", "mode", "clipped at 0", "clipped at 255"};
    for (int row = 1; row < kRows; ++row)
        cells_[row][0]->setText(QString::fromLatin1(names[row - 1]));
}

void FiguresTable::Show(const ChannelStatistics* picture, const ChannelStatistics* working, int room)
{
    for (int row = 1; row < kRows; ++row)
        for (QLabel* cell : cells_[row])
            cell->setVisible(picture && working);
    if (!picture || !working)
        return;
    const QLocale shown = locale();
    const auto decimal = [&shown](double value) { return shown.toString(value, 'f', 2); };
    const auto range = [&shown](const ChannelStatistics& s) {
        return QStringLiteral("%1–%2").arg(shown.toString(s.minimum), shown.toString(s.maximum));
    };
    const auto fill = [&](const String& between) {
        const std::pair<const ChannelStatistics*, int> columns[] = {{picture, 1}, {working, 2}};
        for (auto [s, column] : columns) {
            cells_[1][column]->setText(decimal(s->mean));
            cells_[2][column]->setText(decimal(s->standardDeviation));
            cells_[3][column]->setText(range(*s));
            cells_[4][column]->setText(shown.toString(s->median));
            cells_[5][column]->setText(shown.toString(s->mode));
            cells_[6][column]->setText(Share(shown, s->atZero, s->ShareAtZero(), between));
            cells_[7][column]->setText(Share(shown, s->at255, s->ShareAt255(), between));
        }
    };
    fill(QStringLiteral(" "));
    if (layout()->minimumSize().width() > room)
        fill(QStringLiteral("\n"));
    for (int row = 1; row < kRows; ++row)
        for (int column = 1; column < 3; ++column)
            cells_[row][column]->setAccessibleName(QStringLiteral("%1 %2, %3: %4")
                                                       .arg(cells_[0][0]->text(), cells_[row][0]->text(),
                                                            cells_[0][column]->text(),
                                                            String(cells_[row][column]->text()).replace('\n', ' ')));
}

String FiguresTable::Text() const
{
    QStringList lines;
    for (const auto& row : cells_) {
        if (!row[0]->isVisibleTo(this))
            continue;
        QStringList cells;
        for (const QLabel* cell : row)
            cells << cell->text().replace('\n', ' ');
        lines << cells.join('\t');
    }
    return lines.join('\n');
}

// ---- The plot

LevelPlot::LevelPlot(int channel, QWidget* parent) : QWidget(parent), channel_(channel)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setObjectName(QStringLiteral("%1Levels").arg(kChannelNames[channel]));
    setAccessibleName(QStringLiteral("%1 levels of the whole picture, log scale").arg(kChannelNames[channel]));
    setAccessibleDescription(QStringLiteral("Level 0 at the left, 255 at the right; the arrow keys read the count of each level"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleImage::Register();
}

int LevelPlot::plotTop() const
{
    return fontMetrics().height();
}

QSize LevelPlot::sizeHint() const
{
    // The caption, the plot in its frame, the tick marks and their levels.
    return {256 + 2, plotTop() + kPlotHeight + 2 + 3 + fontMetrics().height()};
}

void LevelPlot::SetCounts(const LevelCountTable* counts)
{
    if (counts)
        counts_ = *counts;
    else
        counts_.reset();
    update();
}

String LevelPlot::CurrentReadout() const
{
    if (level_ < 0 || !counts_)
        return {};
    return LevelText(channel_, level_, *counts_, locale());
}

void LevelPlot::SetLevel(int level)
{
    level = std::clamp(level, -1, 255);
    if (level == level_)
        return;
    level_ = level;
    update();
    AccessibleImage::ReadoutChanged(this);
    if (OnLevel)
        OnLevel(channel_, level_);
}

int LevelPlot::levelAt(int x) const
{
    const int level = x - 1;
    return level >= 0 && level < 256 ? level : -1;
}

bool LevelPlot::event(QEvent* event)
{
    // The panel's hint would cover the figures below while this is read.
    if (event->type() == QEvent::ToolTip) {
        QToolTip::hideText();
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
    painter.drawText(QRect(1, 0, 256, top), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("whole picture, log scale"));
    painter.fillRect(0, top, 258, kPlotHeight + 2, palette().color(QPalette::Mid));
    painter.fillRect(1, top + 1, 256, kPlotHeight, Qt::white);
    const int bottom = top + kPlotHeight + 2;
    const QLocale shown = locale();
    for (const int level : {0, 128, 255}) {
        painter.drawLine(1 + level, bottom, 1 + level, bottom + 2);
        const String text = shown.toString(level);
        const int width = metrics.horizontalAdvance(text);
        const int left = level == 0 ? 0 : level == 255 ? 258 - width : 1 + level - width / 2;
        painter.drawText(QRect(left, bottom + 3, width, metrics.height()), Qt::AlignCenter, text);
    }
    if (counts_) {
        const std::array<int, 256> heights = LogScaleBarHeights(*counts_, kPlotHeight);
        painter.setPen(kChannelColours[channel_]);
        for (int level = 0; level < 256; ++level) {
            if (heights[level] > 0)
                painter.drawLine(1 + level, top + 1 + kPlotHeight - heights[level], 1 + level, top + kPlotHeight);
        }
    }
    if (level_ >= 0) {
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
    SetLevel(levelAt(event->position().toPoint().x()));
}

void LevelPlot::leaveEvent(QEvent*)
{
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
    if (level_ < 0)
        SetLevel(0);
    update();
}

void LevelPlot::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    SetLevel(-1);
}

// ---- The panel

TStatisticsPanel::TStatisticsPanel(QWidget* parent) : QFrame(parent), TControl(this)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    // The described size is the panel's size: the layout fits inside it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(1);
    summary_ = new PanelText(this);
    summary_->OnMenu = [this](QPoint at, const String& selected) { showMenu(at, selected); };
    summary_->OnCopyAll = [this] { CopyStatistics(); };
    layout->addWidget(summary_);
    for (int c = 0; c < 3; ++c) {
        layout->addSpacing(2);
        figures_[c] = new FiguresTable(c, this);
        for (int row = 0; row < FiguresTable::kRows; ++row)
            for (int column = 0; column < 3; ++column)
                figures_[c]->Cell(row, column)->installEventFilter(this);
        layout->addWidget(figures_[c]);
        plots_[c] = new LevelPlot(c, this);
        plots_[c]->OnLevel = [this](int channel, int level) { showReadout(channel, level); };
        layout->addWidget(plots_[c]);
    }
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("LevelReadout"));
    readout_->setTextFormat(Qt::PlainText);
    readout_->setWordWrap(true);
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setFocusPolicy(Qt::ClickFocus);
    readout_->installEventFilter(this);
    // No name of its own: assistive technology hears its text, the readout.
    readout_->setAccessibleDescription(QStringLiteral("Level under the pointer"));
    // Beside the readout, where it takes no height of its own. Out of the Tab
    // cycle, which stays the form's; Ctrl+I does what it does from the keyboard.
    auto* readoutRow = new QHBoxLayout;
    readoutRow->addWidget(readout_, 1);
    layout->addLayout(readoutRow);
    inspect_ = new QPushButton(QStringLiteral("Inspect"), this);
    inspect_->setFocusPolicy(Qt::ClickFocus);
    inspect_->setAccessibleName(QStringLiteral("Inspect the picture's channels (Ctrl+I)"));
    inspect_->setToolTip(QStringLiteral("Open the channel inspector on the picture (Ctrl+I)"));
    connect(inspect_, &QPushButton::clicked, this, [this] {
        if (OnInspect)
            OnInspect();
    });
    readoutRow->addWidget(inspect_, 0, Qt::AlignTop);
    layout->addStretch(1);
    setFocusProxy(plots_[0]);
    QWidget::setTabOrder(plots_[0], plots_[1]);
    QWidget::setTabOrder(plots_[1], plots_[2]);
    AddEventObserver(this, [this] { Refresh(); });
}

TStatisticsPanel::~TStatisticsPanel()
{
    RemoveEventObserver(this);
}

void TStatisticsPanel::Loaded()
{
    TControl::Loaded();
    const auto find = [this](const String& name) -> TImage* {
        TComponent* owner = GetOwner();
        auto* pane = owner ? dynamic_cast<TImage*>(owner->FindComponent(name)) : nullptr;
        if (!pane)
            throw EReadError(QStringLiteral("%1 follows the pane %2, which the form does not have.").arg(GetName(), name));
        return pane;
    };
    source_ = find(SourcePaneName);
    working_ = find(WorkingPaneName);
    histogram_ = find(HistogramPaneName);
    Refresh();
}

void TStatisticsPanel::Refresh()
{
    if (!source_ || !working_ || !histogram_)
        return;
    const TGraphic* graphic = source_->Picture->Graphic;
    if (graphic != loadedGraphic_) {
        loadedGraphic_ = graphic;
        ++loadNumber_;
        loadedName_ = graphic ? graphic->FileName() : String();
    }
    const std::shared_ptr<const TPaneReadout> readout = histogram_->Readout;
    if (readout.get() != histogramReadout_) {
        histogramReadout_ = readout.get();
        heldReadout_ = readout;
        histogramsDrawn_ = readout != nullptr;
        histogramLoadNumber_ = loadNumber_;
        histogramName_ = loadedName_;
    }
    statistics_ = StatisticsOfPanes(source_, working_);
    showSummary();
    showFigures();
    for (int c = 0; c < 3; ++c)
        plots_[c]->SetCounts(statistics_ ? &statistics_->picture[c].counts : nullptr);
    int shown = -1;
    for (int c = 0; c < 3 && shown < 0; ++c)
        if (plots_[c]->Level() >= 0)
            shown = c;
    showReadout(shown, shown >= 0 ? plots_[shown]->Level() : -1);
}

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
            lines << QStringLiteral("Figures of the whole picture (%1 pixels) beside the working image (%2 pixels).")
                         .arg(Whole(shown, statistics_->picture[0].statistics.pixels))
                         .arg(Whole(shown, statistics_->working[0].statistics.pixels));
            QStringList notes;
            notes << (kind.colourProfile ? QStringLiteral("Stored values, not colour-managed: the embedded colour "
                                                          "profile is not applied.")
                                         : QStringLiteral("Stored values, not colour-managed."));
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
        if (!histogramsDrawn_) {
            lines << QStringLiteral("The histogram panes are empty: \"Button3\" draws them.");
        } else if (histogramLoadNumber_ != loadNumber_) {
            const String earlier = histogramName_.isEmpty()
                                       ? QStringLiteral("the blank channel panes from before this picture")
                                       // On a line of its own, a name breaks only where
                                       // it is wider than the panel.
                                       : QStringLiteral("an earlier picture,<br>%1")
                                             .arg(FileNameText(histogramName_).toHtmlEscaped());
            lines << QStringLiteral("<b>The histogram panes show %1</b>: press \"Button3\" to draw this one's.")
                         .arg(earlier);
        }
    }
    summary_->SetHtml(lines.join(QStringLiteral("<br>")));
}

int TStatisticsPanel::figuresRoom() const
{
    const QMargins margins = layout()->contentsMargins();
    return contentsRect().width() - margins.left() - margins.right();
}

void TStatisticsPanel::showFigures()
{
    for (int c = 0; c < 3; ++c) {
        if (statistics_)
            figures_[c]->Show(&statistics_->picture[c].statistics, &statistics_->working[c].statistics, figuresRoom());
        else
            figures_[c]->Show(nullptr, nullptr, figuresRoom());
    }
}

void TStatisticsPanel::showReadout(int channel, int level)
{
    if (channel < 0 || level < 0 || !statistics_) {
        readout_->setText(statistics_ ? QStringLiteral("Point at a level, or tab to a histogram and use the arrow "
                                                       "keys, to read its count.")
                                      : String());
        return;
    }
    readout_->setText(LevelText(channel, level, statistics_->picture[channel].counts, locale()));
}

String TStatisticsPanel::StatisticsText() const
{
    return statistics_ ? StatisticsTable(*statistics_) : String();
}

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

String TStatisticsPanel::FiguresText(int channel) const
{
    return figures_[channel]->Text();
}

String TStatisticsPanel::ReadoutText() const
{
    return readout_->text();
}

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
    summary_->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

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
    showMenu(event->globalPos(), String());
}

void TStatisticsPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    Refresh();
}

void TStatisticsPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    showFigures();
}

bool TStatisticsPanel::event(QEvent* event)
{
    // The hint goes beside the panel, not over the figures being read.
    if (event->type() == QEvent::ToolTip) {
        ShowTipBeside(this, static_cast<QHelpEvent*>(event)->globalPos(), toolTip());
        return true;
    }
    if (event->type() == QEvent::LocaleChange)
        Refresh();
    return QFrame::event(event);
}

bool TStatisticsPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), label->selectedText());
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
    const auto paneName = [](String TStatisticsPanel::*member) {
        return [member](TComponent& c, const FormValue& v) {
            if (v.kind != FormValue::Kind::Identifier)
                v.Refuse(QStringLiteral("the name of a pane"));
            dynamic_cast<TStatisticsPanel&>(c).*member = v.text;
        };
    };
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
