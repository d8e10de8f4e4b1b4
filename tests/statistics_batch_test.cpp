// SPDX-License-Identifier: MIT
// prism-batch's stats and counts against an independent count: numpy over the
// pixels djpeg (JPEG) or ImageMagick (other formats) decode from the same
// file, and over the working pane as export writes it.
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct OracleCase {
    const char* name;
    // Writes the picture into the folder and returns its file name there.
    std::function<QString(const QTemporaryDir&)> make;
    // The decoder and its arguments that write the same pixels; "FILE" stands
    // for the picture's path.
    QString decoder;
    QStringList decoderArguments;
    QString format;
    bool complete;
    bool warned;
};

void PrintTo(const OracleCase& c, std::ostream* out)
{
    *out << c.name;
}

QString Jpeg(const QTemporaryDir& dir, const QString& name, const QImage& image, const QStringList& options)
{
    MakeJpeg(dir, name, image, options);
    return name;
}

// A 16-bit PNG with alpha that ImageMagick draws: plasma under a ramp of alpha.
QString SixteenBitPng(const QTemporaryDir& dir)
{
    RunProgram(CONVERT_PROGRAM,
               {"-size", "150x100", "-seed", "7", "plasma:", "(", "-size", "150x100", "gradient:", ")", "-alpha", "off",
                "-compose", "copy_opacity", "-composite", "-depth", "16", dir.filePath("deep.png")});
    return "deep.png";
}

// An 8-bit PNG of every alpha over a photo.
QString TransparentPng(const QTemporaryDir& dir)
{
    QImage image = SyntheticPhoto(301, 203).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x + 3 * y) % 256));
        }
    WritePng(dir, "transparent.png", image);
    return "transparent.png";
}

QString CutJpeg(const QTemporaryDir& dir)
{
    const QString whole = Jpeg(dir, "whole.jpg", SyntheticPhoto(640, 480), {"-sample", "2x2"});
    QFile file(dir.filePath(whole));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    WriteFile(dir, "cut.jpg", bytes.left(bytes.size() * 2 / 3));
    return "cut.jpg";
}

const QStringList kFloat = {"-dct", "float", "-pnm", "FILE"};
const QStringList kMagick8 = {"FILE", "-depth", "8", "pam:-"};

class StatsAgainstNumpy : public ::testing::TestWithParam<OracleCase> {};

TEST_P(StatsAgainstNumpy, PictureAndWorkingFiguresAndCountsAgree)
{
    const OracleCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    const ProgramResult run =
        RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats", "counts", "counts.csv", "export", "panes"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(run.out.endsWith('\n'));
    EXPECT_EQ(run.out.count('\n'), 1) << "one line on standard output, nothing else";

    QJsonParseError error;
    const QJsonObject stats = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.left(200).toStdString();
    ExpectKeysInTheirOrder(run.out);
    EXPECT_EQ(stats["file"].toString(), name);
    EXPECT_EQ(stats["format"].toString(), c.format);
    EXPECT_EQ(stats["complete"].toBool(), c.complete);
    EXPECT_EQ(stats["warnings"].toInt() > 0, c.warned);

    QStringList decoderArguments = c.decoderArguments;
    decoderArguments.replaceInStrings(QRegularExpression("^FILE$"), dir.filePath(name));
    const QJsonObject picture = OracleFigures(c.decoder, decoderArguments);
    ExpectSameFigures(stats["picture"].toObject(), picture, "picture");
    EXPECT_EQ(stats["width"].toInt(), picture["red"]["pixels"].toInteger() / stats["height"].toInt());

    const QJsonObject working =
        OracleFigures(CONVERT_PROGRAM, {dir.filePath("panes/working.png"), "-depth", "8", "pam:-"});
    ExpectSameFigures(stats["working"].toObject(), working, "working");
    EXPECT_EQ(stats["working"]["red"]["pixels"].toInt(), 193 * 209);

    // The CSV holds the same counts, a level a row.
    QFile csv(dir.filePath("counts.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 258); // header, 256 levels, and the empty rest after the last newline
    EXPECT_EQ(lines[0], "level,red,green,blue,working_red,working_green,working_blue");
    EXPECT_EQ(lines[257], "");
    for (int level = 0; level < 256; ++level) {
        QStringList expected{QString::number(level)};
        for (const char* part : {"picture", "working"})
            for (const char* channel : {"red", "green", "blue"})
                expected << QString::number(stats[part][channel]["counts"][level].toInteger());
        EXPECT_EQ(QString::fromLatin1(lines[level + 1]), expected.join(',')) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StatsAgainstNumpy,
    ::testing::Values(
        OracleCase{"jpeg_420",
                   [](const QTemporaryDir& d) {
                       return Jpeg(d, "photo.jpg", SyntheticPhoto(640, 480), {"-sample", "2x2"});
                   },
                   DJPEG_PROGRAM, kFloat, "jpeg", true, false},
        OracleCase{"jpeg_progressive_444",
                   [](const QTemporaryDir& d) {
                       return Jpeg(d, "progressive.jpg", SyntheticPhoto(333, 517), {"-sample", "1x1", "-progressive"});
                   },
                   DJPEG_PROGRAM, kFloat, "jpeg", true, false},
        // Greyscale is dithered to 236 levels: djpeg's two-pass Floyd-Steinberg quantiser matches it.
        OracleCase{
            "jpeg_greyscale",
            [](const QTemporaryDir& d) { return Jpeg(d, "grey.jpg", SyntheticPhoto(500, 300, true), {"-grayscale"}); },
            DJPEG_PROGRAM,
            {"-dct", "float", "-colors", "236", "-pnm", "FILE"},
            "jpeg",
            true,
            false},
        OracleCase{"jpeg_cut_short", CutJpeg, DJPEG_PROGRAM, kFloat, "jpeg", false, true},
        OracleCase{"png_with_alpha", TransparentPng, CONVERT_PROGRAM, kMagick8, "png", true, false},
        // numpy reduces ImageMagick's 16-bit samples to round(x / 257) itself.
        OracleCase{"png_16_bits_with_alpha",
                   SixteenBitPng,
                   CONVERT_PROGRAM,
                   {"FILE", "-depth", "16", "pam:-"},
                   "png",
                   true,
                   false}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// A picture of a megapixel or more that no step draws at its own size is
// decoded through a band of rows, for its stretch and its counts alone, by a
// worker of each with one thread (a picture a core); a step that draws the
// window (screenshot) has it decoded whole. Both give the same line, and the
// picture's figures are numpy's over djpeg's pixels. Heights that are no
// multiple of the band end on a part of one.
struct LargeCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
    QStringList djpegArguments; // empty: no oracle for the picture's figures
};

void PrintTo(const LargeCase& c, std::ostream* out)
{
    *out << c.name;
}

QString LargeCmykJpeg(const QTemporaryDir& dir)
{
    WritePng(dir, "large.png", SyntheticPhoto(1024, 1030));
    RunProgram(CONVERT_PROGRAM,
               {dir.filePath("large.png"), "-colorspace", "CMYK", "-quality", "90", dir.filePath("cmyk.jpg")});
    return "cmyk.jpg";
}

QString LargeCutJpeg(const QTemporaryDir& dir)
{
    MakeJpeg(dir, "whole.jpg", SyntheticPhoto(1280, 1000), {"-sample", "2x2"});
    QFile file(dir.filePath("whole.jpg"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    WriteFile(dir, "cut.jpg", file.readAll().chopped(file.size() / 3));
    return "cut.jpg";
}

class LargeStats : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeStats, BandAndWholeDecodesGiveTheSameFigures)
{
    const LargeCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    // As many copies as cores, so that each worker has one thread.
    const int copies = std::max(1, QThread::idealThreadCount());
    ASSERT_TRUE(QDir(dir.path()).mkdir("copies"));
    for (int i = 0; i < copies; ++i)
        ASSERT_TRUE(
            QFile::copy(dir.filePath(name), dir.filePath(QStringLiteral("copies/%1.jpg").arg(i, 3, 10, QChar('0')))));
    const ProgramResult band =
        RunToEnd(PRISM_BATCH_PROGRAM, {"each", "--jobs", QString::number(copies), "stats", "--", "copies"}, dir.path());
    const ProgramResult whole =
        RunToEnd(PRISM_BATCH_PROGRAM, {"load", "copies/000.jpg", "stats", "screenshot", "window.png"}, dir.path());
    ASSERT_EQ(band.exitCode, 0) << band.err.toStdString();
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    const QList<QByteArray> lines = band.out.split('\n');
    ASSERT_EQ(lines.size(), copies + 1);
    for (int i = 0; i < copies; ++i) {
        QByteArray line = lines[i];
        line.replace(QStringLiteral("copies/%1.jpg").arg(i, 3, 10, QChar('0')).toUtf8(), "copies/000.jpg");
        EXPECT_EQ(line + '\n', whole.out) << "copy " << i;
    }

    const QJsonObject stats = QJsonDocument::fromJson(whole.out).object();
    EXPECT_GE(stats["width"].toInteger() * stats["height"].toInteger(), 1 << 20);
    if (c.djpegArguments.isEmpty())
        return;
    QStringList arguments = c.djpegArguments;
    arguments.replaceInStrings(QRegularExpression("^FILE$"), dir.filePath(name));
    ExpectSameFigures(stats["picture"].toObject(), OracleFigures(DJPEG_PROGRAM, arguments), "picture");
}

INSTANTIATE_TEST_SUITE_P(
    Files, LargeStats,
    ::testing::Values(LargeCase{"jpeg_420",
                                [](const QTemporaryDir& d) {
                                    return Jpeg(d, "photo.jpg", SyntheticPhoto(1203, 901), {"-sample", "2x2"});
                                },
                                kFloat},
                      LargeCase{"jpeg_greyscale",
                                [](const QTemporaryDir& d) {
                                    return Jpeg(d, "grey.jpg", SyntheticPhoto(1100, 1000, true), {"-grayscale"});
                                },
                                {"-dct", "float", "-colors", "236", "-pnm", "FILE"}},
                      LargeCase{"jpeg_cut_short", LargeCutJpeg, kFloat}, LargeCase{"jpeg_cmyk", LargeCmykJpeg, {}}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A name that is not UTF-8 is written with U+FFFD in "file" and its bytes in
// "file_bytes"; a UTF-8 one as it is. The shell passes the bytes as they are.
TEST(StatsFileName, BytesOutsideUtf8AreReplacedAndGivenInHex)
{
    QTemporaryDir dir;
    WritePng(dir, "photo.png", SyntheticPhoto(20, 10));
    struct {
        const char* printf; // the name, as printf writes it
        QString file;
        QString bytes; // empty: no "file_bytes"
    } cases[] = {{"caf\\303\\251.png", QString::fromUtf8("caf\xC3\xA9.png"), {}},
                 {"caf\\351.png", QString::fromUtf8("caf\xEF\xBF\xBD.png"), "636166e92e706e67"}};
    for (const auto& c : cases) {
        const QString script = QStringLiteral("name=$(printf '%1') && cp photo.png \"$name\" && "
                                              "exec \"$0\" load \"$name\" stats")
                                   .arg(c.printf);
        const ProgramResult run = RunToEnd("/bin/sh", {"-c", script, PRISM_BATCH_PROGRAM}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(stats["file"].toString(), c.file);
        EXPECT_EQ(stats["file_bytes"].toString(), c.bytes);
        EXPECT_EQ(stats.contains("file_bytes"), !c.bytes.isEmpty());
        if (!c.bytes.isEmpty()) {
            EXPECT_TRUE(run.out.startsWith(
                "{\"file\":\"caf\xEF\xBF\xBD.png\",\"file_bytes\":\"636166e92e706e67\",\"width\":20,"));
        }
    }
}

} // namespace

namespace {

TEST(StatsOutput, ALineThatCannotBeWrittenFailsTheStepOnce)
{
    QTemporaryDir dir;
    WritePng(dir, "photo.png", SyntheticPhoto(20, 10));
    const ProgramResult run = RunToEnd(
        "/bin/sh", {"-c", "exec \"$0\" load photo.png stats export panes >/dev/full", PRISM_BATCH_PROGRAM}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "prism-batch: Cannot write the statistics to standard output: No space left on device.\n");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("panes"))) << "no later step ran";
}

} // namespace

namespace {

// "format" names the format read, one name a format whatever the extension;
// every channel's percentiles follow its counts.
TEST(StatsFormat, NamesTheFormatReadAndPutsPercentilesAfterTheCounts)
{
    QTemporaryDir dir;
    const QString png = WritePng(dir, "photo.png", SyntheticPhoto(60, 40));
    const struct {
        const char* file;
        const char* format;
    } cases[] = {{"t.tif", "tiff"}, {"t.tiff", "tiff"}, {"t.jpg", "jpeg"}, {"t.jpeg", "jpeg"},
                 {"t.png", "png"},  {"t.pgm", "pgm"},   {"t.ppm", "ppm"},  {"t.bmp", "bmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RunProgram(CONVERT_PROGRAM, {png, dir.filePath(c.file)});
        const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", c.file, "stats"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(stats["format"].toString(), c.format);
        // Every CH: picture's, working's, and those of stored, alpha and srgb where they are.
        const int channels = 6 + 3 * stats.contains("stored") + stats.contains("alpha") + 3 * stats.contains("srgb");
        EXPECT_EQ(run.out.count("],\"percentiles\":{\"0.1\":"), channels) << "after the counts of every channel";
        for (const char* part : {"picture", "working"})
            for (const char* channel : {"red", "green", "blue"}) {
                const QJsonObject ch = stats[part][channel].toObject();
                EXPECT_EQ(ch.keys().size(), 11) << part << " " << channel;
                EXPECT_EQ(ch["percentiles"]["50"].toInt(-1), ch["median"].toInt(-2)) << part << " " << channel;
            }
    }
}

} // namespace
