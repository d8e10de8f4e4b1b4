// SPDX-License-Identifier: MIT
#include "app/window/statistics_panel.h"

#include "analysis/histogram_bars.h"
#include "platform/controls/event_delivery.h"
#include "platform/controls/image.h"
#include "platform/graphics/file_system.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int kPlotHeight = 36;
const char* const kChannelNames[] = {"Red", "Green", "Blue"};
const QColor kChannelColours[] = {QColor(0xFF, 0, 0), QColor(0, 0xB0, 0), QColor(0, 0, 0xFF)};

// Lets a name without spaces wrap: a zero-width space after each slash, dash
// or underscore, and after every 24 characters of a run without one.
String Breakable(const String& text)
{
    String out;
    int run = 0;
    for (const QChar c : text) {
        out += c;
        ++run;
        if (c == QLatin1Char('/') || c == QLatin1Char('_') || c == QLatin1Char('-') || c.isSpace()) {
            run = 0;
            if (!c.isSpace())
                out += QChar(0x200B);
        } else if (run >= 24) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

// A whole number in groups of three digits, parted by a narrow no-break space.
String Whole(std::uint64_t n)
{
    String digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(0x202F));
    return digits;
}

String Share(std::uint64_t count, double share)
{
    if (count == 0)
        return QStringLiteral("0%");
    if (share < 0.0001)
        return QStringLiteral("&lt;0.01% (%1)").arg(Whole(count));
    return QStringLiteral("%1% (%2)").arg(share * 100, 0, 'f', 2).arg(Whole(count));
}

String PlainText(const String& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText().remove(QChar(0x200B));
}

} // namespace

// ---- The plot

LevelPlot::LevelPlot(int channel, QWidget* parent) : QWidget(parent), channel_(channel)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setObjectName(QStringLiteral("%1Levels").arg(kChannelNames[channel]));
    setAccessibleName(QStringLiteral("%1 levels of the whole picture, log scale").arg(kChannelNames[channel]));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LevelPlot::sizeHint() const
{
    return {256 + 2, kPlotHeight + 2};
}

void LevelPlot::SetCounts(const LevelCountTable* counts)
{
    if (counts)
        counts_ = *counts;
    else
        counts_.reset();
    update();
}

void LevelPlot::SetLevel(int level)
{
    level = std::clamp(level, -1, 255);
    if (level == level_)
        return;
    level_ = level;
    update();
    if (OnLevel)
        OnLevel(channel_, level_);
}

int LevelPlot::levelAt(int x) const
{
    const int level = x - 1;
    return level >= 0 && level < 256 ? level : -1;
}

void LevelPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    painter.fillRect(1, 1, 256, kPlotHeight, Qt::white);
    if (counts_) {
        const std::array<int, 256> heights = LogScaleBarHeights(*counts_, kPlotHeight);
        painter.setPen(kChannelColours[channel_]);
        for (int level = 0; level < 256; ++level) {
            if (heights[level] > 0)
                painter.drawLine(1 + level, 1 + kPlotHeight - heights[level], 1 + level, kPlotHeight);
        }
    }
    if (level_ >= 0) {
        painter.setPen(QColor(0, 0, 0, 110));
        painter.drawLine(1 + level_, 1, 1 + level_, kPlotHeight);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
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
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    const auto makeLabel = [this, layout] {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFocusPolicy(Qt::ClickFocus);
        label->installEventFilter(this);
        layout->addWidget(label);
        return label;
    };
    summary_ = makeLabel();
    views_ = makeLabel();
    views_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                    Qt::LinksAccessibleByKeyboard);
    views_->setFocusPolicy(Qt::StrongFocus);
    views_->setAccessibleName(QStringLiteral("What the figures show"));
    connect(views_, &QLabel::linkActivated, this, [this](const QString& link) { followLink(link); });
    for (int c = 0; c < 3; ++c) {
        layout->addSpacing(4);
        figures_[c] = makeLabel();
        plots_[c] = new LevelPlot(c, this);
        plots_[c]->OnLevel = [this](int channel, int level) { showReadout(channel, level); };
        layout->addWidget(plots_[c]);
    }
    readout_ = makeLabel();
    readout_->setAccessibleName(QStringLiteral("Level under the pointer"));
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
    showViews();
    showFigures();
    showPlots();
    int shown = -1;
    for (int c = 0; c < 3 && shown < 0; ++c)
        if (plots_[c]->Level() >= 0)
            shown = c;
    showReadout(shown, shown >= 0 ? plots_[shown]->Level() : -1);
}

void TStatisticsPanel::showSummary()
{
    QStringList lines;
    const TGraphic* graphic = source_->Picture->Graphic;
    if (!graphic) {
        lines << QStringLiteral("<b>No picture loaded.</b> Load one to see its statistics here.");
    } else {
        // Bytes of the name that are not UTF-8 show as U+FFFD.
        const String name = Breakable(FileNameText(graphic->FileName()).toHtmlEscaped());
        lines << QStringLiteral("<b>%1</b>").arg(name.isEmpty() ? QStringLiteral("(a picture without a file)") : name);
        const PictureKind kind = graphic->Kind();
        lines << QStringLiteral("%1 × %2 pixels, %3")
                     .arg(graphic->GetWidth())
                     .arg(graphic->GetHeight())
                     .arg(kind.description.toHtmlEscaped());
        if (!statistics_) {
            lines << QStringLiteral("<b>It could not be decoded: there are no statistics.</b>");
        } else {
            const std::optional<StoredFigures>& stored = statistics_->stored;
            const String working = Whole(statistics_->working[0].statistics.pixels);
            if (srgbShown_ && statistics_->srgb) {
                lines << QStringLiteral("<b>In sRGB</b>: the whole picture (%1 pixels) converted from its colour "
                                        "profile with Qt's QColorSpace, relative colorimetric, beside the working "
                                        "image (%2 pixels, as stored).")
                             .arg(Whole((*statistics_->srgb)[0].statistics.pixels), working);
            } else if (stored && storedShown_) {
                const String left = stored->alpha && stored->transparent
                                        ? QStringLiteral(", %1 fully transparent left out").arg(Whole(stored->transparent))
                                        : String();
                lines << QStringLiteral("<b>Stored values</b> of the whole picture (%1 pixels%2) beside the working "
                                        "image (%3 pixels).")
                             .arg(Whole(stored->colour[0].statistics.pixels), left, working);
            } else if (stored) {
                lines << QStringLiteral("<b>As shown</b>: the whole picture (%1 pixels) %2, beside the working image "
                                        "(%3 pixels).")
                             .arg(Whole(statistics_->picture[0].statistics.pixels),
                                  stored->alpha ? QStringLiteral("on white") : QStringLiteral("after its dithering"),
                                  working);
            } else {
                lines << QStringLiteral("Figures of the whole picture (%1 pixels) beside the working image (%2 pixels).")
                             .arg(Whole(statistics_->picture[0].statistics.pixels), working);
            }
            if (stored && stored->alpha && storedShown_) {
                const ChannelStatistics& a = stored->alpha->statistics;
                lines << QStringLiteral("Alpha: mean %1, range %2–%3, median %4; fully transparent %5.")
                             .arg(QString::number(a.mean, 'f', 2))
                             .arg(a.minimum)
                             .arg(a.maximum)
                             .arg(a.median)
                             .arg(Share(stored->transparent, a.pixels ? double(stored->transparent) / double(a.pixels) : 0));
            }
            QStringList notes;
            const String values = stored && !storedShown_ ? QStringLiteral("As shown") : QStringLiteral("Stored values");
            if (srgbShown_ && statistics_->srgb)
                notes << QStringLiteral("Colour-managed: the embedded colour profile is applied.");
            else
                notes << (kind.colourProfile ? QStringLiteral("%1, not colour-managed: the embedded colour "
                                                              "profile is not applied.").arg(values)
                                             : QStringLiteral("%1, not colour-managed.").arg(values));
            if (kind.colourProfile)
                notes << (kind.profileDescription.isEmpty()
                              ? QStringLiteral("Its colour profile has no description Qt reads.")
                              : QStringLiteral("Colour profile: “%1”.").arg(kind.profileDescription.toHtmlEscaped()));
            if (kind.orientation != 1)
                notes << QStringLiteral("EXIF orientation %1 is not applied.").arg(kind.orientation);
            if (kind.reducedTo8Bits)
                notes << QStringLiteral("Samples of more than 8 bits are reduced to 8.");
            if (kind.frames > 1)
                notes << QStringLiteral("Only the first of its %1 frames is counted.").arg(kind.frames);
            lines << notes.join(QLatin1Char(' '));
            const DecodeCompleteness& whole = statistics_->completeness;
            if (!whole.Complete())
                lines << QStringLiteral("<b>Incomplete:</b> the data end before the picture does; the rows the "
                                        "decoder filled in are counted too.");
            if (whole.warnings > 0)
                lines << QStringLiteral("<b>%1 libjpeg warning%2</b> (damaged or missing data) while decoding.")
                             .arg(whole.warnings)
                             .arg(whole.warnings == 1 ? "" : "s");
        }
        if (!histogramsDrawn_) {
            lines << QStringLiteral("The histogram panes are empty: \"Button3\" draws them.");
        } else if (histogramLoadNumber_ != loadNumber_) {
            const String earlier = histogramName_.isEmpty()
                                       ? QStringLiteral("the blank channel panes from before this picture")
                                       : QStringLiteral("an earlier picture, <b>%1</b>")
                                             .arg(Breakable(FileNameText(histogramName_).toHtmlEscaped()));
            lines << QStringLiteral("<b>The histogram panes show %1</b>: press \"Button3\" to draw this one's.")
                         .arg(earlier);
        }
    }
    summary_->setText(lines.join(QStringLiteral("<br>")));
}

const std::array<ChannelFigures, 3>* TStatisticsPanel::shownFigures() const
{
    if (!statistics_)
        return nullptr;
    if (srgbShown_ && statistics_->srgb)
        return &*statistics_->srgb;
    return storedShown_ && statistics_->stored ? &statistics_->stored->colour : &statistics_->picture;
}

bool TStatisticsPanel::oneGreyChannel() const
{
    return statistics_ && storedShown_ && !(srgbShown_ && statistics_->srgb) &&
           statistics_->kind.colourSpace == QLatin1String("grey");
}

void TStatisticsPanel::showPlots()
{
    const std::array<ChannelFigures, 3>* shown = shownFigures();
    const bool grey = oneGreyChannel();
    for (int c = 0; c < 3; ++c) {
        plots_[c]->SetCounts(shown ? &(*shown)[c].counts : nullptr);
        plots_[c]->setVisible(!grey || c == 0);
        figures_[c]->setVisible(!grey || c == 0);
    }
    plots_[0]->setAccessibleName(grey ? QStringLiteral("Grey levels of the whole picture, log scale")
                                      : QStringLiteral("%1 levels of the whole picture, log scale").arg(kChannelNames[0]));
}

void TStatisticsPanel::SetStoredValuesShown(bool shown)
{
    storedShown_ = shown;
    srgbShown_ = false;
    Refresh();
}

void TStatisticsPanel::SetSrgbShown(bool shown)
{
    srgbShown_ = shown;
    if (shown)
        storedShown_ = true;
    Refresh();
}

void TStatisticsPanel::SetPercentilesShown(bool shown)
{
    percentilesShown_ = shown;
    showViews();
    showFigures();
}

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
}

void TStatisticsPanel::showViews()
{
    if (!statistics_) {
        views_->clear();
        views_->hide();
        return;
    }
    QStringList views;
    const bool srgb = srgbShown_ && statistics_->srgb;
    if (statistics_->stored || statistics_->srgb) {
        // The view shown in bold, the others as links to them.
        const auto choice = [](bool current, const char* link, const char* text) {
            return current ? QStringLiteral("<b>%1</b>").arg(QLatin1String(text))
                           : QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(link), QLatin1String(text));
        };
        QStringList choices{choice(storedShown_ && !srgb, "stored", "Stored values")};
        if (statistics_->stored)
            choices << choice(!storedShown_, "shown", "as shown");
        if (statistics_->srgb)
            choices << choice(srgb, "srgb", "in sRGB");
        views << choices.join(QStringLiteral(" · "));
    }
    views << (percentilesShown_ ? QStringLiteral("<a href=\"percentiles\">Hide the percentiles</a>")
                                : QStringLiteral("<a href=\"percentiles\">Show the percentiles</a>"));
    views_->setText(views.join(QStringLiteral("<br>")));
    views_->show();
}

void TStatisticsPanel::showFigures()
{
    for (int c = 0; c < 3; ++c) {
        if (!statistics_) {
            figures_[c]->setText(QStringLiteral("<b>%1</b>").arg(kChannelNames[c]));
            continue;
        }
        const ChannelStatistics& p = (*shownFigures())[c].statistics;
        const ChannelStatistics& w = statistics_->working[c].statistics;
        const auto row = [](const char* name, const String& picture, const String& working) {
            return QStringLiteral("<tr><td>%1</td><td align=right>%2</td><td align=right>%3</td></tr>")
                .arg(QString::fromLatin1(name), picture, working);
        };
        const auto decimal = [](double value) { return QString::number(value, 'f', 2); };
        const auto range = [](const ChannelStatistics& s) { return QStringLiteral("%1–%2").arg(s.minimum).arg(s.maximum); };
        String table = QStringLiteral("<table cellspacing=0 cellpadding=0 width=100%>"
                                      "<tr><th align=left>%1</th><th align=right>picture&nbsp;&nbsp;</th>"
                                      "<th align=right>working</th></tr>")
                           .arg(oneGreyChannel() ? "Grey" : kChannelNames[c]);
        table += row("mean", decimal(p.mean), decimal(w.mean));
        table += row("deviation", decimal(p.standardDeviation), decimal(w.standardDeviation));
        table += row("range", range(p), range(w));
        table += row("median", QString::number(p.median), QString::number(w.median));
        table += row("mode", QString::number(p.mode), QString::number(w.mode));
        table += row("clipped at 0", Share(p.atZero, p.ShareAtZero()), Share(w.atZero, w.ShareAtZero()));
        table += row("clipped at 255", Share(p.at255, p.ShareAt255()), Share(w.at255, w.ShareAt255()));
        if (statistics_->fullDepth) {
            // At the picture's own depth: the working image has 8 bits alone.
            const FullDepthChannel& f = statistics_->fullDepth->channels[std::size_t(c)];
            const ChannelStatistics& d = f.statistics;
            const QString bits = QStringLiteral("%1-bit ").arg(statistics_->kind.depth);
            const String none = QStringLiteral("–");
            const auto fullRow = [&](const char* name, const String& value) {
                return row((bits + QLatin1String(name)).toLatin1().constData(), value, none);
            };
            table += fullRow("mean", decimal(d.mean));
            table += fullRow("deviation", decimal(d.standardDeviation));
            table += fullRow("range", range(d));
            table += fullRow("median", QString::number(d.median));
            table += fullRow("mode", QString::number(d.mode));
            table += fullRow("at 0", Share(d.atZero, d.ShareAtZero()));
            table += fullRow(QStringLiteral("at %1").arg(statistics_->fullDepth->levels - 1).toLatin1().constData(),
                             Share(d.at255, d.ShareAt255()));
            if (percentilesShown_) {
                for (std::size_t i = 0; i < kPercentileNames.size(); ++i) {
                    const QByteArray name = QByteArray("percentile ") + kPercentileNames[i];
                    table += fullRow(name.constData(), QString::number(f.percentiles[i]));
                }
            }
        }
        if (percentilesShown_) {
            const PercentileLevels& pp = (*shownFigures())[c].percentiles;
            const PercentileLevels& wp = statistics_->working[c].percentiles;
            for (std::size_t i = 0; i < kPercentileNames.size(); ++i) {
                const QByteArray name = QByteArray("percentile ") + kPercentileNames[i];
                table += row(name.constData(), QString::number(pp[i]), QString::number(wp[i]));
            }
        }
        figures_[c]->setText(table + QStringLiteral("</table>"));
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
    const ChannelFigures& figures = (*shownFigures())[channel];
    const std::uint64_t count = figures.counts[level];
    const double share = figures.statistics.pixels ? double(count) / double(figures.statistics.pixels) : 0;
    readout_->setText(QStringLiteral("<b>%1 level %2:</b> %3 pixel%4 (%5%)")
                          .arg(oneGreyChannel() ? "Grey" : kChannelNames[channel])
                          .arg(level)
                          .arg(Whole(count))
                          .arg(count == 1 ? "" : "s")
                          .arg(share * 100, 0, 'g', 3));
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

String TStatisticsPanel::SummaryText() const
{
    return PlainText(summary_->text());
}

String TStatisticsPanel::FiguresText(int channel) const
{
    return PlainText(figures_[channel]->text());
}

String TStatisticsPanel::ViewsText() const
{
    return PlainText(views_->text());
}

String TStatisticsPanel::ReadoutText() const
{
    return PlainText(readout_->text());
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

void TStatisticsPanel::showMenu(QPoint globalPosition, QLabel* label)
{
    QMenu menu(this);
    if (label && label->hasSelectedText()) {
        const String selected = label->selectedText().remove(QChar(0x200B));
        menu.addAction(QStringLiteral("Copy"), [selected] { QGuiApplication::clipboard()->setText(selected); });
    }
    QAction* copy = menu.addAction(QStringLiteral("Copy statistics"), [this] { CopyStatistics(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(statistics_.has_value());
    menu.exec(globalPosition);
}

void TStatisticsPanel::contextMenuEvent(QContextMenuEvent* event)
{
    showMenu(event->globalPos(), nullptr);
}

void TStatisticsPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    Refresh();
}

bool TStatisticsPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), label);
        return true;
    }
    // Ctrl+C copies what is selected in the text (without the break points
    // added to long names), and the figures otherwise.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (label->hasSelectedText())
            QGuiApplication::clipboard()->setText(label->selectedText().remove(QChar(0x200B)));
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
