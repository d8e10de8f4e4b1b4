// SPDX-License-Identifier: MIT
// The Negative, Histogram and Save commands over the panes, checked against
// Qt's and ImageMagick's own readings of the same pixels.
#include "analysis/channel_histogram.h"
#include "analysis/histogram_command.h"
#include "analysis/load_command.h"
#include "analysis/negative_command.h"
#include "analysis/save_command.h"
#include "fixtures.h"
#include "platform/controls/confirm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the Load, Negative, Histogram and Save commands on a set of panes without a user: callbacks
// stand in for the file dialogs and for the yes-or-no question. Load writes a picture to disk and
// splits it into the panes; pane 3 is the output that Negative changes and Save writes, panes 4 to
// 6 are the channels that are counted, and 7 to 9 take their charts. A picture pane has 193 x 209
// = 40337 pixels, and test pictures have the same size so that pixels can be compared one to one.
// Results are checked against the source picture, ImageMagick, or figures worked out by hand.
constexpr int kPanePixels = 193 * 209;

// GoogleTest builds a new fixture for each test, so the panes, the folder, the counters and the
// list of questions start afresh. The saved answer is "no" until a test changes it.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetQuestionAnswerer([this](const String& question) {
            questions << question;
            return answer;
        });
    }
    // The answerer holds a pointer to this fixture, so it must be taken out before the fixture is
    // destroyed, or a later question would call into a dead object.
    void TearDown() override { SetQuestionAnswerer(nullptr); }

    void Load(const QImage& image)
    {
        // The counter gives each picture its own file, starting with "load0.png"; several tests
        // look for that name.
        const QString path = WritePng(dir, QStringLiteral("load%1.png").arg(loads++), image);
        // The path is captured by value because the callback stays in the dialog after this
        // function has returned.
        openDialog.Chooser = [path](String& name) {
            name = path;
            return true;
        };
        LoadAndSplit(set.panes(), &openDialog);
    }
    void CancelledLoad()
    {
        openDialog.Chooser = [](String&) { return false; };
        LoadAndSplit(set.panes(), &openDialog);
    }
    // Saves under `name` in the test's folder, as if typed into the dialog.
    void SaveAs(const QString& name)
    {
        saveDialog.Chooser = [this, name](String& chosen) {
            // Counting here lets a test prove that a command gave up before it opened the dialog.
            ++dialogsOpened;
            chosen = dir.filePath(name);
            return true;
        };
        SaveOutput(set.panes(), &saveDialog);
    }
    QStringList FilesInFolder() const
    {
        // Hidden entries are listed so that a leftover temporary file shows up, and system entries
        // because Qt lists a named pipe only with that flag.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    PaneSet set;
    TOpenPictureDialog openDialog;
    TSavePictureDialog saveDialog;
    int loads = 0;
    int dialogsOpened = 0;
    QStringList questions;
    bool answer = false;
};

// One colour over a whole pane puts all 40337 pixels of each channel on a single level.
QImage Flat(int r, int g, int b)
{
    QImage image(193, 209, QImage::Format_RGB32);
    image.fill(qRgb(r, g, b));
    return image;
}

// The message of the exception that `action` raises; fails when it raises none.
String MessageOf(const std::function<void()>& action)
{
    // Only this exception type is caught; another one would leave the function and fail the test
    // by itself.
    try {
        action();
    } catch (const Exception& error) {
        return error.Message;
    }
    // This marks the failure without stopping the test, so an empty message is still returned for
    // the caller's own checks.
    ADD_FAILURE() << "no exception was raised";
    return {};
}

// A file that cannot be opened reads as empty, so a comparison with the expected contents fails
// without a separate check.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many pixels high the bar in column x is; fails unless the column is one
// solid run of `colour` standing on the bottom row with white above it.
int BarHeight(TImage* pane, int x, TColor colour)
{
    TCanvas* canvas = pane->Canvas;
    int y = pane->Height - 1;
    // The scan climbs from the bottom row until the colour ends. In a pane 256 high, a bar of 150
    // stops it at row 105, and 255 - 105 = 150. A column without a bar stops it at once and gives
    // 0, a full one runs to row -1 and gives 256.
    while (y >= 0 && static_cast<TColor>(canvas->Pixels[x][y]) == colour)
        --y;
    const int height = pane->Height - 1 - y;
    for (; y >= 0; --y)
        if (static_cast<TColor>(canvas->Pixels[x][y]) != clWhite) {
            // One report a column is enough, so the loop ends at the first wrong pixel, and the
            // height found is still returned.
            ADD_FAILURE() << "column " << x << " is not one bar on white: pixel at row " << y;
            break;
        }
    return height;
}

// ImageMagick's count of each 8-bit level of one channel ("R", "G" or "B") of a file.
std::array<std::uint32_t, 256> ImageMagickCounts(const QString& path, const char* channel)
{
    const QByteArray listing = RunProgram(
        CONVERT_PROGRAM, {path, "-channel", channel, "-separate", "-depth", "8", "-format", "%c", "histogram:info:-"});
    std::array<std::uint32_t, 256> counts{};
    // The pattern takes the count before the colon and the first number in the brackets: a line
    // starting "156: (7" adds 156 to level 7.
    const QRegularExpression line(QStringLiteral(R"(^\s*(\d+):\s*\((\d+))"), QRegularExpression::MultilineOption);
    // Counts are added, not assigned, in case a level is listed on more than one line. A level
    // above 255 makes at() throw instead of writing outside the array.
    for (const QRegularExpressionMatch& match : line.globalMatch(QString::fromLatin1(listing)))
        counts.at(match.captured(2).toUInt()) += match.captured(1).toUInt();
    return counts;
}

// The panes are held as pointers to members, not as panes, so one constant table serves any pane
// set, such as the fresh ones made inside a test.
struct ChartCase {
    const char* name;
    TImage* Panes::*channelPane;
    TImage* Panes::*histogramPane;
    const Channel& channel;
};

// The order red, green, blue must match the small arrays of names and levels that the tests index
// with the same number.
const ChartCase kCharts[] = {
    {"red", &Panes::Image4, &Panes::Image7, kChannels[0]},
    {"green", &Panes::Image5, &Panes::Image8, kChannels[1]},
    {"blue", &Panes::Image6, &Panes::Image9, kChannels[2]},
};

// A chart that is white but for full-height columns at the given levels.
void ExpectFullColumnsOnly(TImage* histogramPane, TColor colour, const std::function<bool(int level)>& full)
{
    // The assertion leaves only this helper, at the first wrong column; the calling test goes on
    // with its next channel.
    for (int x = 0; x < histogramPane->Width; ++x)
        ASSERT_EQ(BarHeight(histogramPane, x, colour), full(x) ? 256 : 0) << "column " << x;
}

} // namespace

// ---- Negative ----

TEST_F(Commands, NegativeInvertsEveryLevelOfTheOutputPaneOnly)
{
    const QImage photo = SyntheticPhoto(193, 209);
    Load(photo);
    // These copies are taken before the command runs, and the check below goes through the panes
    // in the same order, as it finds each copy by counting.
    std::vector<std::vector<TColor>> others;
    for (int pane : {2, 4, 5, 6})
        others.push_back(PanePixels(set[pane]));

    MakeNegative(set.panes());

    QImage inverted = photo;
    inverted.invertPixels();
    EXPECT_EQ(CanvasImage(set[3]), inverted);
    int i = 0;
    for (int pane : {2, 4, 5, 6})
        EXPECT_EQ(PanePixels(set[pane]), others[i++]) << "pane " << pane;

    // A TColor has red in its lowest byte: 0x3264C8 is blue 50, green 100, red 200. Each byte is
    // taken from 255, which gives 205, 155 and 55, or 0xCD9B37.
    struct {
        TColor before, after;
    } const levels[] = {{0x3264C8, 0xCD9B37} /* red 200, green 100, blue 50 */, {clWhite, clBlack}, {clBlack, clWhite}};
    for (int x = 0; x < 3; ++x)
        set[3]->Canvas->Pixels[x][0] = levels[x].before;
    MakeNegative(set.panes());
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(static_cast<TColor>(set[3]->Canvas->Pixels[x][0]), levels[x].after) << x;
}

// Taking a level from 255 twice gives it back exactly, so nothing may be lost to rounding or
// clamping on the way.
TEST_F(Commands, NegativeTwiceRestoresEveryPixel)
{
    Load(SyntheticPhoto(193, 209));
    const std::vector<TColor> positive = PanePixels(set[3]);
    MakeNegative(set.panes());
    MakeNegative(set.panes());
    EXPECT_EQ(PanePixels(set[3]), positive);
}

// No picture is loaded here: the untouched pane counts as white, and its negative is black.
TEST_F(Commands, NegativeFirstTurnsTheUntouchedOutputPaneBlack)
{
    MakeNegative(set.panes());
    EXPECT_EQ(PanePixels(set[3]), std::vector<TColor>(kPanePixels, clBlack));
}

// ---- Histograms ----

TEST_F(Commands, CountsAgreeWithImageMagick)
{
    const QImage photo = SyntheticPhoto(193, 209);
    Load(photo);
    // ImageMagick counts the very file that was loaded, so splitting the picture into channel
    // panes is tested along with the counting.
    const QString png = dir.filePath("load0.png");
    const char* names[] = {"R", "G", "B"};
    DrawChannelHistograms(set.panes());

    const Panes panes = set.panes();
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(kCharts[c].name);
        const std::array<std::uint32_t, 256> expected = ImageMagickCounts(png, names[c]);
        const ChannelHistogram histogram = CountChannel(panes.*kCharts[c].channelPane, kCharts[c].channel);
        EXPECT_EQ(histogram.counts, expected);
        const std::uint32_t largest = *std::max_element(expected.begin(), expected.end());
        EXPECT_EQ(histogram.largest, largest);
        EXPECT_EQ(histogram.divisor, largest / 256);

        // The drawn chart: min(256, count / divisor), or count * 256 / largest
        // where the divisor would be 0.
        for (int x = 0; x < 256; ++x) {
            // For a largest count of 1000 the divisor is 3: a count of 100 gives a bar of 33, and
            // 999 gives 333, cut to 256. Below 256 the divisor would be 0, so the bars are scaled
            // to the largest instead.
            const std::uint32_t bar = largest >= 256 ? std::min<std::uint32_t>(256, expected[x] / (largest / 256))
                                                     : expected[x] * 256 / largest;
            ASSERT_EQ(BarHeight(panes.*kCharts[c].histogramPane, x, kCharts[c].channel.barColour), int(bar))
                << "column " << x;
        }
    }
}

TEST_F(Commands, FlatColourGivesOneFullColumnPerChannelAndRedrawsCleanly)
{
    Load(Flat(200, 100, 50));
    DrawChannelHistograms(set.panes());
    const Panes panes = set.panes();
    const int levels[] = {200, 100, 50};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(kCharts[c].name);
        const ChannelHistogram histogram = CountChannel(panes.*kCharts[c].channelPane, kCharts[c].channel);
        EXPECT_EQ(histogram.counts[levels[c]], std::uint32_t(kPanePixels));
        // 40337 / 256 is 157 in whole numbers, and 40337 / 157 is again 256, so the one level in
        // use fills its column.
        EXPECT_EQ(histogram.divisor, 157u);
        ExpectFullColumnsOnly(panes.*kCharts[c].histogramPane, kCharts[c].channel.barColour,
                              [&](int level) { return level == levels[c]; });
    }

    std::vector<std::vector<TColor>> first;
    for (int pane : {7, 8, 9})
        first.push_back(PanePixels(set[pane]));
    // Drawing again over finished charts must give the same pixels, so nothing may add up from one
    // press to the next.
    DrawChannelHistograms(set.panes());
    for (int pane : {7, 8, 9})
        EXPECT_EQ(PanePixels(set[pane]), first[pane - 7]) << "second press, pane " << pane;

    // A different picture leaves no trace of the earlier bars.
    Load(Flat(10, 20, 30));
    DrawChannelHistograms(set.panes());
    const int newLevels[] = {10, 20, 30};
    for (int c = 0; c < 3; ++c)
        ExpectFullColumnsOnly(panes.*kCharts[c].histogramPane, kCharts[c].channel.barColour,
                              [&](int level) { return level == newLevels[c]; });
}

// Each case builds panes with exact counts at chosen levels, then checks the divisor and the bars
// on both sides of a rounding step.
TEST_F(Commands, BarHeightsAtTheEdgesOfTheDivisor)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> counts; // level, pixels; the rest is spread thinly
        std::uint32_t largest, divisor;
        std::vector<std::pair<int, int>> bars; // level, bar height
    };
    // In the first case the three counts add up to all 40337 pixels, so level 8 stays empty. The
    // divisor is 40026 / 156 = 256 turned round: 40026 / 256 gives 156, a count of 156 gives a bar
    // of 1, and 155 rounds down to 0. In the last case 128 * 256 / 255 gives 128.
    const Case cases[] = {
        {"count equal to the divisor, and one below",
         {{0, 40026}, {7, 156}, {9, 155}},
         40026,
         156,
         {{0, 256}, {7, 1}, {9, 0}, {8, 0}}},
        {"largest 511: divisor 1, a count of 300 fills its column",
         {{0, 511}, {1, 300}, {2, 1}},
         511,
         1,
         {{0, 256}, {1, 256}, {2, 1}}},
        {"largest 512: divisor 2", {{0, 512}, {1, 300}, {2, 2}, {3, 1}}, 512, 2, {{0, 256}, {1, 150}, {2, 1}, {3, 0}}},
        {"largest 255: divisor 0, bars scaled to the largest",
         {{0, 255}, {1, 128}, {2, 1}},
         255,
         0,
         {{0, 256}, {1, 128}, {2, 1}}},
    };
    const Panes panes = set.panes();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // One entry a pixel, laid into the pane row by row. The named levels come first, and the
        // list must end up with exactly 40337 entries.
        std::vector<int> levels;
        std::vector<bool> named(256, false);
        for (auto [level, count] : test.counts) {
            levels.insert(levels.end(), count, level);
            named[level] = true;
        }
        std::vector<int> fillers;
        for (int level = 0; level < 256; ++level)
            if (!named[level])
                fillers.push_back(level);
        // The rest is dealt out in turn over the unnamed levels, at most 158 pixels to each in
        // these cases, so no filler can outgrow the largest count that the case names.
        for (std::size_t i = 0; levels.size() < std::size_t(kPanePixels); ++i)
            levels.push_back(fillers[i % fillers.size()]);

        // The same levels in all three channel panes, each in its own channel.
        for (const ChartCase& chart : kCharts)
            for (int i = 0; i < kPanePixels; ++i)
                (panes.*chart.channelPane)->Canvas->Pixels[i % 193][i / 193] = TColor(levels[i]) << chart.channel.shift;
        DrawChannelHistograms(panes);

        for (const ChartCase& chart : kCharts) {
            SCOPED_TRACE(chart.name);
            const ChannelHistogram histogram = CountChannel(panes.*chart.channelPane, chart.channel);
            EXPECT_EQ(histogram.largest, test.largest);
            EXPECT_EQ(histogram.divisor, test.divisor);
            for (auto [level, height] : test.bars)
                EXPECT_EQ(BarHeight(panes.*chart.histogramPane, level, chart.channel.barColour), height)
                    << "level " << level;
        }
    }
}

TEST_F(Commands, HorizontalRampHasNoDivisorAndStillFillsItsColumns)
{
    // Each column its own level: no level holds more than 209 pixels.
    QImage ramp(193, 209, QImage::Format_RGB32);
    // Red runs from 0 to 192, green from 192 to 0 and blue from 255 down to 63, so each channel
    // uses 193 levels with 209 pixels each.
    for (int y = 0; y < 209; ++y)
        for (int x = 0; x < 193; ++x)
            ramp.setPixel(x, y, qRgb(x, 192 - x, 255 - x));
    Load(ramp);
    DrawChannelHistograms(set.panes());

    const Panes panes = set.panes();
    const char* names[] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(kCharts[c].name);
        const std::array<std::uint32_t, 256> counts = ImageMagickCounts(dir.filePath("load0.png"), names[c]);
        EXPECT_EQ(CountChannel(panes.*kCharts[c].channelPane, kCharts[c].channel).divisor, 0u);
        // 209 is below 256, so bars are scaled to the largest count: 209 * 256 / 209 = 256. Levels
        // off the ramp count 0 and stay white.
        ExpectFullColumnsOnly(panes.*kCharts[c].histogramPane, kCharts[c].channel.barColour,
                              [&](int level) { return counts[level] == 209; });
    }
}

TEST_F(Commands, UntouchedOrSolidChannelPanesCountEveryPixelAtLevel255)
{
    for (bool cancelledLoadFirst : {false, true}) {
        SCOPED_TRACE(cancelledLoadFirst ? "after a cancelled first Load" : "untouched white channel panes");
        // Each pass needs panes that nothing has touched, so it makes its own set and leaves the
        // fixture's alone.
        PaneSet fresh;
        if (cancelledLoadFirst) {
            openDialog.Chooser = [](String&) { return false; };
            LoadAndSplit(fresh.panes(), &openDialog);
        }
        DrawChannelHistograms(fresh.panes());
        const Panes panes = fresh.panes();
        for (const ChartCase& chart : kCharts) {
            SCOPED_TRACE(chart.name);
            // White has 255 in every channel, so all the pixels must fall on the last level and
            // none on another.
            EXPECT_EQ(CountChannel(panes.*chart.channelPane, chart.channel).counts[255], std::uint32_t(kPanePixels));
            ExpectFullColumnsOnly(panes.*chart.histogramPane, chart.channel.barColour,
                                  [](int level) { return level == 255; });
        }
    }
}

// ---- Save ----

TEST_F(Commands, SavedFileIsA24BitBitmapOfTheOutputPane)
{
    const QImage photo = SyntheticPhoto(193, 209);
    Load(photo);
    MakeNegative(set.panes());
    SaveAs("negative");
    QImage negative = photo;
    negative.invertPixels();

    const QString path = dir.filePath("negative.jpg");
    const QByteArray bytes = Contents(path);
    // The two headers take 14 + 40 bytes. The test stops here if the file is shorter, because the
    // fields below are read straight from memory.
    ASSERT_GE(bytes.size(), 54);
    const auto* header = reinterpret_cast<const uchar*>(bytes.constData());
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 14), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(qFromLittleEndian<qint32>(header + 18), 193);
    // A BMP may store its rows from the top down, which it marks with a negative height; either
    // order passes.
    EXPECT_EQ(qAbs(qFromLittleEndian<qint32>(header + 22)), 209);
    EXPECT_EQ(qFromLittleEndian<quint16>(header + 28), 24) << "bits per pixel";
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 30), 0u) << "uncompressed";
    // Rows of 193 x 3 bytes padded to 580, right after the 54 bytes of headers.
    constexpr quint32 kPixelBytes = 580 * 209;
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 10), 54u) << "pixel data offset";
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 34), kPixelBytes) << "image size";
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 2), 54u + kPixelBytes) << "file size";
    EXPECT_EQ(bytes.size(), qsizetype(54 + kPixelBytes)) << "nothing after the pixels";

    // ImageMagick and Qt, each told the format the ".jpg" name hides.
    const QByteArray rgb = RunProgram(CONVERT_PROGRAM, {"bmp:" + path, "-depth", "8", "rgb:-"});
    // ImageMagick's raw output is three bytes a pixel in the order red, green, blue, rows from the
    // top and without padding, and this builds the same bytes.
    QByteArray expected;
    for (int y = 0; y < 209; ++y)
        for (int x = 0; x < 193; ++x) {
            const QRgb pixel = negative.pixel(x, y);
            expected += char(qRed(pixel));
            expected += char(qGreen(pixel));
            expected += char(qBlue(pixel));
        }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing more than 120000 bytes twice.
    EXPECT_TRUE(rgb == expected);
    QImageReader reader(path, "bmp");
    EXPECT_EQ(AsRgb32(reader.read()), negative) << reader.errorString().toStdString();

    // After a later Load the file holds the positive picture again.
    Load(photo);
    SaveAs("positive");
    QImageReader positive(dir.filePath("positive.jpg"), "bmp");
    EXPECT_EQ(AsRgb32(positive.read()), photo);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(Commands, SaveAppendsJpgEveryTime)
{
    Load(Flat(200, 100, 50));
    const struct {
        const char* typed;
        const char* written;
    } names[] = {{"picture", "picture.jpg"}, {"picture.jpg", "picture.jpg.jpg"}, {"photo.png", "photo.png.jpg"}};
    QStringList expected;
    for (const auto& name : names) {
        SaveAs(name.typed);
        expected << name.written;
        // The folder listing comes sorted by name, so the growing list has to be sorted again
        // after each addition.
        expected.sort();
        // The filter leaves out "load0.png", which Load put into the same folder.
        EXPECT_EQ(FilesInFolder().filter(QRegularExpression("\\.jpg$")), expected) << name.typed;
    }
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(Commands, CancelledSaveWritesNothing)
{
    Load(Flat(200, 100, 50));
    const QStringList before = FilesInFolder();
    saveDialog.Chooser = [](String&) { return false; };
    SaveOutput(set.panes(), &saveDialog);
    EXPECT_EQ(FilesInFolder(), before);
}

// No picture is loaded first, so Save must raise its error before it asks for a name.
TEST_F(Commands, SaveWithNoPictureSaysSoBeforeAnyDialog)
{
    EXPECT_EQ(MessageOf([&] { SaveAs("picture"); }), "There is no picture to save.");
    EXPECT_EQ(dialogsOpened, 0);
    EXPECT_TRUE(FilesInFolder().isEmpty());
    // The refused save must not give the pane a picture itself, or a second try would no longer be
    // refused.
    EXPECT_EQ(set[3]->Picture->Graphic, nullptr);

    // Negative gives the untouched output pane a picture: a black one.
    MakeNegative(set.panes());
    SaveAs("black");
    QImageReader reader(dir.filePath("black.jpg"), "bmp");
    QImage black(193, 209, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(AsRgb32(reader.read()), black);
}

TEST_F(Commands, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    Load(Flat(200, 100, 50));
    const QString path = WriteFile(dir, "photo.jpg", "the loaded picture");
    // "No" comes first, while the file still holds its old text; after "yes" there would be
    // nothing left to show that a refusal keeps it.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        questions.clear();
        answer = yes;
        SaveAs("photo");
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains(path)) << questions[0].toStdString();
        if (yes)
            EXPECT_EQ(Contents(path).left(2), "BM");
        else
            EXPECT_EQ(Contents(path), "the loaded picture");
        // The full listing also proves that neither answer leaves a temporary file behind.
        EXPECT_EQ(FilesInFolder(), QStringList({"load0.png", "photo.jpg"}));
    }
}

TEST_F(Commands, ATargetThatIsNotAFileIsRefusedAndLeftAlone)
{
    Load(Flat(200, 100, 50));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));
    // Opening a pipe for writing waits until something reads from it, so a Save that did not check
    // the kind of target first could hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("pipe.jpg")).constData(), 0600), 0);
    // With "yes" as the standing answer, a question could not be what stops the save: the refusal
    // has to come from the target itself.
    answer = true;
    for (const char* name : {"folder", "pipe"}) {
        SCOPED_TRACE(name);
        const String message = MessageOf([&] { SaveAs(name); });
        EXPECT_TRUE(message.contains(dir.filePath(QString(name) + ".jpg"))) << message.toStdString();
    }
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.jpg")).isDir());
    // Nothing may have been written inside the folder in place of the file.
    EXPECT_TRUE(QDir(dir.filePath("folder.jpg")).isEmpty());
    // The word "struct" is needed because a function has the same name. That function looks at the
    // pipe without opening it, so the check cannot block.
    struct stat pipe {};
    ASSERT_EQ(stat(QFile::encodeName(dir.filePath("pipe.jpg")).constData(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(FilesInFolder(), QStringList({"folder.jpg", "load0.png", "pipe.jpg"}));
}

TEST_F(Commands, AFailedWriteNamesTheFileAndTheSystemsReasonAndLeavesNothingHalfWritten)
{
    Load(SyntheticPhoto(193, 209));
    ASSERT_TRUE(QDir(dir.path()).mkdir("readonly"));
    // Without write permission no file can be made in the folder, while the execute bit still lets
    // names in it be looked up.
    QFile::setPermissions(dir.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner);
    const QString earlier = WriteFile(dir, "earlier.jpg", "an earlier file");
    answer = true;

    struct Case {
        const char* name;
        const char* typed;
        int error; // the system's reason, in its own words from strerror
        bool skip;
    };
    // Each case stops the save at another point: no folder to write to, a folder that refuses new
    // files, and a write that breaks off after it has begun.
    const Case cases[] = {
        {"a folder that does not exist", "missing/picture", ENOENT, false},
        {"a read-only folder", "readonly/picture", EACCES, geteuid() == 0 /* root writes anywhere */},
        {"a file-size limit reached mid-write, over an earlier file", "earlier", EFBIG, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.skip)
            continue;
        rlimit normal{};
        getrlimit(RLIMIT_FSIZE, &normal);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets the write fail with EFBIG, which Save can then report.
        auto* const previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (test.error == EFBIG) {
            rlimit small = normal;
            // The bitmap needs 54 + 121220 bytes, so 4096 cuts it off early. Only the soft limit
            // is lowered, because an ordinary process could not raise the hard one again.
            small.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const String message = MessageOf([&] { SaveAs(test.typed); });
        // The limit holds for the whole process, so it is lifted before the checks write anything,
        // and the signal is given back its handler only after that.
        setrlimit(RLIMIT_FSIZE, &normal);
        std::signal(SIGXFSZ, previousHandler);

        const String target = dir.filePath(QString(test.typed) + ".jpg");
        EXPECT_TRUE(message.contains('"' + target + '"')) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(test.error)))) << message.toStdString();
        // The same three entries are expected after every case: the missing folder was not made,
        // and no partial or temporary file stays behind.
        EXPECT_EQ(FilesInFolder(), QStringList({"earlier.jpg", "load0.png", "readonly"}));
        EXPECT_TRUE(QDir(dir.filePath("readonly")).isEmpty());
        // Even when the write broke off halfway, the old file must be whole, so the new contents
        // may not go straight into it.
        EXPECT_EQ(Contents(earlier), "an earlier file");
    }
    QFile::setPermissions(dir.filePath("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
