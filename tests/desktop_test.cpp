// SPDX-License-Identifier: MIT
// What the window offers beyond its buttons, and what installing it puts on the
// system: files dropped on the window, tooltips, the pixel and histogram
// readouts with the channel statistics, the keyboard shortcuts, the installed
// tree and the Debian package.
#include "analysis/channel_statistics.h"
#include "analysis/load_command.h"
#include "app/window/form1.h"
#include "fixtures.h"
#include "platform/controls/application.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <gtest/gtest.h>
#include <cstdio>

namespace {

// Each test gets its own shown window, its own temporary folder and two lists that collect the
// exceptions reported to the application. Tests act through what a user or Qt would send (drops,
// clicks, keys, tooltip events) and then compare the panes with a second run of the load command
// or with figures computed here.
class Desktop : public ::testing::Test {
protected:
    Desktop()
    {
        // Shown rather than merely built, since the tests check its visibility, send it drags and
        // keys and wait for it to become the active window.
        form.show();
        // Message and sender are appended together, so reported[i] and senders[i] belong to the
        // same report. The handler holds a pointer to this fixture, which is why the destructor
        // has to take it away again.
        Application->OnException = [this](TObject* Sender, Exception* E) {
            reported << E->Message;
            senders.push_back(Sender);
        };
    }
    // Application outlives the fixture. The body of the destructor runs before the members go, so
    // the handler is gone before the lists it writes to, and before the form is destroyed.
    ~Desktop() override { Application->OnException = nullptr; }

    // Drags the data over the window and, when asked, drops it: the events a
    // file manager's drag makes Qt send. True when the window took the drag.
    bool DragOver(const QMimeData& data)
    {
        // The point has to lie inside the window yet over none of its controls, so that the form
        // itself answers the drag. Drop uses the same point.
        const QPoint inside(600, 700); // over no control
        QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QDragMoveEvent move(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        // The expectation does not stop the test: on a mismatch it is recorded as a failure and
        // the answer to the enter event is still returned.
        EXPECT_EQ(enter.isAccepted(), move.isAccepted()) << "the same answer all the way over the window";
        return enter.isAccepted();
    }

    // Sends the drop alone, without the enter and move events before it, so a test can also drop
    // data that the drag refused. The result tells whether the window accepted the drop, not
    // whether the picture could be read; a failed load shows in reported.
    bool Drop(const QMimeData& data)
    {
        QDropEvent drop(QPointF(600, 700), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        // The load runs once the drop has returned to the drag source.
        QCoreApplication::processEvents();
        return drop.isAccepted();
    }

    // Makes the data of a drag of local files, with the URLs in the order of the paths, which
    // matters because the first file decides. The drag events keep a plain pointer to the data, so
    // the caller has to hold the result until DragOver and Drop have returned.
    static std::unique_ptr<QMimeData> Files(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }

    // Takes the number in the control's name, 1 to 9, and does not check it: Pane(7) reads
    // panes[6], which is Image7.
    TImage* Pane(int number) const
    {
        TImage* const panes[] = {form.Image1, form.Image2, form.Image3, form.Image4, form.Image5,
                                 form.Image6, form.Image7, form.Image8, form.Image9};
        return panes[number - 1];
    }

    // Loads the same file with the load command into a separate set of panes and expects the
    // window to hold the same pixels. This ties the window to the command; it says nothing of
    // whether the command's own split is right.
    void ExpectPanesOfLoading(const QString& path)
    {
        PaneSet oracle;
        LoadAndSplitFile(oracle.panes(), path);
        for (int pane = 2; pane <= 6; pane++)
            EXPECT_EQ(PanePixels(Pane(pane)), PanePixels(oracle[pane])) << "Image" << pane;
        // Guards the dereference below. A failed ASSERT leaves this helper only, and the calling
        // test runs on.
        ASSERT_NE(form.Image1->Picture->Graphic, nullptr);
        EXPECT_EQ(AsRgb32(form.Image1->Picture->Graphic->DecodedImage()),
                  AsRgb32(oracle[1]->Picture->Graphic->DecodedImage()));
    }

    // Declared before the form and so destroyed after it: the folder with the pictures is still
    // there while the window is taken down.
    QTemporaryDir dir;
    TForm1 form{nullptr};
    // The messages in the order they were reported. Most tests expect the list to stay empty,
    // which is how they notice a load or save that failed.
    QStringList reported;
    std::vector<TObject*> senders;
};

// ---- Drag and drop

TEST_F(Desktop, ADroppedPictureIsLoadedAsIfChosenInTheDialog)
{
    // The two pictures differ in size, 300 x 200 against 120 x 90, so loading the wrong one cannot
    // pass for the right one.
    const QString first = WritePng(dir, "first.png", SyntheticPhoto(300, 200));
    const QString second = MakeJpeg(dir, "second.jpg", SyntheticPhoto(120, 90));

    const auto both = Files({first, second});
    EXPECT_TRUE(DragOver(*both));
    EXPECT_TRUE(Drop(*both));
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    ExpectPanesOfLoading(first); // of several files, the first
    EXPECT_TRUE(form.DroppedFileName.operator String().isEmpty()) << "only while the handler runs";

    const auto jpeg = Files({second});
    // The window already holds the first picture here, so this also checks that a drop replaces
    // what an earlier one loaded.
    EXPECT_TRUE(DragOver(*jpeg));
    EXPECT_TRUE(Drop(*jpeg));
    ExpectPanesOfLoading(second);
    EXPECT_TRUE(form.OpenPictureDialog1->FileName.isEmpty()) << "the window's dialog is left alone";
}

// A file manager gives a name that is not UTF-8 as its percent-encoded bytes
// (file:///tmp/caf%E9.png): the file dropped is the file named, as on the
// command line.
TEST_F(Desktop, ADroppedPictureWhoseNameIsNotUtf8IsLoaded)
{
    // One file serves all the names: each round renames it to the name under test and back again
    // at the end.
    const QString plain = WritePng(dir, "plain.png", SyntheticPhoto(90, 60));
    // The first name has a lone byte E9, which is not valid UTF-8. The second adds a space, a #
    // and a literal %20, which mean something in a URL: it has to travel as %FF%20%23%2520.png and
    // come back with its %20 undecoded. The third is valid UTF-8 and must go on working.
    for (const QByteArray& name :
         {QByteArray("caf\xe9.png"), QByteArray("\xff #%20.png"), QByteArray("caf\xc3\xa9.png")}) {
        // The trace gives the name in hex because its bytes may not be printable text.
        SCOPED_TRACE(name.toHex().toStdString());
        const QByteArray bytes = FileNameBytes(dir.path()) + '/' + name;
        // std::rename takes the bytes as they are, so the file on disk gets exactly this name,
        // with no conversion from a QString in between.
        ASSERT_EQ(std::rename(FileNameBytes(plain).constData(), bytes.constData()), 0);
        const QString path = FileNameFromBytes(bytes);
        auto data = std::make_unique<QMimeData>();
        // The list is written as raw data instead of through setUrls, so the window receives the
        // percent-encoded bytes just as given here. The slash is exempt from the encoding to keep
        // the path's separators, and each line of a text/uri-list ends with CR LF.
        data->setData("text/uri-list", "file://" + bytes.toPercentEncoding("/") + "\r\n");
        // Checks the decoding by itself first, so a wrong name fails here and not as a puzzling
        // difference of pixels below.
        ASSERT_EQ(TForm::DroppablePictureFile(data.get()), path);
        EXPECT_TRUE(DragOver(*data));
        EXPECT_TRUE(Drop(*data));
        EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
        ExpectPanesOfLoading(path);
        // The next round renames from the plain name again and would fail at its first step
        // without this.
        ASSERT_EQ(std::rename(bytes.constData(), FileNameBytes(plain).constData()), 0);
    }
}

// Gathers the kinds of data that must be refused, each with a label for the trace. One window
// takes them all in turn, so the panes still being empty after each shows that none of them loaded
// anything.
TEST_F(Desktop, AnythingButALocalPictureFileIsRefusedAtTheDropCursor)
{
    const QString picture = WritePng(dir, "picture.png", SyntheticPhoto(40, 30));
    const QString text = WriteFile(dir, "notes.txt", "not a picture");

    std::vector<std::pair<const char*, std::unique_ptr<QMimeData>>> refused;
    refused.emplace_back("an unregistered extension", Files({text}));
    // The first file alone decides; the window does not search the list for a picture it could
    // load.
    refused.emplace_back("a picture after a file that is not one", Files({text, picture}));
    auto remote = std::make_unique<QMimeData>();
    // The address ends in .png, so the extension cannot be the reason for the refusal: it is
    // refused for not being a local file.
    remote->setUrls({QUrl(QStringLiteral("https://example.org/picture.png"))});
    refused.emplace_back("a remote address", std::move(remote));
    auto plain = std::make_unique<QMimeData>();
    // The text is the path of a picture that does exist, which shows that a path counts only when
    // it comes as a URL.
    plain->setText(picture);
    refused.emplace_back("a path as text", std::move(plain));
    refused.emplace_back("no data", std::make_unique<QMimeData>());

    for (const auto& [what, data] : refused) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(DragOver(*data));
        // Even if it were dropped regardless, nothing happens.
        EXPECT_FALSE(Drop(*data));
        EXPECT_EQ(form.Image1->Picture->Graphic, nullptr);
        EXPECT_EQ(form.Image2->Picture->Graphic, nullptr);
    }
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(Desktop, ADroppedFileThatCannotBeReadIsReportedAsLoadReportsIt)
{
    // The extension is a registered one, so the drag is taken, while the content is no JPEG, so
    // the load fails. That separates the test by name at the cursor from the test by content in
    // the reader.
    const QString broken = WriteFile(dir, "broken.jpg", "GIF89a, not a JPEG");
    // The expected message is taken from the load command itself, so the test keeps no copy of the
    // wording and follows when it changes.
    QString expected;
    try {
        PaneSet oracle;
        LoadAndSplitFile(oracle.panes(), broken);
    } catch (Exception& E) {
        expected = E.Message;
    }
    // An empty text would mean that the direct load did not throw, and the comparison below would
    // then prove nothing.
    ASSERT_FALSE(expected.isEmpty());

    const auto data = Files({broken});
    EXPECT_TRUE(DragOver(*data)) << "refused by the reader, not by the cursor";
    EXPECT_TRUE(Drop(*data));
    EXPECT_EQ(reported, QStringList{expected});
    ASSERT_EQ(senders.size(), 1u);
    // For a drop the form is the sender, while a failed Ctrl+O names the Load button.
    EXPECT_EQ(senders[0], &form);
    EXPECT_EQ(form.Image2->Picture->Graphic, nullptr) << "no pane changes, as for Load";
    EXPECT_TRUE(form.isVisible());
}

// ---- Tooltips

// The hints as the form description writes them, found with a plain scan of
// its lines (each hint a single quoted string, '' for a quote): which object's
// block a hint stands in, and what its quoting means, are what the form reader
// could get wrong.
std::map<QString, QString> HintsOfTheFormDescription()
{
    // The description is read from the program's Qt resources, the same text that is compiled in,
    // not from a file on disk.
    QFile file(QStringLiteral(":/TFORM1"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no form description";
        return {};
    }
    const QRegularExpression object(QStringLiteral(R"(^\s*object\s+(\w+)\s*:)"));
    const QRegularExpression end(QStringLiteral(R"(^\s*end\s*$)"));
    const QRegularExpression hint(QStringLiteral(R"(^\s*Hint\s*=\s*(.*)$)"));
    // Accepts one quoted string and nothing beside it. A hint spread over several strings does not
    // match and is reported as a failure below, so it cannot drop out of the check unnoticed.
    const QRegularExpression quoted(QStringLiteral(R"(^'((?:[^']|'')*)'$)"));
    std::map<QString, QString> hints;
    // The names of the objects whose blocks are open, innermost last. An object line pushes, an
    // end line pops, and a hint belongs to the last name: with Form1 and then Button1 open, the
    // hint is Button1's. This relies on each end line closing an object.
    QStringList open;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (const auto match = object.match(line); match.hasMatch()) {
            open << match.captured(1);
        } else if (end.match(line).hasMatch()) {
            open.removeLast();
        } else if (const auto match = hint.match(line); match.hasMatch()) {
            const auto text = quoted.match(match.captured(1).trimmed());
            if (!text.hasMatch() || open.isEmpty()) {
                ADD_FAILURE() << "a hint this scan cannot read: " << line.toStdString();
                continue;
            }
            // Undoes the doubled quotes: 'It''s' is captured as It''s and stored as It's.
            hints[open.last()] = text.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
        }
    }
    return hints;
}

// Checks both directions: every hint of the description reaches the widget of that name, and a
// named widget without a hint of its own shows none, so a hint that spread from a parent or
// slipped to a neighbour is caught.
TEST_F(Desktop, EachControlShowsTheHintItsOwnBlockGivesAndNoOther)
{
    const std::map<QString, QString> hints = HintsOfTheFormDescription();
    // Without this an empty map would skip the first loop and let the test pass with no hint
    // compared.
    ASSERT_FALSE(hints.empty());
    for (const auto& [name, hint] : hints) {
        SCOPED_TRACE(name.toStdString());
        // findChild searches below the form and not the form itself, so a hint on the form's own
        // block would fail here.
        auto* widget = form.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->toolTip(), hint);
    }
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Widgets with no object name are passed over, since they cannot be matched to a block of
        // the description.
        if (!widget->objectName().isEmpty() && !hints.count(widget->objectName())) {
            EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->objectName().toStdString() << " has no hint of its own";
        }
    }
}

// A hint that names a key combination names the one that works.
TEST_F(Desktop, AHintNamesTheShortcutItsControlAnswers)
{
    // The casts give both elements the same type, without which the braced list could not be
    // deduced. The shortcut is read from the control and looked for in its tooltip in parentheses,
    // as in (Ctrl+O), so changing one without the other fails.
    for (TControl* control : {static_cast<TControl*>(form.Button1), static_cast<TControl*>(form.Button4)}) {
        const String shortcut = control->ShortCut;
        SCOPED_TRACE(control->Name.operator String().toStdString());
        ASSERT_FALSE(shortcut.isEmpty());
        EXPECT_TRUE(control->Widget()->toolTip().contains('(' + shortcut + ')'))
            << control->Widget()->toolTip().toStdString();
    }
}

// ---- Readouts

struct Levels {
    // A pixel's position and its three levels, as read back from a tooltip. All fields are -1 when
    // the tooltip had no such line.
    int x, y, red, green, blue;
};

// Finds a line such as "x 34, y 300: red 12, green 200, blue 7" in a tooltip. The multiline option
// lets ^ and $ match at line breaks, since the hint stands above the readout.
Levels ParsePixelReadout(const QString& tooltip)
{
    static const QRegularExpression line(QStringLiteral("^x (\\d+), y (\\d+): red (\\d+), green (\\d+), blue (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(tooltip);
    EXPECT_TRUE(match.hasMatch()) << tooltip.toStdString();
    // No colour level is -1, so the caller's comparisons of levels fail as well, where empty
    // captures would have read as 0 and could match a black pixel.
    if (!match.hasMatch())
        return {-1, -1, -1, -1, -1};
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
            match.captured(5).toInt()};
}

TEST_F(Desktop, PixelReadoutTellsTheLevelsUnderThePointer)
{
    // Twice the pane's size in 2 x 2 blocks: the source pixel under a pane pixel
    // is one of its block, whichever way the stretch rounds.
    const QImage picture = SyntheticPhoto(193, 209)
                               .scaled(386, 418, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                               .convertToFormat(QImage::Format_RGB32);
    // The picture is written when the lambda is created, so the file exists before the click.
    // Returning true stands for the user choosing a file, and the real dialog never has to open.
    form.OpenPictureDialog1->Chooser = [path = WritePng(dir, "blocks.png", picture)](String& name) {
        name = path;
        return true;
    };
    form.Button1->click();
    ASSERT_TRUE(reported.isEmpty());

    // The first and the last pixel of the 193 x 209 pane, where an index off by one would show,
    // and two points in between.
    const QPoint points[] = {{0, 0}, {192, 208}, {17, 150}, {100, 3}};
    for (const QPoint& at : points) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        const QString tip = form.Image1->TooltipAt(at);
        EXPECT_TRUE(tip.startsWith(form.Image1->Hint)) << "the hint first";
        const Levels source = ParsePixelReadout(tip);
        // The first pane tells the position in the picture, not in the pane. At (17, 150) the
        // readout may say x 34 or 35 and y 300 or 301; halving gives 17 and 150 for each of them.
        EXPECT_EQ(source.x / 2, at.x());
        EXPECT_EQ(source.y / 2, at.y());
        const QRgb expected = picture.pixel(source.x, source.y);
        EXPECT_EQ(source.red, qRed(expected));
        EXPECT_EQ(source.green, qGreen(expected));
        EXPECT_EQ(source.blue, qBlue(expected));

        for (int pane = 2; pane <= 6; pane++) {
            const Levels shown = ParsePixelReadout(Pane(pane)->TooltipAt(at));
            // The pixels lie row by row, 193 to a row: (17, 150) is entry 150 * 193 + 17 = 28967.
            // A TColor has red in its lowest byte, then green, then blue, the reverse of a QRgb,
            // so qRed and its fellows would not do here.
            const TColor v = PanePixels(Pane(pane))[at.y() * 193 + at.x()];
            EXPECT_EQ(shown.x, at.x());
            EXPECT_EQ(shown.y, at.y());
            EXPECT_EQ(shown.red, int(v & 0xFF)) << "Image" << pane;
            EXPECT_EQ(shown.green, int((v >> 8) & 0xFF)) << "Image" << pane;
            EXPECT_EQ(shown.blue, int((v >> 16) & 0xFF)) << "Image" << pane;
        }
    }

    // Through the event Qt sends when the pointer rests on the pane.
    const QPoint at(40, 60);
    QHelpEvent rest(QEvent::ToolTip, at, form.Image4->mapToGlobal(at));
    QApplication::sendEvent(form.Image4, &rest);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), form.Image4->TooltipAt(at));
    // The tooltip belongs to the whole application and would otherwise stay up into the tests that
    // follow.
    QToolTip::hideText();
}

TEST_F(Desktop, AnEmptyPaneShowsItsHintAlone)
{
    // The whole tooltip is compared, so a stray line break after the hint or an empty readout line
    // fails too.
    for (int pane = 1; pane <= 9; pane++)
        EXPECT_EQ(Pane(pane)->TooltipAt(QPoint(10, 10)), Pane(pane)->Hint.operator String()) << "Image" << pane;
}

// What the histogram readout should say, computed here from the channel pane's
// pixels: sorted for the median, summed twice over for the spread.
QString ExpectedHistogramReadout(const std::vector<TColor>& pixels, int shift, const QString& channel, int level)
{
    // Takes one channel out of the packed pixels: a shift of 0 gives red, 8 green and 16 blue.
    // There must be at least one pixel, because the code below divides by the count and reads the
    // first and last entry.
    std::vector<int> levels;
    for (TColor v : pixels)
        levels.push_back(int((v >> shift) & 0xFF));
    // Once sorted, the list gives the minimum at its front, the maximum at its back and the median
    // by index.
    std::sort(levels.begin(), levels.end());
    const double n = double(levels.size());
    double sum = 0;
    for (int l : levels)
        sum += l;
    const double mean = sum / n;
    double squares = 0;
    for (int l : levels)
        squares += (l - mean) * (l - mean);
    const double deviation = std::sqrt(squares / n);
    std::array<int, 256> counts{};
    for (int l : levels)
        counts[l]++;
    // max_element returns the first of equal counts, so on a tie the lowest level is the mode.
    const int mode = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    // The lower median for an even count: of 4 pixels it is index 1, the second smallest; of 5 it
    // is index 2, the middle one.
    const int median = levels[(levels.size() - 1) / 2];
    // Each arg fills the lowest marker still open, so the order of the calls below is the order of
    // the numbers. The call with two arguments fills %5 and %6 at once, and %10 and %11 are read
    // as two-digit markers.
    return QStringLiteral("Level %1: %2 pixels\n%3 channel, %4 pixels\nMean %5, standard deviation %6\n"
                          "Median %7, minimum %8, maximum %9\nMode %10 (%11 pixels)")
        .arg(level)
        .arg(counts[level])
        .arg(channel)
        .arg(levels.size())
        .arg(QString::number(mean, 'f', 2), QString::number(deviation, 'f', 2))
        .arg(median)
        .arg(levels.front())
        .arg(levels.back())
        .arg(mode)
        .arg(counts[mode]);
}

TEST_F(Desktop, HistogramReadoutTellsTheLevelItsCountAndTheChannelsStatistics)
{
    // Numbers as the C locale writes them, in plain digits like the expectations
    // below (the locale's own ways are tested with the main window).
    form.setLocale(QLocale::c());
    const QString photo = MakeJpeg(dir, "photo.jpg", SyntheticPhoto(500, 400));
    form.OpenPictureDialog1->Chooser = [photo](String& name) {
        name = photo;
        return true;
    };
    form.Button1->click();
    // A picture is loaded by now, so the histogram panes keep to their hint because no count was
    // taken, not because the window is empty.
    for (int pane = 7; pane <= 9; pane++)
        EXPECT_EQ(Pane(pane)->TooltipAt(QPoint(100, 100)), Pane(pane)->Hint.operator String())
            << "nothing counted before the histogram command ran";
    form.Button3->click();
    ASSERT_TRUE(reported.isEmpty());

    const char* const names[] = {"Red", "Green", "Blue"};
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(names[c]);
        TImage* histogramPane = Pane(7 + c);
        // The histogram in pane 7 + c counts the channel shown in pane 4 + c, so the expectation
        // starts from the pixels the window itself displays.
        const std::vector<TColor> channel = PanePixels(Pane(4 + c));
        for (int level : {0, 37, 128, 200, 255}) {
            // The x of the pointer is the level: the histogram has one column for each of the 256
            // levels. Both ends are among the levels tried.
            const QString tip = histogramPane->TooltipAt(QPoint(level, 128));
            EXPECT_EQ(tip, histogramPane->Hint + QStringLiteral("\n") +
                               ExpectedHistogramReadout(channel, 8 * c, names[c], level));
            EXPECT_EQ(histogramPane->TooltipAt(QPoint(level, 0)), tip) << "the whole column shows its bar";
            EXPECT_EQ(histogramPane->TooltipAt(QPoint(level, 255)), tip);
        }

        // ImageMagick's own figures for the channel pane, in its 16-bit units.
        const QString written = WritePng(dir, QStringLiteral("channel%1.png").arg(c), CanvasImage(Pane(4 + c)));
        // Asks for the mean and deviation of a single channel, the letter at place c of RGB. The
        // 17 digits keep the full precision of a double for the comparison below.
        const QStringList figures =
            QString::fromLatin1(
                RunProgram(CONVERT_PROGRAM, {written, "-channel", QStringLiteral("RGB").mid(c, 1), "-separate",
                                             "-precision", "17", "-format", "%[mean] %[standard-deviation]", "info:"}))
                .split(' ');
        ASSERT_EQ(figures.size(), 2);
        // The property is converted by an explicit call because the cast deduces its type from a
        // real shared_ptr. The concrete readout gives the unrounded figures, which the tooltip
        // shows with two decimals only.
        auto readout = std::dynamic_pointer_cast<const HistogramReadout>(
            histogramPane->Readout.operator std::shared_ptr<const TPaneReadout>());
        ASSERT_NE(readout, nullptr);
        // 255 * 257 = 65535, so dividing by 257 brings a 16-bit figure back to the scale of 0 to
        // 255.
        EXPECT_NEAR(readout->Statistics().mean, figures[0].toDouble() / 257, 1e-6);
        // ImageMagick divides by n - 1 (the sample's deviation); the readout tells
        // the deviation of the pixels themselves, divided by n.
        const double n = double(channel.size());
        // Turns the one deviation into the other. For two pixels of 0 and 255 the sample's is
        // 180.31; times the square root of 1/2 that is 127.5, the deviation of the pixels
        // themselves.
        EXPECT_NEAR(readout->Statistics().standardDeviation, figures[1].toDouble() / 257 * std::sqrt((n - 1) / n),
                    1e-6);
    }

    // As of the command's last run: a new Load leaves the readout as it was.
    const QString before = form.Image7->TooltipAt(QPoint(128, 10));
    // A flat picture of another size changes the pixel count and the statistics, so the readout
    // has to differ once the histogram command has run on it.
    QImage flat(50, 50, QImage::Format_RGB32);
    flat.fill(qRgb(10, 20, 30));
    form.OpenPictureDialog1->Chooser = [path = WritePng(dir, "flat.png", flat)](String& name) {
        name = path;
        return true;
    };
    form.Button1->click();
    EXPECT_EQ(form.Image7->TooltipAt(QPoint(128, 10)), before);
    form.Button3->click();
    EXPECT_NE(form.Image7->TooltipAt(QPoint(128, 10)), before);
}

// Feeds hand-made histograms straight to StatisticsOf, with no window, to pin the cases a photo
// hardly reaches: no pixels, ties and an even count.
TEST(ChannelStatistics, OfSmallHistograms)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint32_t>> counts; // level, count
        ChannelStatistics expected;
    };
    // Expected values stand in the order pixels, mean, deviation, median, minimum, maximum, mode.
    // In the last case the levels sum to 5 + 14 + 54 = 73 and their squares to 5 + 98 + 486 = 589
    // over 13 pixels; the median is the seventh smallest, a 7, though 9 is the most frequent. No
    // pixels must give zeros, not a division by zero.
    const Case cases[] = {
        {"no pixels", {}, {0, 0, 0, 0, 0, 0, 0}},
        {"one flat colour", {{200, 40337}}, {40337, 200, 0, 200, 200, 200, 200}},
        {"two equal halves: the lower median and mode", {{0, 10}, {255, 10}}, {20, 127.5, 127.5, 0, 0, 255, 0}},
        {"an odd count: the middle pixel", {{10, 1}, {20, 1}, {30, 1}}, {3, 20, std::sqrt(200.0 / 3), 20, 10, 30, 10}},
        {"the mode is the most frequent, not the middle",
         {{1, 5}, {7, 2}, {9, 6}},
         {13, 73.0 / 13, std::sqrt(589.0 / 13 - (73.0 / 13) * (73.0 / 13)), 7, 1, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new histogram for each case: just the listed levels are set, and the rest are taken to
        // start at zero.
        ChannelHistogram histogram;
        for (const auto& [level, count] : c.counts)
            histogram.counts[level] = count;
        const ChannelStatistics s = StatisticsOf(histogram);
        EXPECT_EQ(s.pixels, c.expected.pixels);
        EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
        EXPECT_NEAR(s.standardDeviation, c.expected.standardDeviation, 1e-12);
        EXPECT_EQ(s.median, c.expected.median);
        EXPECT_EQ(s.minimum, c.expected.minimum);
        EXPECT_EQ(s.maximum, c.expected.maximum);
        EXPECT_EQ(s.mode, c.expected.mode);
    }
}

// ---- Keyboard

TEST_F(Desktop, CtrlORunsLoad)
{
    // Qt runs a shortcut only in the active window, so a key sent earlier could be lost and the
    // test would fail by chance.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QString picture = WritePng(dir, "picture.png", SyntheticPhoto(250, 150));
    int asked = 0;
    form.OpenPictureDialog1->Chooser = [&asked, picture](String& name) {
        ++asked;
        name = picture;
        return true;
    };
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    // Exactly one question: the shortcut must not run the command twice.
    EXPECT_EQ(asked, 1);
    ExpectPanesOfLoading(picture);

    // Its errors reach the same report as a click's, from the Load button.
    form.OpenPictureDialog1->Chooser = [bad = WriteFile(dir, "bad.jpg", "nonsense")](String& name) {
        name = bad;
        return true;
    };
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    // Stops the test before senders[0] is read from a list that may be empty.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(senders[0], form.Button1);
}

TEST_F(Desktop, CtrlSRunsSave)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Button2->click(); // the output pane now holds black
    // The name is given without an extension; the test then looks for the file with .jpg added.
    const QString name = dir.filePath("saved");
    form.SavePictureDialog1->Chooser = [name](String& chosen) {
        chosen = name;
        return true;
    };
    // The key goes to the edit box, not to the window, so this also shows that the shortcut is
    // served before the box can use the key.
    QTest::keyClick(form.Edit1, Qt::Key_S, Qt::ControlModifier); // wherever the focus is
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    QFile saved(name + ".jpg");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // BM is the signature of a Windows bitmap. The test holds Save to writing that format under a
    // name ending in .jpg.
    EXPECT_EQ(saved.read(2), QByteArray("BM"));
    EXPECT_EQ(form.Edit1->Text.operator String(), "1") << "the key is not typed into the edit box";
}

// ---- On the system

// Runs the program and returns its standard output and error together; the test
// fails when it does not exit with 0.
QString RunAll(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    // A program that cannot be started, runs longer than 120 seconds, crashes or exits with
    // another code is recorded as a failure, but the function still returns what was printed and
    // the caller goes on.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    const QString output = QString::fromLocal8Bit(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << output.toStdString();
    return output;
}

// Validates an installed desktop entry with the system's tool, then looks for whole lines in it,
// so a category or argument added to one of them fails until the test is changed too.
void ExpectDesktopEntry(const QString& entry)
{
    const QString validation = RunAll("desktop-file-validate", {entry});
    // Hints are suggestions; errors and warnings are faults.
    EXPECT_FALSE(validation.contains("error:")) << validation.toStdString();
    EXPECT_FALSE(validation.contains("warning:")) << validation.toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_TRUE(lines.contains("Categories=Graphics;2DGraphics;RasterGraphics;Viewer;"));
    EXPECT_TRUE(lines.contains("Exec=prism %f")) << "a file the desktop opens with it is passed on";
    EXPECT_TRUE(lines.contains("Icon=prism"));
}

// The desktop offers Prism under "Open with" for the MIME types its entry
// lists: those of the formats Prism reads, no more and no fewer.
TEST(DesktopEntry, ListsTheMimeTypeOfEveryFormatPrismReadsAndNoOther)
{
    // Reads the entry in the source folder, so this check needs no installation.
    QFile file(QDir(SOURCE_FOLDER).filePath("data/org.prism.prism.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        // "MimeType=" is 9 characters long. The list ends with a semicolon, whose empty last part
        // is skipped.
        if (line.startsWith("MimeType="))
            listed = line.mid(9).split(';', Qt::SkipEmptyParts);
    }
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.size(), QSet<QString>(listed.begin(), listed.end()).size()) << "each type once";

    const QMimeDatabase types;
    QSet<QString> extensions;
    // First direction, from format to entry. A file name can fit several types, and one of them
    // being listed is enough. The extensions are collected on the way for the other direction
    // below.
    for (const PictureFormat& format : PictureFormats::Instance().All()) {
        extensions << format.extension;
        QStringList candidates;
        for (const QMimeType& type : types.mimeTypesForFileName("picture." + format.extension))
            candidates << type.name();
        SCOPED_TRACE(format.extension.toStdString());
        ASSERT_FALSE(candidates.isEmpty()) << "the desktop knows no type for it";
        EXPECT_TRUE(
            std::any_of(candidates.begin(), candidates.end(), [&](const QString& t) { return listed.contains(t); }))
            << "none of " << candidates.join(' ').toStdString() << " is listed";
    }
    // Second direction, from entry to format: a listed type must have at least one suffix among
    // the extensions Prism reads, or the desktop would offer Prism files it cannot open.
    for (const QString& name : listed) {
        const QMimeType type = types.mimeTypeForName(name);
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(type.isValid()) << "not a type the desktop knows";
        const QStringList suffixes = type.suffixes();
        EXPECT_TRUE(
            std::any_of(suffixes.begin(), suffixes.end(), [&](const QString& s) { return extensions.contains(s); }))
            << "Prism reads none of " << suffixes.join(' ').toStdString();
    }
}

// Runs the program; returns its exit code, standard output and standard error.
struct Finished {
    int code = -1;
    QString output, errors;
};

// Unlike RunAll it leaves the exit code to the caller to judge and keeps the two outputs apart,
// with up to 300 seconds for a slow tool. A crash or a timeout is still recorded as a failure.
Finished RunSeparately(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(300000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// A manual page as Debian installs it: compressed with gzip -9n, so with no
// name or time in its header; it renders without a warning. Returns the text.
QString ExpectCompressedManualPage(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray header = file.read(10);
    EXPECT_EQ(header.size(), 10);
    // The function returns a value, so ASSERT cannot be used in it; a short file has to be left by
    // hand before its bytes are indexed.
    if (header.size() < 10)
        return {};
    // The fixed gzip header is 10 bytes: two of signature, the method (8 is deflate), the flags in
    // byte 3, the time in bytes 4 to 7 and the compression hint in byte 8.
    EXPECT_EQ(header.left(3), QByteArray("\x1f\x8b\x08", 3)) << "gzip";
    EXPECT_EQ(header[3] & 0x08, 0) << "no file name (-n)";
    // Built from a count because a string literal would end at its first zero byte.
    EXPECT_EQ(header.mid(4, 4), QByteArray(4, '\0')) << "no time (-n)";
    EXPECT_EQ(header[8], 2) << "best compression (-9)";

    QTemporaryDir dir;
    const QString page = WriteFile(dir, "page.1", RunProgram("gzip", {"-dc", path}));
    // -z suppresses the formatted page and -ww turns on all warnings. RunAll merges both outputs,
    // so an empty result means there was no warning.
    EXPECT_TRUE(RunAll("groff", {"-man", "-Tutf8", "-ww", "-z", page}).isEmpty());
    QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    // A fixed width keeps the line breaks the same whatever terminal the tests run in, and the
    // ASCII output below lets the callers search for plain text such as --force.
    plain.insert("MANWIDTH", "80");
    plain.insert("MAN_KEEP_FORMATTING", "");
    return RunAll("man", {"-P", "cat", "-E", "ascii", "-l", path}, plain);
}

TEST(Installation, PutsTheProgramsEntryIconsAndManualPageInThePrefix)
{
    QTemporaryDir prefix;
    // Installs from the existing build folder into a temporary prefix, so the system itself is not
    // touched and the folder goes away with the test.
    RunAll(CMAKE_PROGRAM, {"--install", BUILD_FOLDER, "--prefix", prefix.path()});
    const QDir root(prefix.path());

    for (const char* program : {"bin/prism", "bin/prism-batch"}) {
        const QFileInfo info(root.filePath(program));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program;
    }
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    // Lets the Qt program start on a machine without a display.
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(RunAll(root.filePath("bin/prism-batch"), {"--help"}, offscreen).startsWith("Usage: prism-batch"))
        << "the installed program runs";

    ExpectDesktopEntry(root.filePath("share/applications/org.prism.prism.desktop"));

    const QImage icon(root.filePath("share/icons/hicolor/48x48/apps/prism.png"));
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_TRUE(icon.hasAlphaChannel()) << "rounded corners over any panel";
    QFile svg(root.filePath("share/icons/hicolor/scalable/apps/prism.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QLatin1String("svg"));
    // Reads to the end because a stream reader finds an error only when it gets there; the first
    // element alone says nothing about the rest.
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    // The manual pages render without a warning; prism-batch(1) describes every
    // step, prism(1) what the window offers.
    const QString page = ExpectCompressedManualPage(root.filePath("share/man/man1/prism-batch.1.gz"));
    for (const char* word : {"load FILE", "reload", "negative", "histogram", "save NAME", "export DIR",
                             "screenshot FILE", "--force", "--help", "EXIT STATUS", "prism(1)"})
        EXPECT_TRUE(page.contains(word)) << word;
    // Looks for a row of the status table: a new line, an indent, the number, at least two spaces
    // and then a word. A 0 or 1 elsewhere on the page does not count.
    for (const char* status : {"0", "1", "2"})
        EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("\\n\\s+%1\\s{2,}\\w").arg(status)))) << status;
    const QString window = ExpectCompressedManualPage(root.filePath("share/man/man1/prism.1.gz"));
    for (const char* word : {"prism [FILE]", "--help", "--version", "Load", "Button2", "Button3", "Button5", "Save",
                             "Ctrl+O", "Ctrl+S", "Drag and drop", "Readouts", "TIFF", "WebP", "TGA", "prism-batch(1)"})
        EXPECT_TRUE(window.contains(word)) << word;

    // The licence, where Debian looks for it, and the metainfo software
    // centres read, naming the desktop entry installed beside it.
    QFile copyright(root.filePath("share/doc/prism/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString terms = QString::fromUtf8(copyright.readAll());
    EXPECT_TRUE(terms.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_TRUE(terms.contains("The Prism authors"));
    EXPECT_TRUE(terms.contains("MIT"));

    const QStringList metainfo = QDir(root.filePath("share/metainfo")).entryList({"*.metainfo.xml"}, QDir::Files);
    // Exactly one, because its name is used below to check the id.
    ASSERT_EQ(metainfo.size(), 1);
    const QString metainfoPath = root.filePath("share/metainfo/" + metainfo[0]);
    // Checks the file by itself and then the whole installed tree, without the network, so the
    // result does not depend on whether the addresses can be reached.
    RunAll("appstreamcli", {"validate", "--no-net", metainfoPath});
    RunAll("appstreamcli", {"validate-tree", "--no-net", prefix.path()});
    QFile metainfoFile(metainfoPath);
    ASSERT_TRUE(metainfoFile.open(QIODevice::ReadOnly));
    QXmlStreamReader component(&metainfoFile);
    ASSERT_TRUE(component.readNextStartElement());
    EXPECT_EQ(component.name(), QLatin1String("component"));
    QMap<QString, QString> fields;     // its children's text
    QMap<QString, QString> attributes; // their attributes, as "name@attribute"
    QStringList screenshots;           // the images' addresses
    QStringList categories;
    // Visits the children of the root one by one. Each round must consume its element entirely, or
    // the next call would go down into it instead of moving on to its sibling.
    while (component.readNextStartElement()) {
        const QString name = component.name().toString();
        // The attributes have to be read first: reading the text moves the reader past the start
        // tag that carries them.
        for (const QXmlStreamAttribute& attribute : component.attributes())
            attributes.insert(name + '@' + attribute.name().toString(), attribute.value().toString());
        if (name == QLatin1String("screenshots") || name == QLatin1String("categories")) {
            while (component.readNextStartElement()) {
                // A category holds its text directly, while a screenshot holds further elements,
                // of which only the images are kept and the others skipped.
                if (component.name() == QLatin1String("category")) {
                    categories << component.readElementText();
                    continue;
                }
                while (component.readNextStartElement()) {
                    if (component.name() == QLatin1String("image"))
                        screenshots << component.readElementText();
                    else
                        component.skipCurrentElement();
                }
            }
            continue;
        }
        // Includes the text of nested elements, so a developer with a name element inside gives
        // that name; the line breaks around it are removed by simplified() below. If an element is
        // repeated, the last one stands.
        fields.insert(name, component.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    EXPECT_FALSE(component.hasError()) << component.errorString().toStdString();
    // The id ties three names together: the metainfo file, the launchable and the desktop entry
    // that must exist in the same prefix.
    EXPECT_EQ(fields["id"] + ".metainfo.xml", metainfo[0]);
    EXPECT_EQ(fields["launchable"], fields["id"] + ".desktop") << "the desktop entry is named as the id";
    EXPECT_TRUE(QFileInfo::exists(root.filePath("share/applications/" + fields["launchable"])));
    EXPECT_EQ(fields["metadata_license"], "MIT");
    EXPECT_EQ(fields["project_license"], "MIT");
    EXPECT_EQ(fields["developer"].simplified(), "The Prism authors");
    EXPECT_EQ(fields["developer_name"], "The Prism authors");
    EXPECT_EQ(fields["url"], PUBLISHED_URL);
    EXPECT_EQ(attributes["url@type"], "homepage");
    // The same categories in the same order as the Categories line that ExpectDesktopEntry
    // demands, so the two files have to change together.
    EXPECT_EQ(categories, QStringList({"Graphics", "2DGraphics", "RasterGraphics", "Viewer"}));
    // The README's own pictures, at the address they are published under.
    const QString readme = [] {
        QFile file(QDir(SOURCE_FOLDER).filePath("README.md"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }();
    EXPECT_EQ(screenshots.size(), 3);
    for (const QString& image : screenshots) {
        SCOPED_TRACE(image.toStdString());
        // An image's address is turned into a path in the source folder by replacing the common
        // prefix with docs/. The test stops if the prefix is absent, since cutting by length would
        // then give a meaningless path.
        ASSERT_TRUE(image.startsWith(SCREENSHOTS_URL "/"));
        const QString inDocs = "docs/" + image.mid(QStringLiteral(SCREENSHOTS_URL "/").size());
        EXPECT_TRUE(readme.contains("(" + inDocs + ")")) << "shown in the README";
        EXPECT_TRUE(QFileInfo::exists(QDir(SOURCE_FOLDER).filePath(inDocs)));
    }
}

// The package as cpack makes it from this build folder, signed by a maintainer
// with an address (the default one, on localhost, is a placeholder lintian
// rightly refuses).
class DebianPackage : public ::testing::Test {
protected:
    // Making the package is slow, so it is done once for all tests of this suite, which share it
    // through the static members and only read it.
    static void SetUpTestSuite()
    {
        output = new QTemporaryDir;
        RunAll(CPACK_PROGRAM, {"-G", "DEB", "--config", QDir(BUILD_FOLDER).filePath("CPackConfig.cmake"), "-B",
                               output->path(), "-D", "CPACK_PACKAGE_CONTACT=Prism Tests <tests@example.org>"});
        const QStringList packages = QDir(output->path()).entryList({"*.deb"}, QDir::Files);
        // If this fails, package stays empty, and SetUp then fails each test with a clear message
        // instead of letting the tools run on no file.
        ASSERT_EQ(packages.size(), 1);
        package = QDir(output->path()).filePath(packages[0]);
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder with the package in it.
        delete output;
        output = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(package.isEmpty()) << "no package was made"; }

    static QTemporaryDir* output;
    static QString package;
};
QTemporaryDir* DebianPackage::output = nullptr;
QString DebianPackage::package;

TEST_F(DebianPackage, DependsOnTheLibrariesTheProgramsLinkAndTheImageFormatPlugins)
{
    const QString depends = RunAll("dpkg-deb", {"--field", package, "Depends"});
    for (const char* library : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libjpeg62-turbo", "libc6"})
        EXPECT_TRUE(depends.contains(library)) << depends.toStdString();
    // Loaded at run time, so invisible to dpkg-shlibdeps: TIFF, WebP, TGA.
    EXPECT_TRUE(depends.contains("qt6-image-formats-plugins")) << depends.toStdString();
    EXPECT_FALSE(depends.contains("libgtest")) << "tests are not part of it";

    const QString contents = RunAll("dpkg-deb", {"--contents", package});
    // The listing ends each line with the path. The line break after prism is needed because
    // ./usr/bin/prism alone would also be found in ./usr/bin/prism-batch.
    for (const char* path :
         {"./usr/bin/prism\n", "./usr/bin/prism-batch\n", "./usr/share/applications/org.prism.prism.desktop",
          "./usr/share/icons/hicolor/48x48/apps/prism.png", "./usr/share/icons/hicolor/scalable/apps/prism.svg",
          "./usr/share/man/man1/prism-batch.1.gz", "./usr/share/man/man1/prism.1.gz", "./usr/share/doc/prism/copyright",
          "./usr/share/doc/prism/changelog.gz", "./usr/share/metainfo/"})
        EXPECT_TRUE(contents.contains(path)) << path;
}

// Unpacks the package and reads the dynamic section of each program. A search path left from the
// build would make the installed program look for libraries in folders that belong to the build
// machine.
TEST_F(DebianPackage, ProgramsSearchNoLibraryPathOfTheirOwn)
{
    QTemporaryDir tree;
    RunAll("dpkg-deb", {"--extract", package, tree.path()});
    for (const char* program : {"usr/bin/prism", "usr/bin/prism-batch"}) {
        const QString dynamic = RunAll("readelf", {"--dynamic", QDir(tree.path()).filePath(program)});
        // Shows that readelf did print a dynamic section; without it the two checks for absence
        // would pass on empty output.
        EXPECT_TRUE(dynamic.contains("(NEEDED)")) << program << " is read";
        EXPECT_FALSE(dynamic.contains("RUNPATH")) << program << dynamic.toStdString();
        EXPECT_FALSE(dynamic.contains("(RPATH)")) << program << dynamic.toStdString();
    }
}

// lintian's every tag, pedantic and informational ones too, is either mended or
// overridden in the package with its reason; none is left to report.
TEST_F(DebianPackage, LintianFindsNothingToReport)
{
    // Skipped, not failed, where the tool is absent, so the other package tests remain useful on
    // such a machine.
    if (QStandardPaths::findExecutable("lintian").isEmpty())
        GTEST_SKIP() << "lintian is not installed";
    if (!PACKAGE_HARDENED)
        GTEST_SKIP()
            << "a build with sanitizers, without optimisation or without PRISM_HARDEN makes no package to ship";
    // Run with the outputs apart, because lintian's tags come on standard output and it is that
    // text which must be empty. The options add the informational, experimental and pedantic tags.
    const Finished lintian = RunSeparately("lintian", {"-I", "-E", "--pedantic", package});
    EXPECT_EQ(lintian.code, 0) << lintian.output.toStdString();
    EXPECT_EQ(lintian.output.toStdString(), "") << "its tags";
}

// ---- Building

// Each optional part follows its option and whether its library is there, and
// says why it is left out; none makes a plain configure fail.
TEST(Configuration, LeavesOutTheTestsAndBenchmarksWhoseLibrariesAreMissingOrWhenAskedTo)
{
    // The CMake options of one configure run, whether the tests and the benchmarks should then be
    // among the targets, and the texts that must appear in its output.
    struct Case {
        const char* what;
        QStringList options;
        bool tests, benchmarks;
        QStringList messages;
    };
    // CMAKE_DISABLE_FIND_PACKAGE_ with a package's name makes CMake treat it as not found, so a
    // missing library can be tried on a machine that has it. The first case needs all the
    // libraries to be installed.
    const Case cases[] = {
        {"everything there", {}, true, true, {}},
        {"no Google Benchmark",
         {"-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"},
         true,
         false,
         {"Benchmarks: not built, Google Benchmark (libbenchmark-dev) is missing"}},
        {"no GoogleTest", {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"}, false, true, {"Tests: not built, GoogleTest"}},
        {"no Qt Test module",
         {"-DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON"},
         false,
         true,
         {"Tests: not built, GoogleTest"}},
        {"both turned off",
         {"-DBUILD_TESTING=OFF", "-DPRISM_BUILD_BENCHMARKS=OFF"},
         false,
         false,
         {"Tests: not built (BUILD_TESTING is OFF)", "Benchmarks: not built (PRISM_BUILD_BENCHMARKS is OFF)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: CMake keeps options in its cache, and those of one case
        // would carry over into the next.
        QTemporaryDir build;
        // This configures and builds nothing. RunAll expects exit code 0, which is the check that
        // a missing library does not stop the configure.
        const QString said =
            RunAll(CMAKE_PROGRAM, QStringList{"-S", SOURCE_FOLDER, "-B", build.path(), "-G", "Ninja"} + c.options);
        for (const QString& message : c.messages)
            EXPECT_TRUE(said.contains(message)) << said.toStdString();
        QFile rules(QDir(build.path()).filePath("build.ninja"));
        ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
        // The generated Ninja rules name each target, so searching them tells what would be built
        // without building it.
        const QByteArray targets = rules.readAll();
        EXPECT_TRUE(targets.contains("app/prism-batch")) << "the programs are always built";
        // Compared as equal, not just expected, so a target that appears when it should be left
        // out fails as well.
        EXPECT_EQ(targets.contains("tests/batch_tests"), c.tests);
        EXPECT_EQ(targets.contains("bench/load_bench"), c.benchmarks);
    }
}

} // namespace
