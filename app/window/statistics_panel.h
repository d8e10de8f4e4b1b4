// SPDX-License-Identifier: MIT
#pragma once
// The statistics panel: the loaded picture's figures beside the working
// image's, a small log-scale histogram of each channel of the whole picture,
// and what the figures are of. It only looks at the panes its description
// names (SourcePane, WorkingPane, HistogramPane), after every event the
// application delivers, and never changes them; no command reads it.

#include "analysis/picture_statistics.h"
#include "platform/controls/control.h"
#include "platform/controls/form_reader.h"

#include <QFrame>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class LevelPlot;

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

    // The figures as tab-separated text with a header row (StatisticsTable);
    // empty while there are none.
    String StatisticsText() const;
    // Puts StatisticsText on the clipboard; false when there is nothing to copy.
    bool CopyStatistics();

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
    LevelPlot* Plot(int channel) const { return plots_[channel]; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSummary();
    void showViews();
    void showPlots();
    void followLink(const QString& link);
    void showFigures();
    void showReadout(int channel, int level);
    void showMenu(QPoint globalPosition, QLabel* label);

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

    QLabel* summary_;
    QLabel* views_; // links that choose what the tables show
    std::array<QLabel*, 3> figures_{};
    std::array<LevelPlot*, 3> plots_{};
    QLabel* readout_;
};

// Registers the class TStatisticsPanel with the form reader: the control's
// properties, and SourcePane, WorkingPane and HistogramPane naming panes.
void RegisterStatisticsPanelClass(ComponentClasses& classes);

// A channel's 256 counts drawn as bars on a logarithmic scale
// (LogScaleBarHeights, analysis/histogram_bars.h); the level under the pointer
// (or chosen with the arrow keys) is reported to OnLevel, -1 when none.
class LevelPlot : public QWidget {
public:
    LevelPlot(int channel, QWidget* parent);

    void SetCounts(const LevelCountTable* counts);

    int Level() const { return level_; }
    void SetLevel(int level);
    std::function<void(int channel, int level)> OnLevel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int levelAt(int x) const;

    int channel_;
    std::optional<LevelCountTable> counts_;
    int level_ = -1;
};
