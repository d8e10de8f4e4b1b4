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

class QLabel;
class QTextEdit;
class FiguresTable;
class QPushButton;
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

    // The file and the figures as tab-separated text with a header row
    // (StatisticsTable); empty while there are none.
    String StatisticsText() const;
    // Puts StatisticsText on the clipboard; false when there is nothing to copy.
    bool CopyStatistics();
    // The file and the 256 counts of each channel, a row a level (CountsTable);
    // empty while there are none.
    String CountsText() const;
    bool CopyCounts();

    // Called by its "Inspect" button: whoever runs the window opens the
    // inspector there.
    std::function<void()> OnInspect;
    QPushButton* InspectButton() const { return inspect_; }

    // What the panel shows, as plain text, for tests and screen readers.
    String SummaryText() const;
    String FiguresText(int channel) const;
    String ReadoutText() const;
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
    void showFigures();
    void showReadout(int channel, int level);
    void showMenu(QPoint globalPosition, String selected);
    int figuresRoom() const;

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

    PanelText* summary_;
    std::array<FiguresTable*, 3> figures_{};
    std::array<LevelPlot*, 3> plots_{};
    QLabel* readout_;
    QPushButton* inspect_;
};

// Registers the class TStatisticsPanel with the form reader: the control's
// properties, and SourcePane, WorkingPane and HistogramPane naming panes.
void RegisterStatisticsPanelClass(ComponentClasses& classes);

// One channel's figures as a table: a heading row (the channel, "picture",
// "working") and a row a figure, one label a cell. Assistive technology hears
// each cell with its row and column.
class FiguresTable : public QWidget {
public:
    FiguresTable(int channel, QWidget* parent);

    // Shows the figures in the window's locale, or the heading alone while there
    // are none. A share and its count that together are wider than `room`
    // allows go on two lines.
    void Show(const ChannelStatistics* picture, const ChannelStatistics* working, int room);

    // The rows as shown, one a line, the cells parted by tabs.
    String Text() const;
    static constexpr int kRows = 8; // the heading and seven figures
    QLabel* Cell(int row, int column) const { return cells_[row][column]; }

private:
    int channel_;
    std::array<std::array<QLabel*, 3>, kRows> cells_{};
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
    std::optional<LevelCountTable> counts_;
    int level_ = -1;
};
