// SPDX-License-Identifier: MIT
// The statistics panel in the window: its figures against numpy's count of the
// same pixels, the line about the histogram panes after each sequence of
// commands, the readout by mouse and keyboard, copying, the notes on what the
// figures are of, that it changes no pane, and that nothing in it is cut off.
#include "app/window/form1.h"
#include "app/window/statistics_panel.h"
#include "fixtures.h"
#include "panel_fit.h"
#include "platform/controls/application.h"

#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What the context menu's `choice` puts on the clipboard; `offered`, when
// given, receives the texts of the menu's actions.
QString CopyFromTheMenu(TStatisticsPanel* panel, const QString& choice = "Copy statistics",
                        QStringList* offered = nullptr)
{
    QGuiApplication::clipboard()->setText("before");
    QTimer::singleShot(0, [choice, offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (offered)
                *offered << action->text();
            if (action->text() == choice)
                action->trigger();
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(panel, &event);
    return QGuiApplication::clipboard()->text();
}

class StatisticsPanel : public ::testing::Test {
protected:
    StatisticsPanel()
    {
        // Numbers are written by the window's locale; these tests read them in one.
        form.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        form.show();
        panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
        Application->OnException = [this](TObject*, Exception* E) { reported << E->Message; };
    }
    ~StatisticsPanel() override { Application->OnException = nullptr; }

public:
    // The buttons as the user clicks them: every click is an event the panel follows.
    void Load(const QString& path)
    {
        form.OpenPictureDialog1->Chooser = [path](String& name) {
            name = path;
            return true;
        };
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
    void Reload()
    {
        form.OpenPictureDialog1->Chooser = [](String&) { return false; };
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
    void Histogram() { QTest::mouseClick(form.Button3, Qt::LeftButton); }
    void Negative() { QTest::mouseClick(form.Button2, Qt::LeftButton); }

protected:
    // The copied table by rows, each figure's name to its six cells: the
    // lines before the first empty one, where the sections after it start
    // (CopiedSections reads those).
    std::map<QString, QStringList> Copied() const
    {
        std::map<QString, QStringList> rows;
        const QString text = QGuiApplication::clipboard()->text();
        const QStringList lines = text.left(text.indexOf("\n\n")).split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            QStringList cells = line.split('\t');
            const QString name = cells.takeFirst();
            rows[name] = cells;
        }
        return rows;
    }

    QTemporaryDir dir;
    TForm1 form{nullptr};
    TStatisticsPanel* panel = nullptr;
    QStringList reported;
};

// The cells of the table's row named `name` (a line, the cells parted by
// tabs), the name first; empty where there is no such row.
QStringList FigureRow(const QString& table, const QString& name)
{
    for (const QString& line : table.split('\n')) {
        const QStringList cells = line.split('\t');
        if (cells.front() == name)
            return cells;
    }
    return {};
}

// Each row of the copied table against numpy's figures: columns 0-2 are the
// picture's red, green and blue, 3-5 the working image's.
void ExpectCopiedFigures(const std::map<QString, QStringList>& rows, const QJsonObject& expected, int first,
                         const std::string& what)
{
    const char* channels[] = {"red", "green", "blue"};
    const std::pair<const char*, const char*> whole[] = {
        {"pixels", "pixels"}, {"minimum", "min"},     {"maximum", "max"},        {"median", "median"},
        {"mode", "mode"},     {"pixels at 0", "at0"}, {"pixels at 255", "at255"}};
    for (int c = 0; c < 3; ++c) {
        const QJsonObject e = expected[channels[c]].toObject();
        ASSERT_FALSE(e.isEmpty());
        for (auto [row, key] : whole)
            EXPECT_EQ(rows.at(row)[first + c].toLongLong(), e[key].toInteger())
                << what << " " << channels[c] << " " << row;
        EXPECT_NEAR(rows.at("mean")[first + c].toDouble(), e["mean"].toDouble(), 1e-9 * e["mean"].toDouble());
        EXPECT_NEAR(rows.at("standard deviation")[first + c].toDouble(), e["sd"].toDouble(), 1e-9 * e["sd"].toDouble());
        const double pixels = e["pixels"].toDouble();
        EXPECT_DOUBLE_EQ(rows.at("share at 0")[first + c].toDouble(), e["at0"].toDouble() / pixels);
        EXPECT_DOUBLE_EQ(rows.at("share at 255")[first + c].toDouble(), e["at255"].toDouble() / pixels);
    }
}

TEST_F(StatisticsPanel, CopiedFiguresAgreeWithNumpyOverDjpegAndTheWorkingPane)
{
    const QString path = MakeJpeg(dir, "photo.jpg", SyntheticPhoto(403, 297), {"-sample", "2x2"});
    Load(path);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();

    QGuiApplication::clipboard()->clear();
    panel->Plot(1)->setFocus();
    QTest::keySequence(panel->Plot(1), QKeySequence::Copy);
    const std::map<QString, QStringList> rows = Copied();
    ASSERT_EQ(rows.size(), 13u) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(rows.at("file"), QStringList({path})) << "pastes of several pictures told apart";
    EXPECT_EQ(rows.at("figure"), QStringList({"red", "green", "blue", "working red", "working green", "working blue"}));

    ExpectCopiedFigures(rows, OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", path}), 0, "picture");
    const QString working = WritePng(dir, "working.png", CanvasImage(form.Image2));
    ExpectCopiedFigures(rows, OracleFigures(CONVERT_PROGRAM, {working, "-depth", "8", "pam:-"}), 3, "working");

    // The shown figures are the copied ones, rounded.
    const QString red = panel->FiguresText(0);
    EXPECT_TRUE(red.contains(QString::number(rows.at("mean")[0].toDouble(), 'f', 2))) << red.toStdString();
    EXPECT_TRUE(red.contains(QString::number(rows.at("mean")[3].toDouble(), 'f', 2))) << red.toStdString();
}

// The percentiles are shown on demand, from the link under the summary, and
// agree with numpy's over the same pixels.
TEST_F(StatisticsPanel, PercentilesShowOnDemandAndAgreeWithNumpy)
{
    const QString path = MakeJpeg(dir, "photo.jpg", SyntheticPhoto(211, 157), {"-sample", "2x2"});
    Load(path);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    EXPECT_FALSE(panel->FiguresText(0).contains("percentile"));
    EXPECT_EQ(panel->ViewsText(), "Show the percentiles · Inspect the channels (Ctrl+I)");

    QLabel* views = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() == "What the figures show")
            views = label;
    ASSERT_NE(views, nullptr);
    emit views->linkActivated("percentiles");
    EXPECT_TRUE(panel->PercentilesShown());
    EXPECT_EQ(panel->ViewsText(), "Hide the percentiles · Inspect the channels (Ctrl+I)");

    const QJsonObject expected = OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", path});
    const QString working = WritePng(dir, "working.png", CanvasImage(form.Image2));
    const QJsonObject expectedWorking = OracleFigures(CONVERT_PROGRAM, {working, "-depth", "8", "pam:-"});
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        const QString table = panel->FiguresText(c);
        for (const char* share : {"0.1", "1", "5", "25", "50", "75", "95", "99", "99.9"}) {
            const QStringList row = FigureRow(table, QStringLiteral("percentile %1").arg(share));
            ASSERT_EQ(row.size(), 3) << channels[c] << " " << share << "\n" << table.toStdString();
            EXPECT_EQ(row[1].toInt(), expected[channels[c]]["percentiles"][share].toInt(-1)) << channels[c] << share;
            EXPECT_EQ(row[2].toInt(), expectedWorking[channels[c]]["percentiles"][share].toInt(-1))
                << channels[c] << share;
        }
    }
    emit views->linkActivated("percentiles");
    EXPECT_FALSE(panel->FiguresText(0).contains("percentile"));
}

// The stored values are shown by default where they differ from those shown,
// and the header says which; "as shown" switches. Each agrees with numpy's over
// the same samples: a PNG's unassociated colours of the pixels not fully
// transparent, a grey JPEG's samples before (djpeg) and after its dithering
// (djpeg -colors 236), as one grey channel.
TEST_F(StatisticsPanel, StoredValuesByDefaultAsShownOnRequest)
{
    QLabel* views = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() == "What the figures show")
            views = label;
    ASSERT_NE(views, nullptr);
    const auto mean = [](const QJsonObject& figures, const char* channel) {
        return QString::number(figures[channel]["mean"].toDouble(), 'f', 2);
    };
    // As the fixture's locale, en_US, groups digits: by three, parted by a comma.
    const auto grouped = [](qint64 n) {
        QString digits = QString::number(n);
        for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, QChar(','));
        return digits;
    };
    const auto tableMean = [this](int channel) { return FigureRow(panel->FiguresText(channel), "mean").value(1); };

    QImage image = SyntheticPhoto(120, 80).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), x < 6 ? 0 : (x * 5 + y) % 256));
        }
    const QString png = WritePng(dir, "partly.png", image);
    Load(png);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QJsonObject stored = OracleStoredFigures(CONVERT_PROGRAM, {png, "-depth", "8", "pam:-"});
    const QJsonObject shown = OracleFigures(CONVERT_PROGRAM, {png, "-depth", "8", "pam:-"});
    EXPECT_TRUE(panel->StoredValuesShown());
    const qint64 transparent = stored["transparent"].toInteger();
    ASSERT_GT(transparent, 0);
    EXPECT_TRUE(panel->SummaryText().contains(QStringLiteral("Stored values of the whole picture (%1 pixels, %2 fully "
                                                             "transparent left out)")
                                                  .arg(grouped(9600 - transparent))
                                                  .arg(grouped(transparent))))
        << panel->SummaryText().toStdString();
    EXPECT_TRUE(panel->SummaryText().contains(
        QStringLiteral("Alpha: mean %1").arg(QString::number(stored["alpha"]["mean"].toDouble(), 'f', 2))));
    EXPECT_TRUE(panel->ViewsText().startsWith("Stored values · as shown")) << panel->ViewsText().toStdString();
    for (int c = 0; c < 3; ++c) {
        const char* channel = std::array{"red", "green", "blue"}[c];
        EXPECT_EQ(tableMean(c), mean(stored["stored"].toObject(), channel)) << channel;
    }
    emit views->linkActivated("shown");
    EXPECT_FALSE(panel->StoredValuesShown());
    EXPECT_TRUE(panel->SummaryText().contains(
        QStringLiteral("As shown: the whole picture (%1 pixels) on white").arg(grouped(9600))))
        << panel->SummaryText().toStdString();
    for (int c = 0; c < 3; ++c) {
        const char* channel = std::array{"red", "green", "blue"}[c];
        EXPECT_EQ(tableMean(c), mean(shown, channel)) << channel;
    }
    emit views->linkActivated("stored");

    const QString jpeg = MakeJpeg(dir, "grey.jpg", SyntheticPhoto(150, 100, true), {"-grayscale"});
    Load(jpeg);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QJsonObject grey = OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", jpeg});
    const QJsonObject dithered = OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-colors", "236", "-pnm", jpeg});
    ASSERT_NE(mean(grey, "red"), mean(dithered, "red")) << "a picture whose dithering shows in its mean";
    EXPECT_TRUE(panel->FiguresText(0).trimmed().startsWith("Grey")) << panel->FiguresText(0).toStdString();
    EXPECT_EQ(tableMean(0), mean(grey, "red"));
    EXPECT_TRUE(panel->Plot(0)->isVisible());
    EXPECT_FALSE(panel->Plot(1)->isVisible());
    EXPECT_FALSE(panel->Plot(2)->isVisible());
    emit views->linkActivated("shown");
    EXPECT_TRUE(panel->FiguresText(0).trimmed().startsWith("Red"));
    EXPECT_EQ(tableMean(0), mean(dithered, "red"));
    EXPECT_TRUE(panel->Plot(2)->isVisible());
}

// A picture of more than 8 bits a sample has its figures at its own depth
// beside the 8-bit ones: numpy's over the samples as tifffile reads them.
TEST_F(StatisticsPanel, FiguresAtTheOwnDepthStandBesideTheEightBitOnes)
{
    const QString tiff = dir.filePath("deep.tif");
    RunProgram(CONVERT_PROGRAM, {"-size", "120x90", "-seed", "5", "plasma:", "-depth", "16", tiff});
    Load(tiff);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QJsonObject expected =
        QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {FULL_DEPTH_ORACLE, "tifffile", tiff})).object();
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        const QString table = panel->FiguresText(c);
        // Written as the fixture's locale writes numbers.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        for (const auto& [name, key] : {std::pair{"16-bit mean", "mean"}, std::pair{"16-bit median", "median"}}) {
            const QStringList row = FigureRow(table, name);
            ASSERT_EQ(row.size(), 3) << name << "\n" << table.toStdString();
            const double value = expected[channels[c]][key].toDouble();
            EXPECT_EQ(row[1], QString(key) == "mean" ? english.toString(value, 'f', 2) : english.toString(int(value)))
                << channels[c] << " " << name;
            EXPECT_EQ(row[2], "–") << "the working image has 8 bits";
        }
        EXPECT_EQ(FigureRow(table, "16-bit at 65535").size(), 3) << table.toStdString();
    }
}

// A picture with a colour profile other than sRGB names the profile and can
// show its figures in sRGB, whose means agree with Pillow's ImageCms.
TEST_F(StatisticsPanel, AProfiledPictureNamesItsProfileAndShowsItsFiguresInSrgb)
{
    QColorSpace adobe(QColorSpace::AdobeRgb);
    adobe.setDescription("Adobe RGB (1998)");
    QImage image = SyntheticPhoto(90, 60).convertToFormat(QImage::Format_RGB32);
    image.setColorSpace(adobe);
    const QString png = WritePng(dir, "adobe.png", image);
    Load(png);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    EXPECT_TRUE(panel->SummaryText().contains("Colour profile: “Adobe RGB (1998)”."))
        << panel->SummaryText().toStdString();
    EXPECT_TRUE(panel->ViewsText().startsWith("Stored values · in sRGB")) << panel->ViewsText().toStdString();
    QLabel* views = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() == "What the figures show")
            views = label;
    ASSERT_NE(views, nullptr);
    emit views->linkActivated("srgb");
    EXPECT_TRUE(panel->SrgbShown());
    EXPECT_TRUE(panel->SummaryText().contains("converted from its colour profile with Qt's QColorSpace, relative "
                                              "colorimetric"))
        << panel->SummaryText().toStdString();
    const QJsonObject expected = QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {SRGB_MEANS_ORACLE, png})).object();
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        const QStringList row = FigureRow(panel->FiguresText(c), "mean");
        ASSERT_EQ(row.size(), 3);
        EXPECT_NEAR(row[1].toDouble(), expected[channels[c]].toDouble(), 0.75 + 0.005) << channels[c];
    }
    emit views->linkActivated("stored");
    EXPECT_FALSE(panel->SrgbShown());
}

TEST_F(StatisticsPanel, CopyingWorksFromTheTextTheMenuAndNotBeforeAnyPicture)
{
    QGuiApplication::clipboard()->setText("before");
    QTest::keySequence(panel, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "nothing to copy yet";

    Load(WritePng(dir, "photo.png", SyntheticPhoto(120, 80)));
    const String table = panel->StatisticsText();
    ASSERT_TRUE(table.startsWith("file\t" + dir.filePath("photo.png") + "\nfigure\tred\t")) << table.toStdString();

    // Ctrl+C in the text, with nothing selected there, copies the figures too.
    QTextEdit* text = panel->Summary();
    text->setFocus();
    QTest::keySequence(text, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table);
    // And so it does in a figure's cell.
    QGuiApplication::clipboard()->setText("before");
    QLabel* cell = panel->Figures(1)->Cell(1, 1);
    cell->setFocus();
    QTest::keySequence(cell, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table);

    // With text selected there, Ctrl+C copies the selection.
    QTextCursor cursor(text->document());
    cursor.setPosition(dir.filePath("photo.png").size(), QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    QTest::keySequence(text, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir.filePath("photo.png"));
    text->setTextCursor(QTextCursor(text->document()));

    // The context menu's "Copy statistics".
    QStringList offered;
    const QString copied = CopyFromTheMenu(panel, "Copy statistics", &offered);
    EXPECT_EQ(offered, QStringList({"Copy statistics", "Copy counts"}));
    EXPECT_EQ(copied, table);
}

struct SequenceCase {
    const char* name;
    std::vector<std::function<void(StatisticsPanel&, const QString& first, const QString& second)>> steps;
    QString line; // the line about the histogram panes; empty: there is none
};

// The steps, spelled as the buttons.
const auto kLoadFirst = [](StatisticsPanel& t, const QString& first, const QString&) { t.Load(first); };
const auto kLoadSecond = [](StatisticsPanel& t, const QString&, const QString& second) { t.Load(second); };
const auto kHistogram = [](StatisticsPanel& t, const QString&, const QString&) { t.Histogram(); };
const auto kReload = [](StatisticsPanel& t, const QString&, const QString&) { t.Reload(); };
const auto kNegative = [](StatisticsPanel& t, const QString&, const QString&) { t.Negative(); };
const auto kLoadMissing = [](StatisticsPanel& t, const QString&, const QString&) { t.Load("missing.png"); };

class HistogramLine : public StatisticsPanel, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(HistogramLine, SaysWhenTheHistogramPanesShowAnEarlierPicture)
{
    const QString first = WritePng(dir, "first.png", SyntheticPhoto(60, 40));
    const QString second = WritePng(dir, "second.png", SyntheticPhoto(40, 60));
    for (const auto& step : GetParam().steps)
        step(*this, first, second);
    const QString summary = panel->SummaryText();
    // The last lines, from the one about the histogram panes.
    const qsizetype at = summary.indexOf("The histogram panes");
    const QString line = at < 0 ? QString() : summary.mid(at);
    EXPECT_EQ(line, QString(GetParam().line).replace("%1", dir.path())) << summary.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HistogramLine,
    ::testing::Values(
        SequenceCase{"load", {kLoadFirst}, "The histogram panes are empty: \"Button3\" draws them."},
        SequenceCase{"load_histogram", {kLoadFirst, kHistogram}, ""},
        SequenceCase{"then_another_load",
                     {kLoadFirst, kHistogram, kLoadSecond},
                     "The histogram panes show an earlier picture,\n%1/first.png: press \"Button3\" to draw "
                     "this one's."},
        SequenceCase{"and_histogram_again", {kLoadFirst, kHistogram, kLoadSecond, kHistogram}, ""},
        SequenceCase{"the_same_file_again",
                     {kLoadFirst, kHistogram, kLoadFirst},
                     "The histogram panes show an earlier picture,\n%1/first.png: press \"Button3\" to draw "
                     "this one's."},
        SequenceCase{"a_cancelled_load_keeps_the_picture", {kLoadFirst, kHistogram, kReload, kNegative}, ""},
        SequenceCase{"a_failed_load_keeps_the_picture", {kLoadFirst, kHistogram, kLoadMissing}, ""},
        SequenceCase{"histogram_before_any_load",
                     {kHistogram, kLoadFirst},
                     "The histogram panes show the blank channel panes from before this picture: press "
                     "\"Button3\" to draw this one's."}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(StatisticsPanel, TheReadoutFollowsThePointerAndTheArrowKeys)
{
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(qRgb(200, 17, 0));
    for (int x = 0; x < 10; ++x)
        picture.setPixel(x, 0, qRgb(201, 17, 0));
    Load(WritePng(dir, "flat.png", picture));

    LevelPlot* red = panel->Plot(0);
    PointAt(red, 1 + 200, 10);
    EXPECT_EQ(panel->ReadoutText(), "Red level 200: 4,990 pixels (99.8%)");
    PointAt(red, 1 + 201, 10);
    EXPECT_EQ(panel->ReadoutText(), "Red level 201: 10 pixels (0.2%)");

    LevelPlot* green = panel->Plot(1);
    green->setFocus();
    QTest::keyClick(green, Qt::Key_End);
    EXPECT_EQ(panel->ReadoutText(), "Green level 255: 0 pixels (0%)");
    QTest::keyClick(green, Qt::Key_Home);
    for (int i = 0; i < 17; ++i)
        QTest::keyClick(green, Qt::Key_Right);
    EXPECT_EQ(panel->ReadoutText(), "Green level 17: 5,000 pixels (100%)");
    QTest::keyClick(green, Qt::Key_Left, Qt::ShiftModifier); // by 10, as in the panes
    EXPECT_EQ(panel->ReadoutText(), "Green level 7: 0 pixels (0%)");
}

struct NoteCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
    QStringList shown;
    QStringList notShown;
};

void PrintTo(const NoteCase& c, std::ostream* out)
{
    *out << c.name;
}

class PanelNotes : public StatisticsPanel, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(PanelNotes, SayWhatTheFiguresAreOf)
{
    Load(GetParam().make(dir));
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QString summary = panel->SummaryText();
    for (const QString& text : GetParam().shown)
        EXPECT_TRUE(summary.contains(text)) << text.toStdString() << " in\n" << summary.toStdString();
    for (const QString& text : GetParam().notShown)
        EXPECT_FALSE(summary.contains(text)) << text.toStdString() << " in\n" << summary.toStdString();
}

QString Magick(const QTemporaryDir& dir, const QString& name, const QStringList& arguments)
{
    RunProgram(CONVERT_PROGRAM, QStringList(arguments) << dir.filePath(name));
    return dir.filePath(name);
}

QString CutJpeg(const QTemporaryDir& dir)
{
    QFile file(MakeJpeg(dir, "whole.jpg", SyntheticPhoto(300, 200), {"-sample", "2x2"}));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return WriteFile(dir, "cut.jpg", file.readAll().chopped(2000));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PanelNotes,
    ::testing::Values(
        NoteCase{"jpeg",
                 [](const QTemporaryDir& d) {
                     return MakeJpeg(d, "photo.jpg", SyntheticPhoto(64, 48), {"-sample", "2x1"});
                 },
                 {"photo.jpg", "64 × 48 pixels, JPEG, YCbCr 4:2:2, sequential", "Stored values, not colour-managed.",
                  "(3,072 pixels)", "(40,337 pixels)"},
                 {"Incomplete", "warning", "EXIF", "profile", "8 bits", "frames"}},
        NoteCase{"jpeg_cut_short",
                 CutJpeg,
                 {"Incomplete:", "the rows the decoder filled in are counted too", "libjpeg warning"},
                 {}},
        NoteCase{"exif_and_profile",
                 [](const QTemporaryDir& d) {
                     QFile file(MakeJpeg(d, "plain.jpg", SyntheticPhoto(40, 30)));
                     EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                     const QByteArray profile = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(200, '\0');
                     return WriteFile(d, "turned.jpg",
                                      WithJpegSegment(WithJpegSegment(file.readAll(), 0xE2, profile), 0xE1,
                                                      ExifWithOrientation(6, true)));
                 },
                 {"the embedded colour profile is not applied", "EXIF orientation 6 is not applied"},
                 {}},
        NoteCase{"sixteen_bits",
                 [](const QTemporaryDir& d) {
                     return Magick(d, "deep.png", {"-size", "40x30", "gradient:", "-depth", "16"});
                 },
                 {"PNG", "Samples of more than 8 bits are reduced to 8."},
                 {"Incomplete"}},
        NoteCase{"animation",
                 [](const QTemporaryDir& d) {
                     return Magick(d, "moving.gif", {"-size", "20x20", "xc:red", "xc:blue", "xc:lime", "-loop", "0"});
                 },
                 {"GIF, 3 frames", "Only the first of its 3 frames is counted."},
                 {}},
        NoteCase{"cut_bitmap",
                 [](const QTemporaryDir& d) {
                     return WriteFile(d, "cut.bmp", Encoded(SyntheticPhoto(60, 40), "BMP").chopped(1000));
                 },
                 {"BMP", "Incomplete:"},
                 {"libjpeg"}}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// Every pane's picture and pixels, to tell that nothing changed them.
std::vector<std::pair<const TGraphic*, QImage>> PaneContents(const TForm1& form)
{
    std::vector<std::pair<const TGraphic*, QImage>> contents;
    for (TImage* pane : {form.Image1, form.Image2, form.Image3, form.Image4, form.Image5, form.Image6, form.Image7,
                         form.Image8, form.Image9}) {
        TBitmap* bitmap = pane->Picture->BitmapOrNull();
        contents.emplace_back(pane->Picture->Graphic, bitmap ? bitmap->DecodedImage() : QImage());
    }
    return contents;
}

TEST_F(StatisticsPanel, LookingCopyingAndPointingChangeNoPane)
{
    const auto untouched = PaneContents(form);
    panel->Refresh();
    panel->CopyStatistics();
    EXPECT_EQ(PaneContents(form), untouched) << "not even a white bitmap in an untouched pane";

    Load(WritePng(dir, "photo.png", SyntheticPhoto(90, 70)));
    Histogram();
    Negative();
    const auto loaded = PaneContents(form);
    panel->Refresh();
    PointAt(panel->Plot(2), 50, 10);
    panel->Plot(0)->setFocus();
    QTest::keyClick(panel->Plot(0), Qt::Key_Right);
    QTest::keySequence(panel->Plot(0), QKeySequence::Copy);
    EXPECT_EQ(PaneContents(form), loaded);
}

TEST_F(StatisticsPanel, NothingIsCutOffWithItsLongestTexts)
{
    ShowLongestTexts(form, *panel, dir);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    EXPECT_EQ(PanelMisfits(*panel, form), "");
    // In locales that write numbers wider.
    for (const QLocale& locale :
         {QLocale(QLocale::French, QLocale::France), QLocale(QLocale::German, QLocale::Germany)}) {
        form.setLocale(locale);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(PanelMisfits(*panel, form), "") << locale.name().toStdString();
    }
}

TEST_F(StatisticsPanel, LongNamesWrapWithoutCharactersAddedToThem)
{
    // A name with no spaces, far wider than the panel, loaded twice over so
    // that the line about the histogram panes names it too.
    const QString earlier = WritePng(dir, QString(70, 'e') + ".png", SyntheticPhoto(30, 40));
    Load(earlier);
    Histogram();
    const QString name = QString(60, 'n') + "-" + QString(50, 'm') + ".png";
    const QString path = WritePng(dir, name, SyntheticPhoto(40, 30));
    Load(path);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QTextEdit* text = panel->Summary();
    const QString shown = text->toPlainText();
    EXPECT_TRUE(shown.startsWith(path + "\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("an earlier picture,\n" + earlier + ": press")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0x200B)));
    EXPECT_FALSE(text->accessibleName().contains(QChar(0x200B)));
    EXPECT_TRUE(text->accessibleName().startsWith(path));
    // Selected with the pointer from its first to its last character, as the
    // primary selection gets it.
    QApplication::setActiveWindow(&form);
    const QRect first = text->cursorRect(QTextCursor(text->document()));
    QTextCursor end(text->document());
    end.setPosition(path.size());
    const QRect last = text->cursorRect(end);
    QTest::mousePress(text->viewport(), Qt::LeftButton, {}, first.center());
    QMouseEvent drag(QEvent::MouseMove, QPointF(last.center() + QPoint(3, 0)),
                     text->viewport()->mapToGlobal(QPointF(last.center() + QPoint(3, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(text->viewport(), &drag);
    QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, last.center() + QPoint(3, 0));
    EXPECT_EQ(text->textCursor().selection().toPlainText(), path);
    // The name takes several lines, each as wide as the panel allows.
    EXPECT_GT(text->cursorRect(end).top(), first.top() + 2 * text->fontMetrics().height());
    EXPECT_EQ(PanelMisfits(*panel, form), "");
}

TEST_F(StatisticsPanel, AClickOnItsEmptyPartLetsCtrlCCopyTheFigures)
{
    Load(WritePng(dir, "photo.png", SyntheticPhoto(60, 40)));
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Button1->setFocus();
    QGuiApplication::clipboard()->setText("before");
    // Below the readout line, where the panel shows nothing.
    const QPoint empty(panel->width() / 2, panel->height() - 8);
    ASSERT_EQ(panel->childAt(empty), nullptr);
    QTest::mouseClick(panel, Qt::LeftButton, {}, empty);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(panel->isAncestorOf(focused));
    QTest::keySequence(focused, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), panel->StatisticsText());
}

TEST_F(StatisticsPanel, CopiedCountsAreNumpysLevelByLevel)
{
    const QString path = MakeJpeg(dir, "photo.jpg", SyntheticPhoto(211, 97), {"-sample", "2x2"});
    Load(path);
    const QStringList lines = CopyFromTheMenu(panel, "Copy counts").split('\n');
    ASSERT_EQ(lines.size(), 2 + 256 + 1) << "the file, a header, a row a level, and the last line's end";
    EXPECT_EQ(lines[0], "file\t" + path);
    EXPECT_EQ(lines[1], "level\tred\tgreen\tblue\tworking red\tworking green\tworking blue");
    EXPECT_EQ(lines.back(), "");
    const QJsonObject picture = OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", path});
    const QJsonObject working = OracleFigures(
        CONVERT_PROGRAM, {WritePng(dir, "working.png", CanvasImage(form.Image2)), "-depth", "8", "pam:-"});
    const char* channels[] = {"red", "green", "blue"};
    const QRegularExpression digits("^[0-9]+$");
    for (int level = 0; level < 256; ++level) {
        const QStringList cells = lines[2 + level].split('\t');
        ASSERT_EQ(cells.size(), 7) << level;
        for (const QString& cell : cells)
            EXPECT_TRUE(digits.match(cell).hasMatch()) << "plain digits: " << cell.toStdString();
        EXPECT_EQ(cells[0].toInt(), level);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(cells[1 + c].toLongLong(), picture[channels[c]]["counts"][level].toInteger()) << level;
            EXPECT_EQ(cells[4 + c].toLongLong(), working[channels[c]]["counts"][level].toInteger()) << level;
        }
    }
}

TEST_F(StatisticsPanel, ANameWithATabIsOneCellOfTheCopiedTable)
{
    const QString path = WritePng(dir, "two\tparts \"quoted\".png", SyntheticPhoto(20, 10));
    Load(path);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QString quoted = "\"" + QString(path).replace("\"", "\"\"") + "\"";
    EXPECT_TRUE(panel->StatisticsText().startsWith("file\t" + quoted + "\n")) << panel->StatisticsText().toStdString();
    EXPECT_TRUE(panel->CountsText().startsWith("file\t" + quoted + "\n"));
}

// A section of the copied text: the rows from its heading to the next empty
// line, by the first cell of each.
struct CopiedSection {
    QStringList columns; // the heading's cells after its name
    std::map<QString, QStringList> rows;
    QStringList order; // the rows' names as they come
};

// The sections after the first table, in order, with the first table's
// percentiles first (headed "figure" as that table is).
std::vector<std::pair<QString, CopiedSection>> CopiedSections(const QString& text)
{
    std::vector<std::pair<QString, CopiedSection>> sections;
    const QStringList blocks = text.split("\n\n");
    for (qsizetype b = 1; b < blocks.size(); ++b) {
        QStringList lines = blocks[b].split('\n', Qt::SkipEmptyParts);
        if (lines.isEmpty())
            continue;
        QStringList heading = lines.takeFirst().split('\t');
        CopiedSection section;
        const QString name = heading.takeFirst();
        section.columns = heading;
        for (const QString& line : lines) {
            QStringList cells = line.split('\t');
            const QString row = cells.takeFirst();
            EXPECT_EQ(section.rows.count(row), 0u) << "one row of each name in " << name.toStdString();
            section.rows[row] = cells;
            section.order << row;
        }
        sections.emplace_back(name, section);
    }
    return sections;
}

const CopiedSection* FindSection(const std::vector<std::pair<QString, CopiedSection>>& sections, const QString& name)
{
    for (const auto& [n, section] : sections)
        if (n == name)
            return &section;
    return nullptr;
}

// A column of a copied section against an oracle's figures of the channel:
// every figure, "pixels at TOP" and "share at TOP" for the top level (`topKey`
// in the oracle), and the nine percentiles.
void ExpectCopiedColumn(const CopiedSection& section, int column, const QJsonObject& expected, int top,
                        const char* topKey, const std::string& what)
{
    ASSERT_FALSE(expected.isEmpty()) << what;
    const QString at = QString::number(top);
    const std::pair<QString, const char*> whole[] = {
        {"pixels", "pixels"}, {"minimum", "min"},     {"maximum", "max"},         {"median", "median"},
        {"mode", "mode"},     {"pixels at 0", "at0"}, {"pixels at " + at, topKey}};
    const auto cell = [&](const QString& row) {
        const auto found = section.rows.find(row);
        EXPECT_NE(found, section.rows.end()) << what << ": no row " << row.toStdString();
        return found == section.rows.end() ? QString() : found->second.value(column);
    };
    for (const auto& [row, key] : whole)
        EXPECT_EQ(cell(row).toLongLong(), expected[key].toInteger(-1)) << what << " " << row.toStdString();
    const double mean = expected["mean"].toDouble();
    const double sd = expected["sd"].toDouble();
    EXPECT_NEAR(cell("mean").toDouble(), mean, 1e-9 * mean) << what;
    EXPECT_NEAR(cell("standard deviation").toDouble(), sd, 1e-9 * sd) << what;
    const double pixels = expected["pixels"].toDouble();
    EXPECT_DOUBLE_EQ(cell("share at 0").toDouble(), expected["at0"].toDouble() / pixels) << what;
    EXPECT_DOUBLE_EQ(cell("share at " + at).toDouble(), expected[topKey].toDouble() / pixels) << what;
    for (const char* share : {"0.1", "1", "5", "25", "50", "75", "95", "99", "99.9"})
        EXPECT_EQ(cell(QStringLiteral("percentile %1").arg(share)).toInt(), expected["percentiles"][share].toInt(-1))
            << what << " percentile " << share;
}

// The kind section's values by name.
QString KindValue(const std::vector<std::pair<QString, CopiedSection>>& sections, const QString& name)
{
    const CopiedSection* kind = FindSection(sections, "kind");
    if (!kind || !kind->rows.count(name))
        return "(no row " + name + ")";
    return kind->rows.at(name).join('\t');
}


const QStringList kSixColumns = {"red", "green", "blue", "working red", "working green", "working blue"};

// The copy holds all the panel knows, after the first table: the percentiles,
// the kind, and the stored values with alpha's own figures, each against
// numpy's over ImageMagick's decode; the first table stays the picture as shown.
TEST_F(StatisticsPanel, TheCopyOfAPartlyTransparentPictureHoldsItsStoredValuesAndAlpha)
{
    QImage image = SyntheticPhoto(120, 80).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), x < 6 ? 0 : (x * 5 + y) % 256));
        }
    const QString png = WritePng(dir, "partly.png", image);
    Load(png);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QString text = CopyFromTheMenu(panel);
    ASSERT_EQ(text, panel->StatisticsText());
    ASSERT_TRUE(text.endsWith('\n'));
    EXPECT_FALSE(text.contains("\n\n\n")) << "one empty line between sections";

    const std::map<QString, QStringList> rows = Copied();
    ASSERT_EQ(rows.size(), 13u) << text.toStdString();
    const QJsonObject shown = OracleFigures(CONVERT_PROGRAM, {png, "-depth", "8", "pam:-"});
    ExpectCopiedFigures(rows, shown, 0, "as shown");

    const auto sections = CopiedSections(text);
    QStringList names;
    for (const auto& [name, section] : sections)
        names << name;
    EXPECT_EQ(names, QStringList({"figure", "kind", "stored values"})) << text.toStdString();

    const CopiedSection& percentiles = sections.front().second;
    EXPECT_EQ(percentiles.columns, kSixColumns);
    EXPECT_EQ(percentiles.order.size(), 9);
    const QJsonObject working = OracleFigures(
        CONVERT_PROGRAM, {WritePng(dir, "working.png", CanvasImage(form.Image2)), "-depth", "8", "pam:-"});
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
        for (const char* share : {"0.1", "1", "5", "25", "50", "75", "95", "99", "99.9"}) {
            const QStringList& row = percentiles.rows.at(QStringLiteral("percentile %1").arg(share));
            ASSERT_EQ(row.size(), 6);
            EXPECT_EQ(row[c].toInt(), shown[channels[c]]["percentiles"][share].toInt(-1)) << channels[c] << share;
            EXPECT_EQ(row[3 + c].toInt(), working[channels[c]]["percentiles"][share].toInt(-1)) << channels[c] << share;
        }

    EXPECT_EQ(KindValue(sections, "format"), "png");
    EXPECT_EQ(KindValue(sections, "width"), "120");
    EXPECT_EQ(KindValue(sections, "height"), "80");
    EXPECT_EQ(KindValue(sections, "colour space"), "rgb");
    EXPECT_EQ(KindValue(sections, "alpha"), "yes");
    EXPECT_EQ(KindValue(sections, "depth"), "8");
    EXPECT_EQ(KindValue(sections, "profile"), "none");
    EXPECT_EQ(KindValue(sections, "first table"), "as shown, on white");
    EXPECT_EQ(KindValue(sections, "shown"), "stored values");

    const QJsonObject stored = OracleStoredFigures(CONVERT_PROGRAM, {png, "-depth", "8", "pam:-"});
    const CopiedSection* storedSection = FindSection(sections, "stored values");
    ASSERT_NE(storedSection, nullptr);
    EXPECT_EQ(storedSection->columns, QStringList({"red", "green", "blue", "alpha"}));
    for (int c = 0; c < 3; ++c)
        ExpectCopiedColumn(*storedSection, c, stored["stored"][channels[c]].toObject(), 255, "at255",
                           std::string("stored ") + channels[c]);
    ExpectCopiedColumn(*storedSection, 3, stored["alpha"].toObject(), 255, "at255", "alpha");
    ASSERT_GT(stored["transparent"].toInteger(), 0);
    EXPECT_EQ(storedSection->rows.at("fully transparent"),
              QStringList{QString::number(stored["transparent"].toInteger())});

    // Which figures the panel shows is said in the copy too.
    panel->SetStoredValuesShown(false);
    EXPECT_EQ(KindValue(CopiedSections(CopyFromTheMenu(panel)), "shown"), "as shown");
    EXPECT_EQ(Copied(), rows) << "the first table is the same whichever the panel shows";
}

// A grey JPEG's copy gives its stored grey samples (djpeg's) as one grey
// column beside the first table's dithered picture (djpeg -colors 236).
TEST_F(StatisticsPanel, TheCopyOfAGreyJpegHoldsItsStoredGreyAsOneColumn)
{
    const QString jpeg = MakeJpeg(dir, "grey.jpg", SyntheticPhoto(150, 100, true), {"-grayscale"});
    Load(jpeg);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QString text = CopyFromTheMenu(panel);
    ExpectCopiedFigures(Copied(), OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-colors", "236", "-pnm", jpeg}), 0,
                        "as shown");
    const auto sections = CopiedSections(text);
    EXPECT_EQ(KindValue(sections, "format"), "jpeg");
    EXPECT_EQ(KindValue(sections, "colour space"), "grey");
    EXPECT_EQ(KindValue(sections, "progressive"), "no");
    EXPECT_EQ(KindValue(sections, "alpha"), "no");
    EXPECT_EQ(KindValue(sections, "frames"), "1");
    EXPECT_EQ(KindValue(sections, "orientation"), "1");
    EXPECT_EQ(KindValue(sections, "complete"), "yes");
    EXPECT_EQ(KindValue(sections, "warnings"), "0");
    EXPECT_EQ(KindValue(sections, "first table"), "as shown, after its dithering");
    const CopiedSection* stored = FindSection(sections, "stored values");
    ASSERT_NE(stored, nullptr) << text.toStdString();
    EXPECT_EQ(stored->columns, QStringList{"grey"});
    EXPECT_EQ(stored->rows.count("fully transparent"), 0u);
    ExpectCopiedColumn(*stored, 0, OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", jpeg})["red"].toObject(), 255,
                       "at255", "grey");
    EXPECT_EQ(FindSection(sections, "at 8 bits"), nullptr);
    EXPECT_EQ(FindSection(sections, "in sRGB"), nullptr);
}

// A 16-bit PNG's copy gives its figures on its own scale: numpy's over
// Pillow's read of a grey one (mode I;16), and over ImageMagick's 16-bit
// decode of a colour one; a grey map's over its samples.
TEST_F(StatisticsPanel, TheCopyOfASixteenBitPngHoldsItsFiguresAtItsOwnDepth)
{
    QImage grey(90, 70, QImage::Format_Grayscale16);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<quint16*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            line[x] = quint16((x * 733 + y * 301 + (x * y) % 97 * 11) % 65536);
        if (y < 3) // some at the top level
            line[y] = 65535;
    }
    const QString greyPng = WritePng(dir, "deep-grey.png", grey);
    Load(greyPng);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    auto sections = CopiedSections(CopyFromTheMenu(panel));
    EXPECT_EQ(KindValue(sections, "depth"), "16");
    EXPECT_EQ(KindValue(sections, "colour space"), "grey");
    EXPECT_TRUE(KindValue(sections, "first table").endsWith(", reduced to 8 bits"))
        << KindValue(sections, "first table").toStdString();
    const QJsonObject pillow =
        QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {FULL_DEPTH_ORACLE, "pillow", greyPng})).object();
    const CopiedSection* deep = FindSection(sections, "at 16 bits");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->columns, QStringList{"grey"});
    ASSERT_EQ(pillow["red"]["at_top"].toInt(), 3);
    ExpectCopiedColumn(*deep, 0, pillow["red"].toObject(), 65535, "at_top", "16-bit grey");

    const QString colourPng = dir.filePath("deep.png");
    RunProgram(CONVERT_PROGRAM, {"-size", "80x60", "-seed", "7", "plasma:", "-depth", "16", colourPng});
    Load(colourPng);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    sections = CopiedSections(CopyFromTheMenu(panel));
    EXPECT_EQ(KindValue(sections, "depth"), "16");
    const QJsonObject magick =
        QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {FULL_DEPTH_ORACLE, "pam", "-"},
                                           RunProgram(CONVERT_PROGRAM, {colourPng, "-depth", "16", "pam:-"})))
            .object();
    deep = FindSection(sections, "at 16 bits");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->columns, QStringList({"red", "green", "blue"}));
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
        ExpectCopiedColumn(*deep, c, magick[channels[c]].toObject(), 65535, "at_top",
                           std::string("16-bit ") + channels[c]);

    // A grey map of maxval 4095 is on its scale of 4096 levels.
    QByteArray map = "P5\n70 50\n4095\n";
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x) {
            const int v = (x * 4095 / 69 + y * 37) % 4096;
            map.append(char(v >> 8)).append(char(v & 0xFF));
        }
    const QString pgm = WriteFile(dir, "deep.pgm", map);
    Load(pgm);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    sections = CopiedSections(CopyFromTheMenu(panel));
    EXPECT_EQ(KindValue(sections, "depth"), "12");
    const QJsonObject numpy =
        QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {FULL_DEPTH_ORACLE, "pnm", pgm})).object();
    ASSERT_EQ(numpy["levels"].toInt(), 4096);
    deep = FindSection(sections, "at 12 bits");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->columns, QStringList{"grey"});
    EXPECT_EQ(deep->rows.count("pixels at 65535"), 0u);
    ExpectCopiedColumn(*deep, 0, numpy["red"].toObject(), 4095, "at_top", "12-bit grey");
}

// An Adobe RGB JPEG's copy names its profile and gives its figures in sRGB,
// whose means agree with Pillow's ImageCms (relative colorimetric) to 0.75 of
// a level.
TEST_F(StatisticsPanel, TheCopyOfAnAdobeRgbJpegHoldsItsProfileAndItsFiguresInSrgb)
{
    QColorSpace adobe(QColorSpace::AdobeRgb);
    adobe.setDescription("Adobe RGB (1998)");
    const QString plain = MakeJpeg(dir, "plain.jpg", SyntheticPhoto(96, 64), {"-sample", "2x2"});
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString jpeg =
        WriteFile(dir, "adobe.jpg",
                  WithJpegSegment(file.readAll(), 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + adobe.iccProfile()));
    Load(jpeg);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    const QJsonObject expected =
        QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, {SRGB_MEANS_ORACLE, jpeg})).object();
    ASSERT_EQ(expected["profile"].toString(), "Adobe RGB (1998)");

    const QString text = CopyFromTheMenu(panel);
    ExpectCopiedFigures(Copied(), OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", jpeg}), 0, "as stored");
    auto sections = CopiedSections(text);
    EXPECT_EQ(KindValue(sections, "profile"), expected["profile"].toString());
    EXPECT_EQ(KindValue(sections, "colour space"), "ycbcr");
    EXPECT_EQ(KindValue(sections, "subsampling"), "4:2:0");
    EXPECT_EQ(KindValue(sections, "first table"), "stored values");
    EXPECT_EQ(KindValue(sections, "shown"), "stored values");
    EXPECT_EQ(KindValue(sections, "sRGB conversion"), "Qt's QColorSpace, relative colorimetric");
    EXPECT_EQ(FindSection(sections, "stored values"), nullptr) << "stored as shown";
    const CopiedSection* srgb = FindSection(sections, "in sRGB");
    ASSERT_NE(srgb, nullptr) << text.toStdString();
    EXPECT_EQ(srgb->columns, QStringList({"red", "green", "blue"}));
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(srgb->rows.at("mean").value(c).toDouble(), expected[channels[c]].toDouble(), 0.75) << channels[c];
        EXPECT_EQ(srgb->rows.at("pixels").value(c), "6144");
        EXPECT_EQ(srgb->rows.at("percentile 99.9").value(c).isEmpty(), false);
    }

    panel->SetSrgbShown(true);
    sections = CopiedSections(CopyFromTheMenu(panel));
    EXPECT_EQ(KindValue(sections, "shown"), "in sRGB");
}

// Whether every visible cell of a channel's table keeps `gap` pixels from its
// neighbours' text: where the text of each stands, not its label.
std::string CellsCloserThan(const FiguresTable& table, int gap)
{
    std::string close;
    for (int row = 0; row < table.Rows(); ++row) {
        int right = -1000; // where the text left of this cell ends
        for (int column = 0; column < 3; ++column) {
            const QLabel* cell = table.Cell(row, column);
            if (!cell->isVisibleTo(&table))
                continue;
            int width = 0;
            for (const QString& line : cell->text().split('\n'))
                width = std::max(width, cell->fontMetrics().horizontalAdvance(line));
            const QRect place = cell->geometry();
            const int left = column == 0 ? place.left() : place.right() + 1 - width;
            if (left < place.left())
                close += "runs out of its cell: " + cell->text().toStdString() + "\n";
            if (left - right < gap)
                close += "touches the cell before it: " + cell->text().toStdString() + "\n";
            right = column == 0 ? place.left() + width : place.right() + 1;
        }
    }
    return close;
}

TEST_F(StatisticsPanel, NineDigitCountsKeepTheirColumnsApart)
{
    Load(WritePng(dir, "photo.png", SyntheticPhoto(60, 40)));
    // 256 megapixels nearly all clipped, beside a working image nearly so.
    ChannelStatistics picture;
    picture.pixels = 256'000'000;
    picture.mean = 254.99;
    picture.standardDeviation = 12.5;
    picture.minimum = 0;
    picture.maximum = 255;
    picture.median = picture.mode = 255;
    picture.atZero = 123'456'7;
    picture.at255 = 254'391'999;
    ChannelStatistics working = picture;
    working.pixels = 40'337;
    working.atZero = 9;
    working.at255 = 39'919;
    const int room = panel->contentsRect().width() - panel->layout()->contentsMargins().left() -
                     panel->layout()->contentsMargins().right();
    for (int c = 0; c < 3; ++c)
        panel->Figures(c)->Show(&picture, &working, room);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QString table = panel->FiguresText(0);
    EXPECT_TRUE(table.contains("clipped at 255\t99.37% (254,391,999)\t98.96% (39,919)")) << table.toStdString();
    EXPECT_EQ(PanelMisfits(*panel, form), "");
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(CellsCloserThan(*panel->Figures(c), 6), "") << c;
    // As with the figures of an ordinary picture.
    panel->Refresh();
    QCoreApplication::processEvents();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(CellsCloserThan(*panel->Figures(c), 6), "") << c;
}

// A picture of 16 bits a sample with transparency, its percentiles shown, has
// more rows than the panel has room for: they scroll, each cell whole and apart
// from the scroll bar, and the summary and the readout keep their places.
TEST_F(StatisticsPanel, MoreRowsThanThePanelHoldsScrollWithEachCellWhole)
{
    QImage image = SyntheticPhoto(120, 80).convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgba64 p = image.pixelColor(x, y).rgba64();
            p.setAlpha(x < 6 ? 0 : quint16((x * 500 + y) % 65536));
            image.setPixelColor(x, y, QColor::fromRgba64(p));
        }
    Load(WritePng(dir, "deep.png", image));
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    panel->SetPercentilesShown(true);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(FigureRow(panel->FiguresText(2), "16-bit percentile 99.9").size(), 3)
        << panel->FiguresText(2).toStdString();
    EXPECT_EQ(FigureRow(panel->FiguresText(2), "percentile 99.9").size(), 3);

    auto* area = panel->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    const QTextEdit* summary = panel->Summary();
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    const QLabel* readout = panel->Readout();
    EXPECT_TRUE(panel->contentsRect().contains(QRect(readout->mapTo(panel, QPoint(0, 0)), readout->size())));
    EXPECT_GE(readout->height(), readout->heightForWidth(readout->width()));
    for (int c = 0; c < 3; ++c) {
        const FiguresTable* table = panel->Figures(c);
        for (int row = 0; row < table->Rows(); ++row)
            for (int column = 0; column < 3; ++column) {
                const QLabel* cell = table->Cell(row, column);
                if (!cell->isVisibleTo(table))
                    continue;
                EXPECT_GE(cell->height(), cell->sizeHint().height()) << cell->text().toStdString();
                EXPECT_TRUE(table->rect().contains(cell->geometry())) << cell->text().toStdString();
            }
        EXPECT_EQ(CellsCloserThan(*table, 6), "") << c;
        EXPECT_LE(table->mapTo(panel, QPoint(table->width(), 0)).x(), bar->mapTo(panel, QPoint(0, 0)).x()) << c;
    }
}

TEST_F(StatisticsPanel, EachChannelsSmallHistogramHasACaptionAndMarksAt0128And255)
{
    Load(WritePng(dir, "photo.png", SyntheticPhoto(60, 40)));
    for (int c = 0; c < 3; ++c) {
        LevelPlot* plot = panel->Plot(c);
        EXPECT_TRUE(plot->accessibleName().endsWith("of the whole picture, log scale"));
        const QImage drawn = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = plot->palette().color(QPalette::Window).rgb();
        const QRgb ink = plot->palette().color(QPalette::WindowText).rgb();
        // The caption fills the row above the plot from the left, some way along.
        const int line = plot->fontMetrics().height();
        int inked = 0;
        for (int y = 0; y < line; ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += drawn.pixel(x, y) != background;
        EXPECT_GT(inked, 100) << "a caption above the plot";
        const int width = plot->fontMetrics().horizontalAdvance("whole picture, log scale");
        bool reaches = false;
        for (int y = 0; y < line; ++y)
            reaches |= drawn.pixel(width - 2, y) != background || drawn.pixel(width - 4, y) != background;
        EXPECT_TRUE(reaches) << "as wide as \"whole picture, log scale\"";
        // A tick below levels 0, 128 and 255 and not between them.
        const int tick = drawn.height() - line - 2;
        for (int level : {0, 128, 255})
            EXPECT_EQ(drawn.pixel(1 + level, tick), ink) << level;
        for (int level : {64, 200})
            EXPECT_EQ(drawn.pixel(1 + level, tick), background) << level;
    }
}

} // namespace
