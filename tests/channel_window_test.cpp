// SPDX-License-Identifier: MIT
// The channel inspector, offscreen: how it opens from the main window and
// follows its loads; the view's frames (nearest squares above 1:1, the
// pyramid's box-filtered halvings below, zoom about a point, channels, tints
// and clipping marks); the figures of a region against scikit-image and numpy
// (tests/oracles/channels.py) on a real photograph, a 16-bit picture and one
// with transparency; the pixel readout, the copied table, the histogram's
// range, the exports; and that every control is reachable and named.
#include "analysis/channel_figures.h"
#include "analysis/channel_view.h"
#include "app/window/desktop_command_line.h"
#include "app/window/form1.h"
#include "app/window/channel_window.h"
#include "app/window/statistics_panel.h"
#include "fixtures.h"
#include "platform/controls/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QClipboard>
#include <QComboBox>
#include <QXmlStreamReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointingDevice>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>

namespace {

// ------------------------------------------------------------- the pyramid

TEST(ViewPyramid, HalvesByTheMeansOfTwoByTwoBlocks)
{
    // 5 x 3: the odd column and row take the means of the pixels there are.
    QImage picture(5, 3, QImage::Format_Grayscale8);
    const uchar levels[3][5] = {{0, 10, 20, 30, 40}, {100, 110, 120, 130, 141}, {7, 8, 9, 10, 255}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.scanLine(y)[x] = levels[y][x];
    ViewPyramid pyramid(picture);
    ASSERT_EQ(pyramid.LevelCount(), 3); // 5x3, 3x2, 2x1
    const QImage& half = pyramid.Level(1);
    ASSERT_EQ(half.size(), QSize(3, 2));
    EXPECT_EQ(half.constScanLine(0)[0], 55);  // (0 + 10 + 100 + 110) / 4
    EXPECT_EQ(half.constScanLine(0)[2], 91);  // (40 + 141) / 2, rounded
    EXPECT_EQ(half.constScanLine(1)[1], 10);  // (9 + 10) / 2, rounded up from 9.5
    EXPECT_EQ(half.constScanLine(1)[2], 255); // the corner alone
    EXPECT_EQ(pyramid.Level(2).size(), QSize(2, 1));
    EXPECT_EQ(pyramid.ExtraBytes(), half.sizeInBytes() + pyramid.Level(2).sizeInBytes());
}

TEST(ViewPyramid, SharesTheDecodedPictureAndKeepsAtMostAThirdBeside)
{
    const QImage photo = SyntheticPhoto(1024, 768).convertToFormat(QImage::Format_RGB888);
    ViewPyramid pyramid(photo);
    for (int n = 0; n < pyramid.LevelCount(); ++n)
        pyramid.Level(n);
    EXPECT_EQ(pyramid.Level(0).constBits(), photo.constBits()) << "no copy of the picture";
    EXPECT_LE(pyramid.ExtraBytes(), photo.sizeInBytes() / 3 + 64 * 1024);
}

struct SharedCase {
    const char* name;
    QImage::Format format;
    QImage::Format halvings;
};

void PrintTo(const SharedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every format a decoder gives is viewed as it is, at full size: nothing is
// copied but the halvings, at 8 bits a sample.
const SharedCase kShared[] = {
    {"Grey8", QImage::Format_Grayscale8, QImage::Format_Grayscale8},
    {"Grey16", QImage::Format_Grayscale16, QImage::Format_Grayscale8},
    {"Rgb888", QImage::Format_RGB888, QImage::Format_RGB888},
    {"Rgb32", QImage::Format_RGB32, QImage::Format_RGB888},
    {"Argb32", QImage::Format_ARGB32, QImage::Format_ARGB32},
    {"Premultiplied32", QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32},
    {"Rgba8888", QImage::Format_RGBA8888, QImage::Format_ARGB32},
    {"Indexed8", QImage::Format_Indexed8, QImage::Format_RGB888},
    {"Rgbx64", QImage::Format_RGBX64, QImage::Format_RGB888},
    {"Rgba64", QImage::Format_RGBA64, QImage::Format_ARGB32},
    {"Premultiplied64", QImage::Format_RGBA64_Premultiplied, QImage::Format_ARGB32},
};

class PyramidOf : public ::testing::TestWithParam<SharedCase> {};

TEST_P(PyramidOf, SharesThePictureAndKeepsItsHalvingsAt8Bits)
{
    const SharedCase& c = GetParam();
    QImage photo =
        SyntheticPhoto(301, 203, c.format == QImage::Format_Grayscale8 || c.format == QImage::Format_Grayscale16);
    if (QImage(1, 1, c.format).hasAlphaChannel()) {
        photo = photo.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, (photo.pixel(x, y) & 0xFFFFFFu) | (uint(128 + (x + y) % 128) << 24));
    }
    photo = c.format == QImage::Format_Indexed8 ? photo.convertToFormat(c.format, Qt::ThresholdDither)
                                                : photo.convertToFormat(c.format);
    ASSERT_EQ(photo.format(), c.format);
    ViewPyramid pyramid(photo);
    EXPECT_EQ(pyramid.Level(0).constBits(), photo.constBits()) << "no copy of the picture";
    for (int n = 1; n < pyramid.LevelCount(); ++n)
        EXPECT_EQ(pyramid.Level(n).format(), c.halvings) << n;
    EXPECT_LE(pyramid.ExtraBytes(), photo.sizeInBytes() / 3 + 64 * 1024);
    // At 1:1 the view shows the picture's colours, on white where it is
    // transparent, each sample at its nearest 8-bit level.
    const QImage frame = DrawView(pyramid, ViewGeometry{1, QPointF(0, 0)}, ViewStyle(), photo.size());
    const QImage expected = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); y += 7)
        for (int x = 0; x < photo.width(); x += 5) {
            const QRgb e = expected.pixel(x, y), shown = frame.pixel(x, y);
            const int a = qAlpha(e);
            const auto onWhite = [a](int v) { return (v * a + 255 * (255 - a)) / 255.0; };
            ASSERT_NEAR(qRed(shown), onWhite(qRed(e)), 1.5) << x << ", " << y;
            ASSERT_NEAR(qGreen(shown), onWhite(qGreen(e)), 1.5) << x << ", " << y;
            ASSERT_NEAR(qBlue(shown), onWhite(qBlue(e)), 1.5) << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, PyramidOf, ::testing::ValuesIn(kShared),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- frames

QImage Frame(ViewPyramid& pyramid, double zoom, QPointF origin, const ViewStyle& style, QSize size = {64, 48})
{
    return DrawView(pyramid, ViewGeometry{zoom, origin}, style, size);
}

TEST(ViewFrame, AboveOneToOneShowsEachPixelAsASharpSquare)
{
    const QImage photo = SyntheticPhoto(40, 30).convertToFormat(QImage::Format_RGB32);
    ViewPyramid pyramid(photo);
    const QImage frame = Frame(pyramid, 4, QPointF(3, 2), ViewStyle());
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ASSERT_EQ(frame.pixel(x, y) | 0xFF000000u, photo.pixel(3 + x / 4, 2 + y / 4) | 0xFF000000u)
                << x << ", " << y;
}

TEST(ViewFrame, BelowOneToOneSamplesTheHalvingOfItsScale)
{
    const QImage photo = SyntheticPhoto(256, 192).convertToFormat(QImage::Format_RGB888);
    ViewPyramid pyramid(photo);
    // 0.3: scale 1 / 0.3 = 3.3, so the level halved once (2 <= 3.3 < 4).
    const QImage frame = Frame(pyramid, 0.3, QPointF(0, 0), ViewStyle(), QSize(60, 40));
    const QImage& half = pyramid.Level(1);
    for (int x : {0, 17, 59})
        for (int y : {0, 11, 39}) {
            const int column = static_cast<int>(std::floor((x + 0.5) / 0.3 / 2));
            const int row = static_cast<int>(std::floor((y + 0.5) / 0.3 / 2));
            EXPECT_EQ(frame.pixel(x, y) | 0xFF000000u, half.pixel(column, row) | 0xFF000000u) << x << ", " << y;
        }
    // Outside the picture: the background.
    const QImage beyond = Frame(pyramid, 1, QPointF(-10, 0), ViewStyle());
    EXPECT_EQ(beyond.pixel(0, 0), ViewStyle().background);
}

TEST(ViewFrame, ShowsAChannelInGreyOrTintedAndMarksItsClippedPixels)
{
    QImage photo(4, 1, QImage::Format_RGB32);
    photo.setPixel(0, 0, qRgb(0, 0, 0));
    photo.setPixel(1, 0, qRgb(255, 255, 255));
    photo.setPixel(2, 0, qRgb(200, 100, 50));
    photo.setPixel(3, 0, qRgb(255, 10, 0));
    ViewPyramid pyramid(photo);
    ViewStyle style;
    style.colour = false;
    style.space = ColourSpace::Luma;
    const QImage luma = Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1));
    EXPECT_EQ(qGray(luma.pixel(2, 0)), 124); // 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2
    EXPECT_EQ(qRed(luma.pixel(2, 0)), qBlue(luma.pixel(2, 0)));
    style.space = ColourSpace::Rgb;
    style.channel = 1;
    style.tinted = true;
    EXPECT_EQ(Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1)).pixel(2, 0), qRgb(0, 100, 0));
    style.tinted = false;
    style.markLow = style.markHigh = true;
    const QImage marked = Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1));
    EXPECT_EQ(marked.pixel(0, 0), style.lowMark);
    EXPECT_EQ(marked.pixel(1, 0), style.highMark);
    EXPECT_EQ(marked.pixel(2, 0), qRgb(100, 100, 100));
    // In colour, a pixel where any channel clips.
    style.colour = true;
    const QImage colour = Frame(pyramid, 1, QPointF(0, 0), style, QSize(4, 1));
    EXPECT_EQ(colour.pixel(3, 0), style.highMark);
    EXPECT_EQ(colour.pixel(2, 0), qRgb(200, 100, 50));
}

TEST(ViewFrame, EveryChannelIsShadedAsItsExactValue)
{
    const QImage photo = SyntheticPhoto(48, 32).convertToFormat(QImage::Format_RGB32);
    ViewPyramid pyramid(photo);
    for (const ColourSpaceDescription& space : ColourSpaces())
        for (std::size_t c = 0; c < space.channels.size(); ++c) {
            ViewStyle style;
            style.colour = false;
            style.space = space.space;
            style.channel = c;
            const QImage frame = Frame(pyramid, 1, QPointF(0, 0), style, photo.size());
            for (int y = 0; y < photo.height(); y += 3)
                for (int x = 0; x < photo.width(); x += 5) {
                    const QRgb p = photo.pixel(x, y);
                    const double exact = UnitOfRange(
                        space.channels[c],
                        ChannelValuesOf(space.space, {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0}, 1)[c]);
                    ASSERT_NEAR(qRed(frame.pixel(x, y)), exact * 255, 1.01)
                        << space.name << "-" << space.channels[c].name;
                }
        }
}

TEST(ViewFrame, EveryShadeOfEveryColourIsWithinAShadeAndClipsWhereTheFiguresDo)
{
    // The colours of the samples 0, 1, 2, 5, 10, ..., 250, 253, 254, 255.
    std::vector<int> samples{0, 1, 2};
    for (int v = 5; v <= 250; v += 5)
        samples.push_back(v);
    samples.insert(samples.end(), {253, 254, 255});
    const int n = static_cast<int>(samples.size());
    QImage photo(n * n, n, QImage::Format_RGB32);
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                photo.setPixel(r * n + g, b, qRgb(samples[r], samples[g], samples[b]));
    ViewPyramid pyramid(photo);
    for (const ColourSpaceDescription& space : ColourSpaces())
        for (std::size_t c = 0; c < space.channels.size(); ++c) {
            ViewStyle style;
            style.colour = false;
            style.space = space.space;
            style.channel = c;
            const QImage frame = Frame(pyramid, 1, QPointF(0, 0), style, photo.size());
            const int top = space.stored ? 255 : 65535; // the figures' levels
            for (int y = 0; y < photo.height(); ++y)
                for (int x = 0; x < photo.width(); ++x) {
                    const QRgb p = photo.pixel(x, y);
                    const double unit = UnitOfRange(
                        space.channels[c],
                        ChannelValuesOf(space.space, {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0}, 1)[c]);
                    const int shade = qRed(frame.pixel(x, y));
                    const long level = std::lround(unit * top);
                    ASSERT_NEAR(shade, unit * 255, 1.0) << space.name << "-" << space.channels[c].name << " of "
                                                        << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                    ASSERT_EQ(shade == 0, level == 0) << space.name << "-" << space.channels[c].name << " of "
                                                      << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                    ASSERT_EQ(shade == 255, level == top) << space.name << "-" << space.channels[c].name << " of "
                                                          << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                }
        }
}

TEST(ViewFrame, MarksA16BitPictureWhereItsFiguresClip)
{
    // Samples next to the ends are shown at 1 and 254, not marked.
    const quint16 levels[] = {0, 1, 128, 32896, 65407, 65534, 65535, 0, 65535};
    QImage grey(9, 1, QImage::Format_Grayscale16);
    for (int x = 0; x < 9; ++x)
        reinterpret_cast<quint16*>(grey.scanLine(0))[x] = levels[x];
    ViewPyramid pyramid(grey);
    ViewStyle style;
    style.colour = false;
    const QImage plain = Frame(pyramid, 1, QPointF(0, 0), style, grey.size());
    const int shades[] = {0, 1, 1, 128, 254, 254, 255, 0, 255};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(qRed(plain.pixel(x, 0)), shades[x]) << levels[x];
    style.markLow = style.markHigh = true;
    const QImage marked = Frame(pyramid, 1, QPointF(0, 0), style, grey.size());
    const ChannelRegionFigures figures = FiguresOfChannel(grey, WholeOf(grey), ColourSpace::Rgb, 0);
    int low = 0, high = 0;
    for (int x = 0; x < 9; ++x) {
        low += marked.pixel(x, 0) == style.lowMark;
        high += marked.pixel(x, 0) == style.highMark;
    }
    EXPECT_EQ(static_cast<std::uint64_t>(low), figures.atLow);
    EXPECT_EQ(static_cast<std::uint64_t>(high), figures.atHigh);
    EXPECT_EQ(figures.atHigh, 2u);
}

// ------------------------------------------------- figures against oracles

struct FiguresCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
    ColourSpace space;
    std::size_t channel;
};

void PrintTo(const FiguresCase& c, std::ostream* out)
{
    *out << c.name;
}

QString RealPhotograph(const QTemporaryDir& dir)
{
    // A photograph skimage ships (its own public-domain data), as a JPEG.
    const QString path = dir.filePath("rocket.jpg");
    QFile::copy(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/rocket.jpg"), path);
    return path;
}

QString DeepPng(const QTemporaryDir& dir)
{
    RunProgram(CONVERT_PROGRAM, {"-size", "90x70", "-seed", "3", "plasma:", "-depth", "16", dir.filePath("deep.png")});
    return dir.filePath("deep.png");
}

QString TransparentPng(const QTemporaryDir& dir)
{
    QImage image = SyntheticPhoto(90, 70).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), std::max(1, (x * 5 + y * 3) % 256)));
        }
    return WritePng(dir, "transparent.png", image);
}

const FiguresCase kFigures[] = {
    {"PhotographLab", RealPhotograph, ColourSpace::Lab, 0},
    {"PhotographHue", RealPhotograph, ColourSpace::Hsv, 0},
    {"PhotographRed", RealPhotograph, ColourSpace::Rgb, 0},
    {"PhotographCr", RealPhotograph, ColourSpace::YCbCr, 2},
    {"DeepGreen", DeepPng, ColourSpace::Rgb, 1},
    {"DeepLuminance", DeepPng, ColourSpace::Luminance, 0},
    {"TransparentAlpha", TransparentPng, ColourSpace::Alpha, 0},
    {"TransparentBlack", TransparentPng, ColourSpace::Cmyk, 3},
};

class RegionFigures : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(RegionFigures, AgreeWithNumpyOverTheSameRectangle)
{
    const FiguresCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = c.make(dir);
    TPicture picture;
    picture.LoadFromFile(path);
    const QImage decoded = picture.Graphic->DecodedImage();
    const QRect region(11, 7, 53, 41);
    const ChannelRegionFigures figures = FiguresOfChannel(decoded, region, c.space, c.channel);
    const ColourSpaceDescription& space = DescriptionOf(c.space);
    const ProgramResult oracle =
        RunToEnd(PYTHON_PROGRAM, {CHANNELS_ORACLE, path, "11", "7", "53", "41", space.name, "--figures"});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err.toStdString();
    const QJsonObject expected =
        QJsonDocument::fromJson(oracle.out).object()[QLatin1String(space.channels[c.channel].name)].toObject();
    EXPECT_EQ(figures.pixels, 53u * 41u);
    EXPECT_EQ(static_cast<qint64>(figures.pixels), expected["pixels"].toInteger());
    const double range =
        figures.inLevels ? figures.TopLevel() : space.channels[c.channel].high - space.channels[c.channel].low;
    EXPECT_NEAR(figures.mean, expected["mean"].toDouble(), range * 1e-6);
    EXPECT_NEAR(figures.standardDeviation, expected["sd"].toDouble(), range * 1e-6);
    // Levels may differ by one where a value falls on a rounding edge.
    const auto level = [&](double units) {
        return figures.inLevels ? units : (units - space.channels[c.channel].low) / range * figures.TopLevel();
    };
    EXPECT_NEAR(level(figures.minimum), expected["min"].toInt(), 1);
    EXPECT_NEAR(level(figures.maximum), expected["max"].toInt(), 1);
    EXPECT_NEAR(level(figures.median), expected["median"].toInt(), 1);
    for (std::size_t p = 0; p < kPercentileNames.size(); ++p)
        EXPECT_NEAR(figures.percentiles[p], expected["percentiles"].toArray()[static_cast<qsizetype>(p)].toInt(), 1)
            << kPercentileNames[p];
    EXPECT_EQ(static_cast<qint64>(figures.atLow), expected["atLow"].toInteger());
    EXPECT_EQ(static_cast<qint64>(figures.atHigh), expected["atHigh"].toInteger());
}

INSTANTIATE_TEST_SUITE_P(Pictures, RegionFigures, ::testing::ValuesIn(kFigures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegionFigures, ARangeOfLevelsGivesItsCountShareMeanAndCumulativeShare)
{
    ChannelRegionFigures figures;
    figures.inLevels = true;
    figures.counts.assign(256, 0);
    figures.counts[10] = 3;
    figures.counts[20] = 1;
    figures.counts[200] = 4;
    figures.pixels = 8;
    const LevelRange range = RangeOf(figures, 5, 20);
    EXPECT_EQ(range.pixels, 4u);
    EXPECT_DOUBLE_EQ(range.share, 0.5);
    EXPECT_DOUBLE_EQ(range.mean, 12.5);
    EXPECT_DOUBLE_EQ(range.cumulativeShare, 0.5);
    EXPECT_DOUBLE_EQ(RangeOf(figures, 0, 255).cumulativeShare, 1);
    EXPECT_EQ(RangeOf(figures, 201, 255).pixels, 0u);
}

// ------------------------------------------------------------ the window

class Inspector : public ::testing::Test {
protected:
    Inspector()
    {
        form.show();
        Application->OnException = [this](TObject*, Exception* E) { reported << E->Message; };
    }
    ~Inspector() override
    {
        Application->OnException = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<ChannelWindow*>(window))
                delete window;
    }

    void Load(const QString& path)
    {
        form.OpenPictureDialog1->Chooser = [path](String& name) {
            name = path;
            return true;
        };
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }

    static ChannelWindow* Open()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* inspector = dynamic_cast<ChannelWindow*>(window); inspector && inspector->isVisible())
                return inspector;
        return nullptr;
    }

    QTemporaryDir dir;
    TForm1 form{nullptr};
    QStringList reported;
};

TEST_F(Inspector, OpensFromTheKeyThePaneAndThePanelAndFollowsLoads)
{
    Load(WritePng(dir, "a.png", SyntheticPhoto(120, 80)));
    EXPECT_EQ(Open(), nullptr);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_I, Qt::ControlModifier);
    ChannelWindow* inspector = Open();
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->windowTitle().contains("a.png"));
    EXPECT_TRUE(inspector->View()->Style().colour);
    inspector->close();
    QApplication::processEvents();

    QTest::mouseDClick(form.Image5, Qt::LeftButton);
    inspector = Open();
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->View()->Style().colour);
    EXPECT_EQ(inspector->View()->Style().space, ColourSpace::Rgb);
    EXPECT_EQ(inspector->View()->Style().channel, 1u) << "the green pane opens on green";
    QTest::mouseDClick(form.Image1, Qt::LeftButton);
    EXPECT_TRUE(Open()->View()->Style().colour) << "the source pane on the colour picture";
    inspector->close();
    QApplication::processEvents();

    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ViewsText().contains("Inspect the channels")) << panel->ViewsText().toStdString();
    emit panel->Views()->linkActivated(QStringLiteral("inspect"));
    inspector = Open();
    ASSERT_NE(inspector, nullptr);

    Load(WritePng(dir, "b.png", SyntheticPhoto(60, 50)));
    EXPECT_TRUE(inspector->windowTitle().contains("b.png")) << "a new Load is followed";
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000\t3000\n")) << inspector->FiguresText().toStdString();
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(Inspector, ZoomsAboutThePointerFromFitTo32TimesAndPans)
{
    Load(WritePng(dir, "a.png", SyntheticPhoto(1600, 1200)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(1000, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    EXPECT_TRUE(view->Fitting());
    const double fit = view->Zoom();
    EXPECT_LT(fit, 1);
    // Past fitting in both directions, so that no edge holds the picture back.
    view->ZoomAbout(1, QPointF(view->viewport()->rect().center()));
    const QPointF pointer(120, 90);
    const QPointF under = view->Geometry().PictureAt(pointer);
    QWheelEvent wheel(pointer, view->viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_NEAR(view->Zoom(), 1.25, 1e-9);
    EXPECT_NEAR(view->Geometry().PictureAt(pointer).x(), under.x(), 1e-9) << "the point under the pointer stays";
    EXPECT_NEAR(view->Geometry().PictureAt(pointer).y(), under.y(), 1e-9);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(view->Zoom(), InspectorView::kMostZoom);
    const QPointF before = view->Geometry().origin;
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_GT(view->Geometry().origin.x(), before.x());
    view->Fit();
    EXPECT_EQ(view->Zoom(), fit);
    // Drawn frames are of the view's size, whatever the zoom.
    view->viewport()->repaint();
    EXPECT_EQ(view->Frame().size(), view->viewport()->size() * view->viewport()->devicePixelRatioF());
}

TEST_F(Inspector, PinchingZoomsAboutTheGesturesPoint)
{
    Load(WritePng(dir, "a.png", SyntheticPhoto(1600, 1200)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(1000, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    // Past fitting in both directions, so that no edge holds the picture back.
    view->ZoomAbout(1, QPointF(view->viewport()->rect().center()));
    const auto pinch = [&](double value, QPointF at) {
        QNativeGestureEvent gesture(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                    view->viewport()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(view->viewport(), &gesture);
        return gesture.isAccepted();
    };
    for (const auto& [value, at] :
         {std::pair(0.5, QPointF(130, 95)), std::pair(-0.2, QPointF(400, 300)), std::pair(1.0, QPointF(10, 420))}) {
        const double before = view->Zoom();
        const QPointF under = view->Geometry().PictureAt(at);
        EXPECT_TRUE(pinch(value, at));
        EXPECT_NEAR(view->Zoom(), before * (1 + value), 1e-9) << value;
        EXPECT_NEAR(view->Geometry().PictureAt(at).x(), under.x(), 1e-9) << "the point under the fingers stays";
        EXPECT_NEAR(view->Geometry().PictureAt(at).y(), under.y(), 1e-9);
    }
    EXPECT_FALSE(view->Fitting());
    // No further than 32x.
    for (int i = 0; i < 20; ++i)
        pinch(1.0, QPointF(200, 200));
    EXPECT_EQ(view->Zoom(), InspectorView::kMostZoom);
}

// Waits for the figures being measured; false when they never come.
bool WaitForFigures(ChannelWindow* inspector)
{
    QElapsedTimer timer;
    timer.start();
    while (inspector->Measuring() && timer.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return !inspector->Measuring();
}

TEST_F(Inspector, MeasuresALargePictureOnAWorkerThreadAndShowsOnlyTheNewestFigures)
{
    Load(WritePng(dir, "large.png", SyntheticPhoto(2000, 1500)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    ASSERT_TRUE(WaitForFigures(inspector));
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000000\t3000000\n")) << inspector->FiguresText().toStdString();
    QStringList shown; // the header of every table shown
    inspector->OnFigures = [&] { shown << inspector->FiguresText().section('\n', 0, 0); };
    const QList<QLabel*> labels = inspector->findChildren<QLabel*>();
    const auto clipping =
        std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->accessibleName() == "Clipped pixels"; });
    ASSERT_NE(clipping, labels.end());

    // A change of channel returns before its figures are counted; the
    // window's thread goes on handling events and drawing meanwhile.
    inspector->ShowChannel(ColourSpace::Lab, 0);
    EXPECT_TRUE(inspector->Measuring());
    EXPECT_TRUE(inspector->FiguresText().isEmpty());
    EXPECT_EQ((*clipping)->text(), QString::fromUtf8("Measuring\u2026"));
    bool fired = false;
    QTimer::singleShot(0, inspector, [&] { fired = true; });
    QElapsedTimer timer;
    timer.start();
    while (!fired && timer.elapsed() < 5000)
        QApplication::processEvents();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(inspector->Measuring()) << "an event was handled while the figures were counted";
    inspector->View()->ZoomBy(2);
    inspector->View()->viewport()->repaint();
    EXPECT_FALSE(inspector->View()->Frame().isNull());

    // A newer channel supersedes the figures of the older.
    inspector->ShowChannel(ColourSpace::Lab, 1);
    ASSERT_TRUE(WaitForFigures(inspector));
    EXPECT_EQ(shown, QStringList{"figure\t" + dir.filePath("large.png") + " lab a region 0 0 2000x1500\t" +
                                 dir.filePath("large.png") + " lab a whole picture"});
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000000\t3000000\n"));
    EXPECT_TRUE((*clipping)->text().startsWith("a*: ")) << (*clipping)->text().toStdString();

    // A region, then the whole picture again while it is counted.
    inspector->SetRegion(QRect(0, 0, 1500, 1000));
    EXPECT_TRUE(inspector->Measuring());
    ASSERT_TRUE(WaitForFigures(inspector));
    EXPECT_TRUE(inspector->FiguresText().contains("pixels\t1500000\t3000000\n"))
        << inspector->FiguresText().toStdString();

    // A new Load supersedes what the last picture was still counting.
    shown.clear();
    inspector->ShowChannel(ColourSpace::Lab, 0);
    EXPECT_TRUE(inspector->Measuring());
    Load(WritePng(dir, "small.png", SyntheticPhoto(60, 50)));
    EXPECT_FALSE(inspector->Measuring()) << "a small picture is counted at once";
    timer.restart();
    while (timer.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& header : shown)
        EXPECT_TRUE(header.contains("small.png")) << header.toStdString();
    EXPECT_TRUE(inspector->FiguresText().contains("\t3000\t3000\n"));
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(Inspector, ReadsThePixelTheRegionAndTheHistogramAndCopiesThem)
{
    const QImage photo = SyntheticPhoto(90, 60);
    Load(WritePng(dir, "photo.png", photo));
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Rgb, std::size_t{0}));
    inspector->View()->SetMarker(QPoint(5, 7));
    const QString pixel = inspector->PixelText();
    EXPECT_TRUE(pixel.startsWith("x 5, y 7\n")) << pixel.toStdString();
    EXPECT_TRUE(pixel.contains(QStringLiteral("Red %1.00").arg(qRed(photo.pixel(5, 7))))) << pixel.toStdString();
    inspector->SetAveraging(3);
    EXPECT_TRUE(inspector->PixelText().startsWith("x 5, y 7 (mean of 3 x 3)\n"));
    EXPECT_TRUE(inspector->CopyPixel());
    EXPECT_EQ(QApplication::clipboard()->text(), inspector->PixelText());

    inspector->SetRegion(QRect(10, 20, 30, 15));
    EXPECT_EQ(inspector->View()->Region(), QRect(10, 20, 30, 15));
    const QStringList rows = inspector->FiguresText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 1 + 11 + 9);
    EXPECT_EQ(rows[0], "figure\t" + dir.filePath("photo.png") + " rgb R region 10 20 30x15\t" +
                           dir.filePath("photo.png") + " rgb R whole picture");
    EXPECT_EQ(rows[1], "pixels\t450\t5400");
    EXPECT_TRUE(rows[12].startsWith("percentile 0.1\t"));
    QTest::keyClick(inspector, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), inspector->FiguresText());

    InspectorHistogram* histogram = inspector->Histogram();
    histogram->SetRange(0, 255);
    EXPECT_TRUE(inspector->RangeText().startsWith("Levels 0 to 255: 450 pixels, 100.000% of all"))
        << inspector->RangeText().toStdString();
    QTest::keyClick(histogram, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(histogram->Range(), std::pair(0, 254));
    EXPECT_TRUE(inspector->ClippingText().startsWith("Red: ")) << inspector->ClippingText().toStdString();
}

TEST_F(Inspector, AGreyPictureHasOneChannel)
{
    Load(WritePng(dir, "grey.png", SyntheticPhoto(60, 40, true).convertToFormat(QImage::Format_Grayscale8)));
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Rgb, std::size_t{0}));
    QList<QComboBox*> boxes = inspector->findChildren<QComboBox*>();
    const auto named =
        std::find_if(boxes.begin(), boxes.end(), [](QComboBox* b) { return b->accessibleName() == "Channel"; });
    ASSERT_NE(named, boxes.end());
    EXPECT_EQ((*named)->count(), 1);
    EXPECT_EQ((*named)->itemText(0), "Grey");
    Load(WritePng(dir, "colour.png", SyntheticPhoto(60, 40)));
    inspector->ShowChannel(ColourSpace::Rgb, 2);
    EXPECT_EQ((*named)->count(), 3) << "a colour picture has three again";
    EXPECT_EQ(inspector->View()->Style().channel, 2u);
}

TEST_F(Inspector, AGreyJpegIsShownAndMeasuredByItsStoredGreyNotItsDitheredDisplay)
{
    const QString path = MakeJpeg(dir, "grey.jpg", SyntheticPhoto(160, 120, true), {"-grayscale"});
    Load(path);
    const QImage stored = DjpegDecode(path, {"-dct", "float"}).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(stored.size(), QSize(160, 120));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    inspector->resize(1000, 700);
    QApplication::processEvents();
    InspectorView* view = inspector->View();
    view->ZoomAbout(1, QPointF(view->viewport()->rect().center()));
    view->viewport()->repaint();
    const QImage frame = view->Frame();
    ASSERT_FALSE(frame.isNull());
    const QPointF origin = view->Geometry().origin;
    int compared = 0, differing = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QPoint at(static_cast<int>(std::floor(origin.x() + x + 0.5)),
                            static_cast<int>(std::floor(origin.y() + y + 0.5)));
            if (!stored.rect().contains(at))
                continue;
            ++compared;
            differing += qRed(frame.pixel(x, y)) != stored.pixelColor(at).red();
        }
    EXPECT_EQ(compared, 160 * 120);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
    // The channel written and its figures are of the same samples.
    inspector->ShowChannel(ColourSpace::Rgb, 0);
    inspector->ExportChannel(dir.filePath("grey.png"));
    EXPECT_TRUE(QImage(dir.filePath("grey.png")).convertToFormat(QImage::Format_Grayscale8) == stored);
    double sum = 0;
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            sum += stored.constScanLine(y)[x];
    const QStringList rows = inspector->FiguresText().split('\n');
    const auto mean = std::find_if(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith("mean\t"); });
    ASSERT_NE(mean, rows.end()) << inspector->FiguresText().toStdString();
    EXPECT_NEAR(mean->split('\t').last().toDouble(), sum / (160 * 120), 1e-4);
}

TEST_F(Inspector, ExportsTheChannelAndTheHistogram)
{
    const QImage photo = SyntheticPhoto(70, 40);
    Load(WritePng(dir, "photo.png", photo));
    ChannelWindow* inspector = OpenInspector(form.Image1, std::pair(ColourSpace::Lab, std::size_t{1}));
    inspector->ExportChannel(dir.filePath("a.png"));
    const QImage written(dir.filePath("a.png"));
    EXPECT_EQ(written.format(), QImage::Format_Grayscale16);
    EXPECT_EQ(written, ChannelImage(photo, WholeOf(photo), ColourSpace::Lab, 1));
    inspector->ExportHistogram(dir.filePath("h.png"));
    EXPECT_EQ(QImage(dir.filePath("h.png")).size(), QSize(640, 320));
    inspector->ExportHistogram(dir.filePath("h.svg"));
    QFile svg(dir.filePath("h.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    std::map<QString, int> elements;
    QString root;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (root.isEmpty())
                root = xml.name().toString();
            ++elements[xml.name().toString()];
        }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    EXPECT_EQ(elements["title"], 9) << "the percentiles are marked";
    EXPECT_GE(elements["text"], 9) << "ticks and labels";
}

TEST_F(Inspector, EveryControlIsReachableAndNamed)
{
    Load(WritePng(dir, "photo.png", SyntheticPhoto(70, 40)));
    ChannelWindow* inspector = OpenInspector(form.Image1);
    for (QWidget* widget : inspector->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QSpinBox*>(widget) || widget == inspector->View() ||
                             widget == inspector->Histogram();
        if (!control)
            continue;
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << widget->metaObject()->className();
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        EXPECT_FALSE((button ? button->text() : QString()).isEmpty() && widget->accessibleName().isEmpty())
            << widget->metaObject()->className() << " has no name";
    }
}

} // namespace

namespace {

TEST(InspectorCommandLine, InspectNeedsAFileAndMayStandAnywhereBeforeIt)
{
    const char* withFile[] = {"prism", "--inspect", "photo.jpg"};
    const DesktopCommandLine line = ReadDesktopCommandLine(3, withFile);
    EXPECT_EQ(line.action, DesktopCommandLine::Action::Run);
    EXPECT_TRUE(line.inspect);
    EXPECT_EQ(line.file, "photo.jpg");
    const char* after[] = {"prism", "photo.jpg", "--insp"};
    EXPECT_TRUE(ReadDesktopCommandLine(3, after).inspect);
    const char* alone[] = {"prism", "--inspect"};
    const DesktopCommandLine missing = ReadDesktopCommandLine(2, alone);
    EXPECT_EQ(missing.action, DesktopCommandLine::Action::UsageError);
    EXPECT_EQ(missing.error, "option '--inspect' needs a picture FILE to inspect");
    const char* plain[] = {"prism", "photo.jpg"};
    EXPECT_FALSE(ReadDesktopCommandLine(2, plain).inspect);
}

} // namespace
