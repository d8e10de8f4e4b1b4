// SPDX-License-Identifier: MIT
// prism-batch run as its own process, as a user runs it: exit codes, the one
// message a failing step prints, and the files it writes, read back with Qt's
// readers and ImageMagick.
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <jerror.h>

namespace {

struct BatchResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs prism-batch in `folder` with a desktop platform named and no display to
// show it on: the program must choose the offscreen platform by itself.
BatchResult RunBatch(const QString& folder, const QStringList& arguments, const QString& standardOutputFile = {})
{
    QProcess process;
    if (!standardOutputFile.isEmpty())
        process.setStandardOutputFile(standardOutputFile);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(PRISM_BATCH_PROGRAM, arguments);
    BatchResult result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        ADD_FAILURE() << "prism-batch " << arguments.join(' ').toStdString() << " did not finish normally";
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files under the folder, relative to it, sorted.
QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    for (const QFileInfo& info : root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            for (const QString& inside : FilesUnder(info.filePath()))
                files << info.fileName() + "/" + inside;
            if (QDir(info.filePath()).isEmpty())
                files << info.fileName() + "/";
        } else {
            files << info.fileName();
        }
    }
    files.sort();
    return files;
}

// A picture of exactly the working pane's size, so that Load copies it unscaled.
QImage Photo()
{
    return AsRgb32(SyntheticPhoto(193, 209));
}

QImage Negative(const QImage& image)
{
    QImage negative = AsRgb32(image);
    negative.invertPixels();
    return negative;
}

// One channel of the picture in its own colour, the others at 0.
QImage Channel(const QImage& image, QRgb mask)
{
    QImage channel = AsRgb32(image);
    for (int y = 0; y < channel.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(channel.scanLine(y));
        for (int x = 0; x < channel.width(); ++x)
            row[x] = (row[x] & mask) | 0xFF000000;
    }
    return channel;
}

QImage ReadPng(const QString& path)
{
    QImage image;
    EXPECT_TRUE(image.load(path, "PNG")) << path.toStdString();
    return AsRgb32(image);
}

// Every folder the cases need: photo.png (193 x 209), flat.png (one colour),
// bad.jpg (no JPEG data), existing.jpg (a file "save existing" would replace) and
// afile (a file where export wants a folder).
class BatchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WritePng(dir, "photo.png", Photo());
        QImage flat(193, 209, QImage::Format_RGB32);
        flat.fill(qRgb(200, 100, 50));
        WritePng(dir, "flat.png", flat);
        WriteFile(dir, "bad.jpg", "no JPEG data in here");
        WriteFile(dir, "existing.jpg", "the user's own file");
        WriteFile(dir, "afile", "");
        ASSERT_TRUE(QDir(dir.path()).mkpath("clash/output.png")); // a folder where a pane's file goes
        before = FilesUnder(dir.path());
    }

    // What the run added to the folder.
    QStringList Added() const
    {
        QStringList added;
        for (const QString& file : FilesUnder(dir.path()))
            if (!before.contains(file))
                added << file;
        return added;
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QStringList before;
};

const QStringList kAllPanes = {"blue-histogram.png", "blue.png", "green-histogram.png", "green.png",  "output.png",
                               "red-histogram.png",  "red.png",  "source.png",          "working.png"};

QStringList InFolder(const QString& folder, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << folder + "/" + name;
    return paths;
}

struct BatchCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    QString message;   // all of standard error; empty when the run succeeds
    QStringList added; // the files the run leaves behind, sorted
};

void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class BatchRuns : public BatchFolder, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchRuns, ExitCodeMessageAndFilesWritten)
{
    const BatchCase& c = GetParam();
    const BatchResult result = RunBatch(dir.path(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.message.isEmpty() ? QString() : c.message + "\n");
    QStringList expected = c.added;
    expected.sort();
    EXPECT_EQ(Added(), expected);
    EXPECT_EQ(ReadAll(Path("existing.jpg")), "the user's own file") << "replaced only with --force";
}

const QString kUsageHint = "\nTry \"prism-batch --help\".";

INSTANTIATE_TEST_SUITE_P(
    Sequences, BatchRuns,
    ::testing::Values(
        BatchCase{"EveryStep",
                  {"load", "photo.png", "histogram", "negative", "save", "out", "export", "deep/er/panes", "screenshot",
                   "shot.png", "reload", "export", "again"},
                  0,
                  {},
                  QStringList{"out.jpg", "shot.png"} + InFolder("deep/er/panes", kAllPanes) +
                      InFolder("again", kAllPanes)},
        BatchCase{"ReloadBeforeAnyLoadExportsTheDerivedPanesOnly",
                  {"reload", "export", "panes"},
                  0,
                  {},
                  InFolder("panes", {"blue.png", "green.png", "output.png", "red.png", "working.png"})},
        BatchCase{"ExportBeforeAnythingMakesTheFolderEmpty", {"export", "panes"}, 0, {}, {"panes/"}},
        BatchCase{"SaveOverAnExistingFileFailsWithTheQuestion",
                  {"load", "photo.png", "save", "existing", "export", "panes", "screenshot", "shot.png"},
                  1,
                  "prism-batch: existing.jpg: Already exists.\n"
                  "prism-batch: existing.jpg: Do you want to replace it? (--force replaces it)",
                  {}},
        BatchCase{"BadJpegStopsTheRunAfterTheStepsBefore",
                  {"load", "photo.png", "save", "first", "load", "bad.jpg", "save", "second"},
                  1,
                  QStringLiteral("prism-batch: bad.jpg: JPEG error #%1").arg(JERR_NO_SOI),
                  {"first.jpg"}},
        BatchCase{"MissingFileStopsTheRun",
                  {"load", "missing.png", "export", "panes"},
                  1,
                  "prism-batch: missing.png: Cannot open: the file does not exist.",
                  {}},
        BatchCase{"SaveBeforeAnyLoad",
                  {"save", "early", "export", "panes"},
                  1,
                  "prism-batch: early.jpg: There is no picture to save.",
                  {}},
        BatchCase{"ExportIntoAFile",
                  {"load", "photo.png", "export", "afile"},
                  1,
                  "prism-batch: afile: Cannot export into it: it is not a folder.",
                  {}},
        BatchCase{"ExportFailingOnOnePaneWritesNoneOfThem",
                  {"load", "photo.png", "export", "clash", "screenshot", "shot.png"},
                  1,
                  "prism-batch: clash: Cannot write \"clash/output.png\": it is not a regular file.",
                  {}},
        BatchCase{"ScreenshotIntoAMissingFolder",
                  {"load", "photo.png", "screenshot", "no/such/shot.png"},
                  1,
                  "prism-batch: no/such/shot.png: Cannot write: No such file or directory.",
                  {}},
        BatchCase{"StatsBeforeAnyLoad",
                  {"stats", "export", "panes"},
                  1,
                  "prism-batch: Cannot give statistics: no picture is loaded.",
                  {}},
        BatchCase{"CountsAfterAReloadOfNothingWritesNothing",
                  {"reload", "counts", "counts.csv"},
                  1,
                  "prism-batch: counts.csv: Cannot give statistics: no picture is loaded.",
                  {}},
        BatchCase{"CountsIntoAMissingFolder",
                  {"load", "photo.png", "counts", "no/such/counts.csv"},
                  1,
                  "prism-batch: no/such/counts.csv: Cannot write: No such file or directory.",
                  {}},
        BatchCase{"CountsOverAFolderWritesNothing",
                  {"load", "photo.png", "counts", "clash"},
                  1,
                  "prism-batch: clash: Cannot write: it is not a regular file.",
                  {}},
        BatchCase{"CountsWritesItsFile", {"load", "flat.png", "counts", "counts.csv", "stats"}, 0, {}, {"counts.csv"}},
        BatchCase{"UnknownStepRunsNothing",
                  {"load", "photo.png", "save", "out", "frobnicate"},
                  2,
                  "prism-batch: unknown step \"frobnicate\"" + kUsageHint,
                  {}},
        BatchCase{"MissingArgumentRunsNothing",
                  {"screenshot", "shot.png", "save"},
                  2,
                  "prism-batch: the step \"save\" needs an argument" + kUsageHint,
                  {}},
        BatchCase{"EmptyArgumentIsMissing",
                  {"load", ""},
                  2,
                  "prism-batch: the step \"load\" needs an argument" + kUsageHint,
                  {}},
        BatchCase{"UnknownOption",
                  {"--fast", "reload", "save", "out"},
                  2,
                  "prism-batch: unknown option \"--fast\"" + kUsageHint,
                  {}},
        BatchCase{"NoStep", {}, 2, "prism-batch: no step given" + kUsageHint, {}}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST_F(BatchFolder, HelpPrintsTheUsageAndRunsNothing)
{
    const BatchResult result = RunBatch(dir.path(), {"load", "photo.png", "save", "out", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.startsWith("Usage: prism-batch [--force] STEP...\n")) << result.out.toStdString();
    for (const char* step :
         {"load FILE", "reload", "negative", "histogram", "save NAME", "export DIR", "screenshot FILE", "--force"})
        EXPECT_TRUE(result.out.contains(step)) << step;
    EXPECT_TRUE(result.err.isEmpty());
    EXPECT_TRUE(Added().isEmpty());
}

// The conventions of a GNU program: --help and --version on standard output,
// "--" ends the options, "-" is no file, output that cannot be written is a
// failure, and every diagnostic line is "prism-batch: FILE: MESSAGE" with
// nothing else on standard error (not libpng's own line about a cut-off PNG).
TEST_F(BatchFolder, FollowsTheCommandLineConventions)
{
    const QByteArray png = Encoded(Photo(), "PNG");
    WriteFile(dir, "cut.png", png.left(png.size() / 2));
    WriteFile(dir, "--force.png", png);                                  // a picture whose name looks like an option
    RunProgram(CONVERT_PROGRAM, {Path("photo.png"), Path("whole.tif")}); // its directory at the end
    WriteFile(dir, "cut.tif", ReadAll(Path("whole.tif")).left(png.size() / 2));
    const struct {
        const char* what;
        QStringList arguments;
        const char* standardOutputFile;
        int exitCode;
        QString out; // what standard output starts with
        QString err; // all of standard error
    } cases[] = {
        {"--version",
         {"--version"},
         nullptr,
         0,
         "prism-batch (Prism) 0.1.0\nCopyright (c) 2026 The Prism authors\n",
         ""},
        {"an unambiguous start of an option", {"--vers"}, nullptr, 0, "prism-batch (Prism) 0.1.0\n", ""},
        {"-h", {"-h"}, nullptr, 0, "Usage: prism-batch", ""},
        {"--forc", {"--forc", "--", "load", "photo.png", "save", "existing"}, nullptr, 0, "", ""},
        {"a value for an option that takes none",
         {"--force=yes", "load", "photo.png"},
         nullptr,
         2,
         "",
         "prism-batch: the option \"--force\" takes no value" + kUsageHint + "\n"},
        {"--version ends the reading", {"--version", "frobnicate"}, nullptr, 0, "prism-batch (Prism) 0.1.0\n", ""},
        {"--help", {"--help"}, nullptr, 0, "Usage: prism-batch", ""},
        {"--help on a full disk",
         {"--help"},
         "/dev/full",
         1,
         "",
         "prism-batch: cannot write to standard output: No space left on device\n"},
        {"--version on a full disk",
         {"--version"},
         "/dev/full",
         1,
         "",
         "prism-batch: cannot write to standard output: No space left on device\n"},
        {"after --, an option's name is a step's",
         {"--", "load", "--force", "--force"},
         nullptr,
         2,
         "",
         "prism-batch: unknown step \"--force\"" + kUsageHint + "\n"},
        {"before --, options count", {"--force", "--", "load", "photo.png", "save", "existing"}, nullptr, 0, "", ""},
        {"a file named like an option", {"--", "load", "--force.png", "export", "panes"}, nullptr, 0, "", ""},
        {"-- more than once",
         {"--", "reload", "--"},
         nullptr,
         2,
         "",
         "prism-batch: unknown step \"--\"" + kUsageHint + "\n"},
        {"- for a file",
         {"load", "-"},
         nullptr,
         2,
         "",
         "prism-batch: the step \"load\" takes a file name, and \"-\" (standard input or output) is none; write "
         "\"./-\" for a file called \"-\"" +
             kUsageHint + "\n"},
        {"- for a step", {"-"}, nullptr, 2, "", "prism-batch: unknown step \"-\"" + kUsageHint + "\n"},
        {"a JPEG libjpeg refuses",
         {"load", "bad.jpg"},
         nullptr,
         1,
         "",
         QStringLiteral("prism-batch: bad.jpg: JPEG error #%1\n").arg(JERR_NO_SOI)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchResult result = RunBatch(dir.path(), c.arguments, c.standardOutputFile);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.out.isEmpty()) {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_TRUE(result.out.startsWith(c.out)) << result.out.toStdString();
        }
        EXPECT_EQ(result.err, c.err);
    }

    // The message the window shows after the file, which it does not name
    // again; what libpng and libtiff print by themselves about the damage is gone.
    for (const QString file : {"cut.png", "cut.tif"}) {
        const BatchResult cutOff = RunBatch(dir.path(), {"load", file});
        EXPECT_EQ(cutOff.exitCode, 1);
        EXPECT_TRUE(cutOff.err.startsWith(QStringLiteral("prism-batch: %1: Cannot load: ").arg(file)))
            << cutOff.err.toStdString();
        EXPECT_EQ(cutOff.err.count('\n'), 1) << cutOff.err.toStdString();
    }
    EXPECT_EQ(ReadPng(Path("panes/working.png")), Photo()) << "the file called \"--force.png\" was loaded";
    EXPECT_EQ(ReadAll(Path("existing.jpg")).left(2), "BM") << "replaced with --force";
}

TEST_F(BatchFolder, ForceReplacesAnExistingFileWithTheSavedBitmap)
{
    // --force may stand after the steps too.
    const BatchResult result = RunBatch(dir.path(), {"load", "photo.png", "negative", "save", "existing", "--force"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty());
    // ImageMagick goes by the content, not the name: BMP3, its name for this header.
    EXPECT_EQ(RunProgram(CONVERT_PROGRAM, {"-ping", "-format", "%m %wx%h", Path("existing.jpg"), "info:"}),
              "BMP3 193x209");
    QImage saved;
    ASSERT_TRUE(saved.load(Path("existing.jpg"), "BMP"));
    EXPECT_EQ(AsRgb32(saved), Negative(Photo()));
}

// The files of a whole sequence hold what the panes show: read back with Qt's PNG
// and BMP readers and compared with the picture worked out independently.
TEST_F(BatchFolder, FilesHoldWhatThePanesShow)
{
    const BatchResult result =
        RunBatch(dir.path(), {"load", "photo.png", "histogram", "negative", "save", "out", "export", "panes",
                              "screenshot", "shot.png", "load", "flat.png", "histogram", "export", "flat"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const QImage photo = Photo();
    EXPECT_EQ(ReadPng(Path("panes/source.png")), photo);
    EXPECT_EQ(ReadPng(Path("panes/working.png")), photo);
    EXPECT_EQ(ReadPng(Path("panes/output.png")), Negative(photo));
    EXPECT_EQ(ReadPng(Path("panes/red.png")), Channel(photo, 0xFF0000));
    EXPECT_EQ(ReadPng(Path("panes/green.png")), Channel(photo, 0x00FF00));
    EXPECT_EQ(ReadPng(Path("panes/blue.png")), Channel(photo, 0x0000FF));
    EXPECT_EQ(ReadAll(Path("out.jpg")).left(2), "BM") << "Save writes a Windows bitmap";
    QImage saved;
    ASSERT_TRUE(saved.load(Path("out.jpg"), "BMP"));
    EXPECT_EQ(AsRgb32(saved), Negative(photo));

    // One colour: each chart is one full-height bar at its channel's level.
    const struct {
        const char* file;
        int level;
        QRgb bar;
    } charts[] = {{"flat/red-histogram.png", 200, qRgb(255, 0, 0)},
                  {"flat/green-histogram.png", 100, qRgb(0, 255, 0)},
                  {"flat/blue-histogram.png", 50, qRgb(0, 0, 255)}};
    for (const auto& chart : charts) {
        QImage expected(256, 256, QImage::Format_RGB32);
        expected.fill(Qt::white);
        for (int y = 0; y < 256; ++y)
            expected.setPixel(chart.level, y, chart.bar);
        EXPECT_EQ(ReadPng(Path(chart.file)), expected) << chart.file;
    }

    // The screenshot is the whole client area with each pane where the window
    // puts it; ImageMagick reads its size.
    EXPECT_EQ(RunProgram(CONVERT_PROGRAM, {"-ping", "-format", "%m %wx%h", Path("shot.png"), "info:"}), "PNG 1095x818");
    const QImage shot = ReadPng(Path("shot.png"));
    EXPECT_EQ(shot.copy(0, 0, 193, 209), photo);
    EXPECT_EQ(shot.copy(0, 432, 193, 209), Negative(photo));
    EXPECT_EQ(shot.copy(296, 0, 193, 209), Channel(photo, 0xFF0000));
    for (const char* name : {"red-histogram.png", "green-histogram.png", "blue-histogram.png"}) {
        const QImage chart = ReadPng(Path(QStringLiteral("panes/") + name));
        EXPECT_EQ(chart.size(), QSize(256, 256));
        const int top = QString(name).startsWith("red") ? 0 : QString(name).startsWith("green") ? 264 : 528;
        EXPECT_EQ(shot.copy(496, top, 256, 256), chart) << name;
    }
}

// A source picture that is not of the pane's size is exported as the pane shows
// it: squeezed to 193 x 209, the same pixels the window shows.
TEST_F(BatchFolder, SourcePaneIsExportedAtThePanesSize)
{
    WritePng(dir, "wide.png", SyntheticPhoto(400, 100));
    const BatchResult result = RunBatch(dir.path(), {"load", "wide.png", "export", "panes", "screenshot", "shot.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QImage source = ReadPng(Path("panes/source.png"));
    EXPECT_EQ(source.size(), QSize(193, 209));
    EXPECT_EQ(ReadPng(Path("shot.png")).copy(0, 0, 193, 209), source);
}

// One small file of each format the README names, written by ImageMagick, loads
// and is drawn: the picture is of the working pane's size, so the pane holds it
// pixel for pixel as an independent reader decodes it (ImageMagick's own, or
// djpeg with the floating-point IDCT Prism's JPEG reader uses).
TEST_F(BatchFolder, EveryFormatTheReadmeNamesLoadsAndIsDrawn)
{
    const struct {
        const char* file;
        QStringList writeOptions;
        bool tga2 = false; // Qt reads only TrueVision 2.0 files, with their footer
    } formats[] = {
        {"t.bmp", {}},
        {"t.png", {}},
        {"t.gif", {}},
        {"t.tif", {"-compress", "None"}},
        {"t.tiff", {"-compress", "LZW"}},
        {"t.webp", {"-define", "webp:lossless=true"}},
        {"t.pbm", {}},
        {"t.pgm", {}},
        {"t.ppm", {}},
        // Without -orient, ImageMagick 6 labels its top-down rows bottom-up.
        {"t.tga", {"-orient", "TopLeft"}, true},
        {"t.ico", {}},
        {"t.xpm", {"-colors", "64"}},
        {"t.jpg", {"-quality", "90"}},
        {"t.jpeg", {"-quality", "75", "-sampling-factor", "2x2"}},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.file);
        RunProgram(CONVERT_PROGRAM,
                   QStringList{Path("photo.png")} + format.writeOptions + QStringList{Path(format.file)});
        if (format.tga2) {
            QFile tga(Path(format.file));
            ASSERT_TRUE(tga.open(QIODevice::Append));
            tga.write(QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18)); // no extension or developer area
        }
        const QString panes = QStringLiteral("panes-") + format.file;
        const BatchResult result = RunBatch(dir.path(), {"load", format.file, "export", panes});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        const QString file = Path(format.file);
        // As a PPM, which carries no colour space for QImage to compare.
        const QImage decoded =
            QString(format.file).contains(".jp")
                ? AsRgb32(DjpegDecode(file, {"-dct", "float"}))
                : AsRgb32(QImage::fromData(RunProgram(CONVERT_PROGRAM, {file, "-depth", "8", "PPM:-"}), "PPM"));
        ASSERT_EQ(decoded.size(), QSize(193, 209));
        EXPECT_EQ(ReadPng(Path(panes + "/working.png")), decoded);
    }
}

// What a run loads, as the dynamic loader tells it (a pane step's run not the
// headless module either): --version neither of
// prism-batch's modules nor QtGui, a run without a pane step (a single one, or
// "each" on threads) no widgets and no platform plugin, one with a pane step
// both; a JPEG's load none of Qt's image plugins nor libtiff, which a 16-bit
// CMYK TIFF's loads.
TEST_F(BatchFolder, LoadsWidgetsAndThePlatformOnlyForAPaneStepAndImagePluginsOnlyForOtherFormats)
{
    if (SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers' references keep libraries that a release build's modules leave out";
    MakeJpeg(dir, "small.jpg", Photo());
    RunProgram(CONVERT_PROGRAM, {"-size", "8x8", "xc:gray", "-colorspace", "CMYK", "-depth", "16", Path("cmyk16.tif")});
    struct LoadCase {
        QStringList arguments;
        QStringList loaded;    // libraries the run loads
        QStringList notLoaded; // and those it does not
    };
    const QStringList window = {"/libQt6Widgets.so", "/platforms/", "prism-batch-window.so"};
    const QStringList notForAJpeg = window + QStringList{"/imageformats/", "/libtiff.so"};
    const std::vector<LoadCase> cases = {
        {{"--version"}, {"/libQt6Core.so"}, {"/libQt6Gui.so", "prism-batch-headless.so", "prism-batch-window.so"}},
        {{"load", "small.jpg", "stats"}, {"/libQt6Gui.so", "prism-batch-headless.so"}, notForAJpeg},
        {{"load", "small.jpg", "counts", "small.csv"}, {"/libQt6Gui.so", "prism-batch-headless.so"}, notForAJpeg},
        {{"each", "stats", "--", "small.jpg"}, {"/libQt6Gui.so", "prism-batch-headless.so"}, notForAJpeg},
        // Any other format asks Qt which formats it reads, which loads its plugins.
        {{"load", "photo.png", "stats"}, {"prism-batch-headless.so", "/imageformats/"}, window},
        {{"load", "cmyk16.tif", "stats"}, {"prism-batch-headless.so", "/libtiff.so"}, window},
        // A pane step goes to the window module at once, without the headless one.
        {{"load", "small.jpg", "histogram", "stats"}, window, {"prism-batch-headless.so"}},
        // The platform plugin is loaded by the worker, whose loader's words are lost.
        {{"each", "histogram", "stats", "--", "small.jpg"},
         {"/libQt6Widgets.so", "prism-batch-window.so"},
         {"prism-batch-headless.so"}},
    };
    for (const LoadCase& run : cases) {
        SCOPED_TRACE(run.arguments.join(' ').toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // To files of its own: the run keeps libraries' words off standard error.
        const QString told = QDir(dir.path()).filePath("loader");
        environment.insert("LD_DEBUG", "libs");
        environment.insert("LD_DEBUG_OUTPUT", told);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.start(PRISM_BATCH_PROGRAM, run.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        QString loaded;
        for (const QFileInfo& file : QDir(dir.path()).entryInfoList({"loader.*"}, QDir::Files)) {
            loaded += QString::fromLocal8Bit(ReadAll(file.filePath()));
            QFile::remove(file.filePath());
        }
        for (const QString& library : run.loaded)
            EXPECT_TRUE(loaded.contains(library)) << library.toStdString();
        for (const QString& library : run.notLoaded)
            EXPECT_FALSE(loaded.contains(library)) << library.toStdString();
    }
}

} // namespace
