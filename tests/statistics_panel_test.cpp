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
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

class StatisticsPanel : public ::testing::Test {
protected:
    StatisticsPanel()
    {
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
    // The copied table by rows, each figure's name to its six cells.
    std::map<QString, QStringList> Copied() const
    {
        std::map<QString, QStringList> rows;
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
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

// Each row of the copied table against numpy's figures: columns 0-2 are the
// picture's red, green and blue, 3-5 the working image's.
void ExpectCopiedFigures(const std::map<QString, QStringList>& rows, const QJsonObject& expected, int first,
                         const std::string& what)
{
    const char* channels[] = {"red", "green", "blue"};
    const std::pair<const char*, const char*> whole[] = {{"pixels", "pixels"}, {"minimum", "min"},
                                                         {"maximum", "max"},   {"median", "median"},
                                                         {"mode", "mode"},     {"pixels at 0", "at0"},
                                                         {"pixels at 255", "at255"}};
    for (int c = 0; c < 3; ++c) {
        const QJsonObject e = expected[channels[c]].toObject();
        ASSERT_FALSE(e.isEmpty());
        for (auto [row, key] : whole)
            EXPECT_EQ(rows.at(row)[first + c].toLongLong(), e[key].toInteger()) << what << " " << channels[c] << " " << row;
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
    ASSERT_EQ(rows.size(), 12u) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(rows.at("figure"),
              QStringList({"red", "green", "blue", "working red", "working green", "working blue"}));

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
    EXPECT_EQ(panel->ViewsText(), "Show the percentiles");

    QLabel* views = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() == "What the figures show")
            views = label;
    ASSERT_NE(views, nullptr);
    emit views->linkActivated("percentiles");
    EXPECT_TRUE(panel->PercentilesShown());
    EXPECT_EQ(panel->ViewsText(), "Hide the percentiles");

    const QJsonObject expected = OracleFigures(DJPEG_PROGRAM, {"-dct", "float", "-pnm", path});
    const QString working = WritePng(dir, "working.png", CanvasImage(form.Image2));
    const QJsonObject expectedWorking = OracleFigures(CONVERT_PROGRAM, {working, "-depth", "8", "pam:-"});
    const char* channels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        const QStringList lines = panel->FiguresText(c).split('\n');
        for (const char* share : {"0.1", "1", "5", "25", "50", "75", "95", "99", "99.9"}) {
            // A row of the table reads as its three cells, a line each.
            const qsizetype at = lines.indexOf(QStringLiteral("percentile %1").arg(share));
            ASSERT_GE(at, 0) << channels[c] << " " << share << "\n" << lines.join('\n').toStdString();
            ASSERT_LT(at + 2, lines.size());
            EXPECT_EQ(lines[at + 1].toInt(), expected[channels[c]]["percentiles"][share].toInt(-1)) << channels[c] << share;
            EXPECT_EQ(lines[at + 2].toInt(), expectedWorking[channels[c]]["percentiles"][share].toInt(-1))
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
    // As the panel's plain text groups digits: by three, parted by a space.
    const auto grouped = [](qint64 n) {
        QString digits = QString::number(n);
        for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, QChar(' '));
        return digits;
    };
    const auto tableMean = [this](int channel) {
        const QStringList lines = panel->FiguresText(channel).split('\n');
        const qsizetype at = lines.indexOf("mean");
        return at >= 0 && at + 1 < lines.size() ? lines[at + 1] : QString();
    };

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
    EXPECT_TRUE(panel->SummaryText().contains(QStringLiteral("As shown: the whole picture (%1 pixels) on white").arg(grouped(9600))))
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
        const QStringList lines = panel->FiguresText(c).split('\n');
        for (const auto& [row, key] : {std::pair{"16-bit mean", "mean"}, std::pair{"16-bit median", "median"}}) {
            const qsizetype at = lines.indexOf(row);
            ASSERT_GE(at, 0) << row << "\n" << lines.join('\n').toStdString();
            const double value = expected[channels[c]][key].toDouble();
            EXPECT_EQ(lines[at + 1], QString(key) == "mean" ? QString::number(value, 'f', 2) : QString::number(int(value)))
                << channels[c] << " " << row;
            EXPECT_EQ(lines[at + 2], "–") << "the working image has 8 bits";
        }
        EXPECT_GE(lines.indexOf("16-bit at 65535"), 0);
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
    EXPECT_TRUE(panel->SummaryText().contains("Colour profile: “Adobe RGB (1998)”.")) << panel->SummaryText().toStdString();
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
        const QStringList lines = panel->FiguresText(c).split('\n');
        const qsizetype at = lines.indexOf("mean");
        ASSERT_GE(at, 0);
        EXPECT_NEAR(lines[at + 1].toDouble(), expected[channels[c]].toDouble(), 0.75 + 0.005) << channels[c];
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
    ASSERT_TRUE(table.startsWith("figure\tred\t"));

    // Ctrl+C in the text, with nothing selected there, copies the figures too.
    auto* text = panel->findChildren<QLabel*>().front();
    text->setFocus();
    QTest::keySequence(text, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table);

    // With text selected there, Ctrl+C copies the selection, without the
    // break points that let long names wrap.
    text->setSelection(0, 40);
    ASSERT_TRUE(text->hasSelectedText());
    QTest::keySequence(text, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text->selectedText().remove(QChar(0x200B)));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(QChar(0x200B)));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(dir.path().left(10)));
    text->setSelection(0, 0);

    // The context menu's "Copy statistics".
    QGuiApplication::clipboard()->setText("before");
    QStringList offered;
    QTimer::singleShot(0, [&offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            offered << action->text();
        for (QAction* action : menu->actions())
            if (action->text() == "Copy statistics")
                action->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(panel, &event);
    EXPECT_EQ(offered, QStringList({"Copy statistics"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table);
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
    const QString line = summary.split('\n').filter("histogram panes").join('\n');
    EXPECT_EQ(line, QString(GetParam().line).replace("%1", dir.path())) << summary.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HistogramLine,
    ::testing::Values(
        SequenceCase{"load", {kLoadFirst}, "The histogram panes are empty: \"Button3\" draws them."},
        SequenceCase{"load_histogram", {kLoadFirst, kHistogram}, ""},
        SequenceCase{"then_another_load",
                     {kLoadFirst, kHistogram, kLoadSecond},
                     "The histogram panes show an earlier picture, %1/first.png: press \"Button3\" to draw "
                     "this one's."},
        SequenceCase{"and_histogram_again", {kLoadFirst, kHistogram, kLoadSecond, kHistogram}, ""},
        SequenceCase{"the_same_file_again",
                     {kLoadFirst, kHistogram, kLoadFirst},
                     "The histogram panes show an earlier picture, %1/first.png: press \"Button3\" to draw "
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
    EXPECT_EQ(panel->ReadoutText(), "Red level 200: 4 990 pixels (99.8%)");
    PointAt(red, 1 + 201, 10);
    EXPECT_EQ(panel->ReadoutText(), "Red level 201: 10 pixels (0.2%)");

    LevelPlot* green = panel->Plot(1);
    green->setFocus();
    QTest::keyClick(green, Qt::Key_End);
    EXPECT_EQ(panel->ReadoutText(), "Green level 255: 0 pixels (0%)");
    QTest::keyClick(green, Qt::Key_Home);
    for (int i = 0; i < 17; ++i)
        QTest::keyClick(green, Qt::Key_Right);
    EXPECT_EQ(panel->ReadoutText(), "Green level 17: 5 000 pixels (100%)");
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
                 [](const QTemporaryDir& d) { return MakeJpeg(d, "photo.jpg", SyntheticPhoto(64, 48), {"-sample", "2x1"}); },
                 {"photo.jpg", "64 × 48 pixels, JPEG, YCbCr 4:2:2, sequential", "Stored values, not colour-managed.",
                  "(3 072 pixels)", "(40 337 pixels)"},
                 {"Incomplete", "warning", "EXIF", "profile", "8 bits", "frames"}},
        NoteCase{"jpeg_cut_short", CutJpeg, {"Incomplete:", "the rows the decoder filled in are counted too",
                                             "libjpeg warning"}, {}},
        NoteCase{"exif_and_profile",
                 [](const QTemporaryDir& d) {
                     QFile file(MakeJpeg(d, "plain.jpg", SyntheticPhoto(40, 30)));
                     EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                     const QByteArray profile = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(200, '\0');
                     return WriteFile(d, "turned.jpg",
                                      WithJpegSegment(WithJpegSegment(file.readAll(), 0xE2, profile), 0xE1,
                                                      ExifWithOrientation(6, true)));
                 },
                 {"the embedded colour profile is not applied", "EXIF orientation 6 is not applied"}, {}},
        NoteCase{"sixteen_bits",
                 [](const QTemporaryDir& d) { return Magick(d, "deep.png", {"-size", "40x30", "gradient:", "-depth", "16"}); },
                 {"PNG", "Samples of more than 8 bits are reduced to 8."}, {"Incomplete"}},
        NoteCase{"animation",
                 [](const QTemporaryDir& d) {
                     return Magick(d, "moving.gif", {"-size", "20x20", "xc:red", "xc:blue", "xc:lime", "-loop", "0"});
                 },
                 {"GIF, 3 frames", "Only the first of its 3 frames is counted."}, {}},
        NoteCase{"cut_bitmap",
                 [](const QTemporaryDir& d) {
                     return WriteFile(d, "cut.bmp", Encoded(SyntheticPhoto(60, 40), "BMP").chopped(1000));
                 },
                 {"BMP", "Incomplete:"}, {"libjpeg"}}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// Every pane's picture and pixels, to tell that nothing changed them.
std::vector<std::pair<const TGraphic*, QImage>> PaneContents(const TForm1& form)
{
    std::vector<std::pair<const TGraphic*, QImage>> contents;
    for (TImage* pane : {form.Image1, form.Image2, form.Image3, form.Image4, form.Image5, form.Image6,
                         form.Image7, form.Image8, form.Image9}) {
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
}

} // namespace
