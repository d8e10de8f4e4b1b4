// SPDX-License-Identifier: MIT
#pragma once
// The statistics panel: the loaded picture's figures beside the working
// image's, a small log-scale histogram of each channel of the whole picture,
// and what the figures are of. It only looks at the panes its description
// names (SourcePane, WorkingPane, HistogramPane), after every event the
// application delivers, and never changes them; no command reads it.

#include "analysis/picture_statistics.h"
#include "platform/controls/accessible_image.h"
#include "platform/controls/control.h"
#include "platform/controls/form_reader.h"

#include <QFrame>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTextEdit;
class FiguresArea;
class FiguresTable;
class LevelPlot;
class PanelText;

class TStatisticsPanel : public QFrame, public TControl {
public:
    explicit TStatisticsPanel(QWidget* parent = nullptr);
    ~TStatisticsPanel() override;

    // The names of the panes it follows, resolved once the form is read.
    String SourcePaneName = QStringLiteral("Image1");
    String WorkingPaneName = QStringLiteral("Image2");
    String HistogramPaneName = QStringLiteral("Image7");

    void Loaded() override;

    // Looks at the panes again and shows what they hold now.
    void Refresh();

    // The file and all the figures as tab-separated text with a header row
    // (StatisticsTable), saying which of them the tables show; empty while
    // there are none.
    String StatisticsText() const;
    // Puts StatisticsText on the clipboard; false when there is nothing to copy.
    bool CopyStatistics();
    // The file and the 256 counts of each channel, a row a level (CountsTable);
    // empty while there are none.
    String CountsText() const;
    bool CopyCounts();

    // Called by its "Inspect the channels" link: whoever runs the window opens the
    // inspector there.
    std::function<void()> OnInspect;
    // The line of links under the summary ("Show the percentiles", "Inspect the channels", ...).
    QLabel* Views() const { return views_; }

    // Whether each channel's table holds its percentiles too; off until asked
    // for (the "percentiles" link under the summary).
    bool PercentilesShown() const { return percentilesShown_; }
    void SetPercentilesShown(bool shown);

    // Whether the picture's column holds its stored values, where they differ
    // from those shown (transparency, a greyscale JPEG's dithering): the
    // default; otherwise the picture as shown. The "as shown" and "stored
    // values" links under the summary switch.
    bool StoredValuesShown() const { return storedShown_; }
    void SetStoredValuesShown(bool shown);

    // Whether the picture's column holds its figures after conversion to sRGB,
    // for a picture with a colour profile other than sRGB (the "in sRGB" link).
    bool SrgbShown() const { return srgbShown_; }
    void SetSrgbShown(bool shown);

    // What the panel shows, as plain text, for tests and screen readers.
    String SummaryText() const;
    String FiguresText(int channel) const;
    String ReadoutText() const;
    String ViewsText() const;
    QTextEdit* Summary() const;
    FiguresTable* Figures(int channel) const { return figures_[channel]; }
    LevelPlot* Plot(int channel) const { return plots_[channel]; }
    QLabel* Readout() const { return readout_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSummary();
    void showViews();
    void showPlots();
    void followLink(const QString& link);
    void showFigures();
    void showFigures(int room);
    void showReadout(int channel, int level);
    void showMenu(QPoint globalPosition, String selected);
    int figuresRoom() const;
    int figuresSpace() const; // the height the tables and plots may take without scrolling
    void refitFigures();

    TImage* source_ = nullptr;
    TImage* working_ = nullptr;
    TImage* histogram_ = nullptr;

    std::optional<PictureStatistics> statistics_;
    // Pictures in the order they were loaded: the one shown now, and the one
    // the histogram panes were drawn from, as a number and a name.
    const void* loadedGraphic_ = nullptr;
    int loadNumber_ = 0;
    String loadedName_;
    const void* histogramReadout_ = nullptr;
    std::shared_ptr<const void> heldReadout_; // keeps its address from being reused
    bool histogramsDrawn_ = false;
    int histogramLoadNumber_ = 0;
    String histogramName_;

    bool percentilesShown_ = false;
    bool storedShown_ = true;
    bool srgbShown_ = false;
    // The picture's figures the tables and plots show now, and whether as one grey channel.
    const std::array<ChannelFigures, 3>* shownFigures() const;
    bool oneGreyChannel() const;

    PanelText* summary_;
    QLabel* views_; // links that choose what the tables show
    FiguresArea* figuresArea_;
    int readoutHeight_ = -1; // as the tables were last fitted to it
    std::array<FiguresTable*, 3> figures_{};
    std::array<LevelPlot*, 3> plots_{};
    QLabel* readout_;
};

// Registers the class TStatisticsPanel with the form reader: the control's
// properties, and SourcePane, WorkingPane and HistogramPane naming panes.
void RegisterStatisticsPanelClass(ComponentClasses& classes);

// One channel's figures as a table: a heading row (the channel, "picture",
// "working"), a row for each of the seven figures every picture has, then the
// rows of those it may have too, one label a cell. Assistive technology hears
// each cell with its row and column.
class FiguresTable : public QWidget {
public:
    // The figures beyond the seven, each shown where it is given.
    struct More {
        String heading; // the channel's name where it is not its own ("Grey")
        // At the picture's own depth (`depth` bits, `levels` levels), beside
        // no working figure: the working image has 8 bits alone.
        const FullDepthChannel* fullDepth = nullptr;
        int depth = 0;
        int levels = 0;
        bool percentiles = false; // each kPercentileNames' level, of the picture and the working image
        const PercentileLevels* picturePercentiles = nullptr;
        const PercentileLevels* workingPercentiles = nullptr;
    };

    // `cellEvents`, when given, filters the events of every cell.
    FiguresTable(int channel, QWidget* parent, QObject* cellEvents = nullptr);

    // Shows the figures in the window's locale, or the heading alone while there
    // are none. A share and its count that together are wider than `room`
    // allows go on two lines.
    void Show(const ChannelStatistics* picture, const ChannelStatistics* working, int room, const More& more);
    void Show(const ChannelStatistics* picture, const ChannelStatistics* working, int room)
    {
        Show(picture, working, room, More());
    }

    // The rows as shown, one a line, the cells parted by tabs.
    String Text() const;
    static constexpr int kBaseRows = 8; // the heading and seven figures
    // The rows there are now, some hidden: Cell takes a row below it.
    int Rows() const { return static_cast<int>(cells_.size()); }
    QLabel* Cell(int row, int column) const { return cells_[std::size_t(row)][std::size_t(column)]; }

private:
    void addRow();

    int channel_;
    QObject* cellEvents_;
    std::vector<std::array<QLabel*, 3>> cells_;
};

// A channel's 256 counts drawn as bars on a logarithmic scale
// (LogScaleBarHeights, analysis/histogram_bars.h) under the caption "whole
// picture, log scale", with levels 0, 128 and 255 marked below; the level under
// the pointer (or chosen with the arrow keys) is reported to OnLevel, -1 when
// none. It shows no tooltip: its readout is the panel's readout line, and to
// assistive technology an image whose description carries it.
class LevelPlot : public QWidget, public AccessibleImage {
public:
    LevelPlot(int channel, QWidget* parent);

    void SetCounts(const LevelCountTable* counts);
    // The channel as its readout and its name call it: its own, or "Grey".
    void SetChannelName(const String& name);
    String CurrentReadout() const override;

    int Level() const { return level_; }
    void SetLevel(int level);
    std::function<void(int channel, int level)> OnLevel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int levelAt(int x) const;
    int plotTop() const;

    int channel_;
    String name_;
    std::optional<LevelCountTable> counts_;
    int level_ = -1;
};
