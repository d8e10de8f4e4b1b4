// SPDX-License-Identifier: MIT
// "prism-batch each" run as its own process: one JSON line per picture in input
// order, the outputs of each picture byte for byte those of a run of its own,
// the inputs it finds, its usage errors, Ctrl+C and SIGTERM, and the two recipes
// that spread it over machines (GNU parallel and Dask).
#include "fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What a run of its own prints on standard error for a picture whose JSON line
// has `error`, the window's message: the file first, and not named again in it.
QString DiagnosticOf(const QString& file, const QString& error)
{
    return QStringLiteral("prism-batch: %1: %2\n").arg(file, QString(error).remove(" \"" + file + '"'));
}

using Outcome = ProgramResult;

Outcome RunBatch(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    return RunToEnd(PRISM_BATCH_PROGRAM, arguments, folder, input);
}

// The steps a picture's outputs are compared by, with every kind of output, their
// files and folders placed in `folder`.
QStringList StepsInto(const QString& folder)
{
    const QString prefix = folder.isEmpty() ? QString() : folder + "/";
    return {"stats",
            "counts",
            prefix + "counts.csv",
            "histogram",
            "save",
            prefix + "positive",
            "negative",
            "export",
            prefix + "panes",
            "screenshot",
            prefix + "shots/window.png"};
}

// A tree of pictures of mixed formats with a broken one, a file that is no
// picture, a hidden picture and a loop of links, none of which must be run.
class EachTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path());
        ASSERT_TRUE(root.mkpath("tree/sub/deeper"));
        ASSERT_TRUE(root.mkpath("tree/.hidden"));
        ASSERT_TRUE(root.mkpath("elsewhere"));
        ASSERT_TRUE(root.mkpath("empty"));
        MakeJpeg(dir, "tree/photo.jpg", SyntheticPhoto(400, 300), {"-sample", "2x2"});
        MakeJpeg(dir, "tree/sub/grey.jpeg", SyntheticPhoto(193, 209, true), {"-grayscale"});
        WritePng(dir, "tree/sub/b.png", SyntheticPhoto(150, 260));
        WriteFile(dir, "tree/sub/deeper/c.bmp", Encoded(SyntheticPhoto(90, 60), "BMP"));
        WriteFile(dir, "tree/sub/broken.jpg", "no JPEG data in here");
        WriteFile(dir, "tree/sub/notes.txt", "not a picture");
        WritePng(dir, "tree/.hidden/h.png", SyntheticPhoto(20, 20));
        ASSERT_TRUE(QFile::link(root.filePath("tree"), root.filePath("tree/sub/loop")));
        WritePng(dir, "elsewhere/photo.jpg.png", SyntheticPhoto(50, 50));
        MakeJpeg(dir, "elsewhere/photo.jpg", SyntheticPhoto(64, 64));
    }

    QString Path(const QString& name) const { return root.filePath(name); }

    QTemporaryDir dir;
    QDir root;
};

// What the run of a picture of its own prints and writes, in a folder of its own.
struct SingleRun {
    Outcome run;
    std::map<QString, QByteArray> files;
};

SingleRun RunAlone(const QString& base, const QString& picture, const QString& folder)
{
    EXPECT_TRUE(QDir(base).mkpath(folder + "/shots"));
    SingleRun single;
    single.run = RunBatch(base, QStringList{"load", picture} + StepsInto(folder));
    single.files = FilesBelow(QDir(base).filePath(folder));
    return single;
}

TEST_F(EachTree, EveryPictureGetsItsLineAndTheOutputsOfARunOfItsOwn)
{
    const Outcome each = RunBatch(dir.path(), QStringList{"each", "--jobs", "3", "--output", "out"} + StepsInto({}) +
                                                  QStringList{"--", "tree", "elsewhere/photo.jpg", "missing.png"});
    EXPECT_EQ(each.exitCode, 1) << "a picture failed";
    EXPECT_EQ(each.err, "") << "no progress when standard error is no terminal";

    struct Expected {
        const char* file;
        const char* outputs; // null for a failure
    };
    const Expected expected[] = {
        {"tree/photo.jpg", "out/photo.jpg"},
        {"tree/sub/b.png", "out/sub/b.png"},
        {"tree/sub/broken.jpg", nullptr},
        {"tree/sub/deeper/c.bmp", "out/sub/deeper/c.bmp"},
        {"tree/sub/grey.jpeg", "out/sub/grey.jpeg"},
        {"elsewhere/photo.jpg", "out/photo.jpg-2"}, // its base name was taken
        {"missing.png", nullptr},
    };
    const QList<QByteArray> lines = Lines(each.out);
    ASSERT_EQ(lines.size(), std::size(expected)) << each.out.toStdString();
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QJsonObject line = Object(lines[i]);
        const QString file = expected[i].file;
        EXPECT_EQ(line.value("file").toString(), file);
        const SingleRun alone = RunAlone(dir.path(), file, "alone/" + QString::number(i));
        if (!expected[i].outputs) {
            EXPECT_EQ(alone.run.exitCode, 1);
            EXPECT_EQ(line.keys(), QStringList({"error", "file"}));
            // The message is the one a run of its own prints after its file.
            EXPECT_EQ(DiagnosticOf(file, line.value("error").toString()), QString::fromUtf8(alone.run.err));
            continue;
        }
        ASSERT_EQ(alone.run.exitCode, 0) << alone.run.err.toStdString();
        EXPECT_EQ(line.value("outputs").toString(), expected[i].outputs);
        const std::map<QString, QByteArray> outputs = FilesBelow(Path(expected[i].outputs));
        EXPECT_EQ(Names(outputs), Names(alone.files)) << file.toStdString();
        EXPECT_TRUE(outputs == alone.files) << file.toStdString() << ": the same bytes";
        // The stats line of a run of its own, byte for byte, with the outputs added last.
        const QByteArray& printed = alone.run.out;
        ASSERT_TRUE(printed.startsWith("{\"file\":") && printed.contains("\"working\":")) << printed.toStdString();
        ASSERT_TRUE(printed.endsWith("}\n")) << printed.toStdString();
        EXPECT_EQ(lines[i] + "\n", printed.chopped(2) + ",\"outputs\":\"" + expected[i].outputs + "\"}\n");
        EXPECT_TRUE(outputs.count("counts.csv") && outputs.at("counts.csv").startsWith("level,red,green,blue,"))
            << file.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Path("out/sub/broken.jpg"))) << "a failed picture leaves no empty folder";
    EXPECT_FALSE(QFileInfo::exists(Path("out/missing.png")));
}

// "stats" alone needs no window, and runs on threads that touch none: each
// line is still the one a run of the picture's own prints, byte for byte, and
// each failure its message, however many run at once and whatever the cap.
TEST_F(EachTree, StatsAloneGivesEveryPictureTheLineOfARunOfItsOwn)
{
    const QStringList inputs = {"--", "tree", "elsewhere/photo.jpg", "missing.png"};
    for (const QStringList& options :
         {QStringList{"--jobs", "1"}, QStringList{"--jobs", "3"}, QStringList{"--jobs=2", "--max-memory=1K"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const Outcome each = RunBatch(dir.path(), QStringList{"each"} + options + QStringList{"stats"} + inputs);
        EXPECT_EQ(each.exitCode, 1) << "a picture failed";
        EXPECT_EQ(each.err, "");
        const QList<QByteArray> lines = Lines(each.out);
        ASSERT_EQ(lines.size(), 7) << each.out.toStdString();
        for (const QByteArray& line : lines) {
            const QString file = Object(line).value("file").toString();
            const Outcome alone = RunBatch(dir.path(), {"load", file, "stats"});
            if (Object(line).contains("error")) {
                EXPECT_EQ(alone.exitCode, 1) << file.toStdString();
                EXPECT_EQ(DiagnosticOf(file, Object(line).value("error").toString()), QString::fromUtf8(alone.err));
            } else {
                EXPECT_EQ(alone.exitCode, 0) << file.toStdString();
                EXPECT_EQ(line + "\n", alone.out) << file.toStdString();
            }
            // "load F stats" needs no window and runs without one: a step that
            // does ("negative" changes no figure) gives the same line, and the
            // same message.
            const Outcome onWindow = RunBatch(dir.path(), {"load", file, "stats", "negative"});
            EXPECT_EQ(onWindow.out, alone.out) << file.toStdString();
            EXPECT_EQ(onWindow.err, alone.err) << file.toStdString();
        }
    }
}

// Without a window, counts writes what it writes on one, byte for byte.
TEST_F(EachTree, CountsWithoutAWindowWriteWhatTheyWriteOnOne)
{
    for (const QString& file : {QStringLiteral("tree/photo.jpg"), QStringLiteral("tree/sub/b.png"),
                                QStringLiteral("tree/sub/deeper/c.bmp"), QStringLiteral("tree/sub/grey.jpeg")}) {
        const Outcome alone = RunBatch(dir.path(), {"load", file, "counts", "alone.csv", "stats"});
        const Outcome onWindow = RunBatch(dir.path(), {"load", file, "counts", "window.csv", "stats", "negative"});
        EXPECT_EQ(alone.exitCode, 0) << alone.err.toStdString();
        EXPECT_EQ(onWindow.exitCode, 0) << onWindow.err.toStdString();
        EXPECT_EQ(alone.out, onWindow.out) << file.toStdString();
        const QByteArray counts = ReadAllOf(Path("alone.csv"));
        EXPECT_TRUE(counts.startsWith("level,red,green,blue,")) << file.toStdString();
        EXPECT_EQ(counts, ReadAllOf(Path("window.csv"))) << file.toStdString();
    }
}

// However many pictures run at once, and however little memory they may take
// together, the lines and files are the same.
TEST_F(EachTree, JobsAndMemoryCapChangeNothingButTheSpeed)
{
    const QStringList inputs = {"--", "tree", "elsewhere"};
    const QStringList steps = {"histogram", "export", "panes"};
    const Outcome one = RunBatch(dir.path(), QStringList{"each", "--jobs", "1", "--output", "one"} + steps + inputs);
    EXPECT_EQ(one.exitCode, 1);
    ASSERT_EQ(Lines(one.out).size(), 7);
    for (const QStringList& options : {QStringList{"--jobs", "4"}, QStringList{"--max-memory", "1K"},
                                       QStringList{"--jobs=2", "--max-memory=200KiB"}}) {
        const Outcome other =
            RunBatch(dir.path(), QStringList{"each"} + options + QStringList{"--output", "other"} + steps + inputs);
        EXPECT_EQ(other.exitCode, 1);
        EXPECT_EQ(QString(other.out).replace("\"other/", "\"one/"), QString(one.out))
            << options.join(' ').toStdString();
        EXPECT_TRUE(FilesBelow(Path("other")) == FilesBelow(Path("one"))) << options.join(' ').toStdString();
        QDir(Path("other")).removeRecursively();
    }
}

// Which pictures a run finds, and in which order.
struct InputCase {
    const char* name;
    QStringList arguments; // after "each histogram"
    QByteArray input;      // standard input
    QStringList files;     // the "file" of each line, in order
    int exitCode;
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

class EachInputs : public EachTree, public ::testing::WithParamInterface<InputCase> {};

TEST_P(EachInputs, PicturesInOrder)
{
    const InputCase& c = GetParam();
    const Outcome run = RunBatch(dir.path(), QStringList{"each", "histogram"} + c.arguments, c.input);
    QStringList files;
    for (const QByteArray& line : Lines(run.out))
        files << Object(line).value("file").toString();
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
}

const QStringList kTree = {"tree/photo.jpg", "tree/sub/b.png", "tree/sub/broken.jpg", "tree/sub/deeper/c.bmp",
                           "tree/sub/grey.jpeg"};

INSTANTIATE_TEST_SUITE_P(
    Inputs, EachInputs,
    ::testing::Values(
        InputCase{"FolderRecursivelySortedWithoutHiddenOrLinkedFolders", {"--", "tree"}, {}, kTree, 1},
        InputCase{"FolderWithItsSlashKeepsItsName", {"--", "tree/sub/deeper/"}, {}, {"tree/sub/deeper/c.bmp"}, 0},
        InputCase{"AHiddenFolderNamedIsWalked", {"--", "tree/.hidden"}, {}, {"tree/.hidden/h.png"}, 0},
        InputCase{"FilesAsGivenWhateverTheirName",
                  {"--", "tree/sub/notes.txt", "tree/sub/b.png"},
                  {},
                  {"tree/sub/notes.txt", "tree/sub/b.png"},
                  1},
        InputCase{"ArgumentsThenTheListFromStandardInput",
                  {"--files-from", "-", "--", "elsewhere/photo.jpg"},
                  "tree/sub/b.png\n\ntree/sub/deeper\n",
                  {"elsewhere/photo.jpg", "tree/sub/b.png", "tree/sub/deeper/c.bmp"},
                  0},
        InputCase{"NulSeparatedListKeepsNewlinesInNames",
                  {"--files-from", "-", "-0"},
                  QByteArray("tree/sub/b.png\0missing\nname.png\0", 32),
                  {"tree/sub/b.png", "missing\nname.png"},
                  1},
        InputCase{"AnEmptyFolderRunsNothing", {"--", "empty"}, {}, {}, 0},
        InputCase{"AfterTheDoubleDashEverythingIsAName", {"--", "--jobs"}, {}, {"--jobs"}, 1}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// A name that is not UTF-8 still names its picture and the folder of its
// outputs; its line gives it as stats does, with U+FFFD and then its bytes.
TEST_F(EachTree, NamesThatAreNotUtf8)
{
    const QByteArray latin1 = QFile::encodeName(Path("latin")) + "/caf\xe9.png";
    ASSERT_TRUE(QDir().mkpath(Path("latin")));
    // QTemporaryDir removes by the names' text, which loses these bytes: the
    // folders holding them go first, by their own names.
    struct RemovedAtEnd {
        QStringList folders;
        ~RemovedAtEnd() { RunProgram("rm", QStringList{"-rf"} + folders); }
    } removed{{Path("latin"), Path("out")}};
    QFile source(Path("tree/sub/b.png"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray png = source.readAll();
    FILE* copy = std::fopen(latin1.constData(), "wb");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(std::fwrite(png.constData(), 1, size_t(png.size()), copy), size_t(png.size()));
    std::fclose(copy);

    const Outcome run = RunBatch(dir.path(), {"each", "--output", "out", "export", "panes", "--", "latin"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject line = Object(run.out);
    EXPECT_EQ(line.value("file").toString(), QString::fromUtf8("latin/caf\uFFFD.png"));
    EXPECT_EQ(line.value("file_bytes").toString(), QByteArray("latin/caf\xe9.png").toHex());
    EXPECT_TRUE(run.out.startsWith("{\"file\":\"latin/caf\xef\xbf\xbd.png\",\"file_bytes\":")) << run.out.toStdString();
    // So is the folder of its outputs, its bytes after it, the last keys of the line.
    EXPECT_EQ(line.value("outputs").toString(), QString::fromUtf8("out/caf\uFFFD.png"));
    EXPECT_EQ(line.value("outputs_bytes").toString(), QByteArray("out/caf\xe9.png").toHex());
    EXPECT_TRUE(run.out.endsWith(",\"outputs\":\"out/caf\xef\xbf\xbd.png\",\"outputs_bytes\":\"" +
                                 QByteArray("out/caf\xe9.png").toHex() + "\"}\n"))
        << run.out.toStdString();
    const QByteArray exported = QFile::encodeName(Path("out")) + "/caf\xe9.png/panes/source.png";
    EXPECT_EQ(::access(exported.constData(), R_OK), 0) << "the outputs are under the name's own bytes";
}

// Usage errors: exit 2, nothing run, nothing written.
struct UsageCase {
    const char* name;
    QStringList arguments; // after "each"
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class EachUsageErrors : public EachTree, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(EachUsageErrors, ExitTwoAndRunNothing)
{
    const UsageCase& c = GetParam();
    const QStringList before = Names(FilesBelow(dir.path()));
    const Outcome run = RunBatch(dir.path(), QStringList{"each"} + c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(QString::fromLocal8Bit(run.err),
              QStringLiteral("prism-batch: %1\nTry \"prism-batch --help\".\n").arg(c.message));
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(Names(FilesBelow(dir.path())), before);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, EachUsageErrors,
    ::testing::Values(
        UsageCase{"NoStep", {"--", "tree"}, "no step given"},
        UsageCase{"LoadIsEachsOwn",
                  {"load", "x.png", "--", "tree"},
                  "each loads every picture itself: the step \"load\" cannot be given"},
        UsageCase{"NoPictures", {"histogram", "tree"}, "unknown step \"tree\" (put -- before the files)"},
        UsageCase{"NoDoubleDashBeforeAFolderAbove",
                  {"stats", "../photos"},
                  "unknown step \"../photos\" (put -- before the files)"},
        UsageCase{"NoDoubleDash",
                  {"histogram"},
                  "no picture given: name files or folders after \"--\", or a list with --files-from"},
        UsageCase{"UnknownOption", {"--fast", "histogram", "--", "tree"}, "unknown option \"--fast\""},
        UsageCase{"NoJobs",
                  {"--jobs", "0", "histogram", "--", "tree"},
                  "--jobs needs a whole number of at least 1, not \"0\""},
        UsageCase{"UnreadableSize",
                  {"--max-memory", "lots", "histogram", "--", "tree"},
                  "--max-memory needs a size such as 512M or 2G, not \"lots\""},
        UsageCase{"OptionWithoutValue", {"histogram", "--output"}, "the option \"--output\" needs a value"},
        UsageCase{"OutputsWithoutAFolder",
                  {"export", "panes", "--", "tree"},
                  "the steps write files: name the folder for them with --output"},
        UsageCase{"StepLeavingItsFolder",
                  {"--output", "out", "save", "../up", "--", "tree"},
                  "the step \"save\" writes into each picture's own folder under --output: its name \"../up\" may "
                  "not be absolute or contain \"..\""},
        UsageCase{"AbsoluteStepName",
                  {"--output", "out", "screenshot", "/tmp/shot.png", "--", "tree"},
                  "the step \"screenshot\" writes into each picture's own folder under --output: its name "
                  "\"/tmp/shot.png\" may not be absolute or contain \"..\""},
        UsageCase{"StatsTwice",
                  {"stats", "histogram", "stats", "--", "tree"},
                  "the step \"stats\" writes each picture's line, and each gives one line a picture: it may be "
                  "given once"},
        UsageCase{"NulWithoutAList", {"-0", "histogram", "--", "tree"}, "-0 belongs to --files-from"},
        UsageCase{"ResumeWithoutLines",
                  {"--resume", "stats", "--", "tree"},
                  "--resume goes on with the file of --lines: name it"},
        UsageCase{"LinesWithoutAFile", {"stats", "--lines"}, "the option \"--lines\" needs a value"},
        UsageCase{"NoStepWithoutAReport", {"--force", "--", "tree"}, "no step given"},
        UsageCase{"AnAbbreviationOfTwoOptions",
                  {"--f", "x", "stats", "--", "tree"},
                  "the option \"--f\" is ambiguous: it may be --files-from or --force"},
        UsageCase{"AValueForAnOptionThatTakesNone",
                  {"--force=yes", "stats", "--", "tree"},
                  "the option \"--force\" takes no value"},
        UsageCase{"MissingList",
                  {"--files-from", "no-such-list", "histogram"},
                  "cannot read the list \"no-such-list\": No such file or directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(EachHelp, HelpShowsTheForm)
{
    const Outcome run = RunBatch(QDir::currentPath(), {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* text : {"prism-batch each [--jobs N] [--output DIR] [--files-from LIST [-0]]",
                             "[--max-memory SIZE]", "STEP... -- FILE|DIR..."})
        EXPECT_TRUE(run.out.contains(text)) << text;
    EXPECT_EQ(RunBatch(QDir::currentPath(), {"each", "--help"}).out, run.out);
}

// Files whose libraries talk on standard error by themselves, each made by an
// independent writer and then damaged by hand.
struct TalkingFile {
    const char* name;
    const char* script; // Python with Pillow and numpy; writes `name` in the working folder
};

void PrintTo(const TalkingFile& c, std::ostream* os)
{
    *os << c.name;
}

class LibrariesTalk : public ::testing::TestWithParam<TalkingFile> {};

// libtiff and libpng write their own lines on standard error. Whatever runs
// the picture (a run of its own, a worker process, a thread of "stats" alone),
// what stands on standard error is the same: none of their lines; and the
// line is the same in every form of each.
TEST_P(LibrariesTalk, StandardErrorIsTheSameInEveryMode)
{
    const TalkingFile& c = GetParam();
    QTemporaryDir dir;
    const Outcome made = RunToEnd(DEBIAN_PYTHON, {"-c", c.script, c.name}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const Outcome alone = RunBatch(dir.path(), {"load", c.name, "stats"});
    const Outcome threads = RunBatch(dir.path(), {"each", "--jobs", "2", "stats", "--", c.name, c.name});
    const Outcome workers = RunBatch(
        dir.path(), {"each", "--jobs", "2", "--output", "out", "stats", "counts", "counts.csv", "--", c.name, c.name});
    ASSERT_EQ(Lines(threads.out).size(), 2);
    ASSERT_EQ(Lines(workers.out).size(), 2);
    const QJsonObject line = Object(Lines(threads.out)[0]);
    if (line.contains("error")) {
        EXPECT_EQ(alone.exitCode, 1);
        EXPECT_EQ(QString::fromUtf8(alone.err), DiagnosticOf(c.name, line.value("error").toString()));
        EXPECT_EQ(Lines(workers.out)[0], Lines(threads.out)[0]);
    } else {
        EXPECT_EQ(alone.exitCode, 0);
        EXPECT_EQ(alone.err, "");
        EXPECT_EQ(Lines(threads.out)[0] + "\n", alone.out);
    }
    EXPECT_EQ(threads.err, "") << "threads";
    EXPECT_EQ(workers.err, "") << "workers";
}

INSTANTIATE_TEST_SUITE_P(Files, LibrariesTalk,
                         ::testing::Values(
                             // libtiff: "Sorry, can not handle images with 32-bit samples."
                             TalkingFile{"samples32.tif", R"(
import sys, numpy
from PIL import Image
Image.fromarray(numpy.arange(40 * 30, dtype=numpy.int32).reshape(30, 40), mode="I").save(sys.argv[1]))"},
                             // libpng: "IDAT: CRC error"
                             TalkingFile{"crc.png", R"(
import sys, numpy, struct
from PIL import Image
Image.fromarray((numpy.arange(40 * 30 * 3) % 251).astype(numpy.uint8).reshape(30, 40, 3)).save(sys.argv[1])
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"IDAT") - 4
length = struct.unpack(">I", data[at:at + 4])[0]
data[at + 8 + length] ^= 0xFF
open(sys.argv[1], "wb").write(data))"},
                             // libtiff: "TIFFFillStrip: Read error on strip ..."
                             TalkingFile{"cut-strip.tif", R"(
import sys, numpy
from PIL import Image
Image.fromarray((numpy.arange(200 * 150 * 3) % 253).astype(numpy.uint8).reshape(150, 200, 3)).save(
    sys.argv[1], compression="raw")
data = open(sys.argv[1], "rb").read()
from PIL import TiffImagePlugin
tiff = Image.open(sys.argv[1])
offset = tiff.tag_v2[273][0]
tiff.close()
assert offset < len(data) // 4, "the directory comes first"
open(sys.argv[1], "wb").write(data[:offset + (len(data) - offset) // 3]))"}),
                         [](const ::testing::TestParamInfo<TalkingFile>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// Fewer worker processes can be started than asked for (here: too few file
// descriptors for their sockets): the run goes on with those it has, says so
// once, and every picture gets its line.
TEST(EachWorkers, FewerThanAskedForRunEveryPicture)
{
    QTemporaryDir dir;
    WritePng(dir, "p.png", SyntheticPhoto(40, 30));
    QStringList arguments = {
        "-c", "ulimit -n 40 && exec \"$0\" \"$@\"", PRISM_BATCH_PROGRAM, "each", "--jobs", "100", "histogram", "--"};
    for (int i = 0; i < 100; ++i)
        arguments << "p.png";
    const Outcome run = RunToEnd("/bin/sh", arguments, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 100);
    for (const QByteArray& line : lines)
        EXPECT_EQ(line, "{\"file\":\"p.png\"}");
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("prism-batch: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(" pictures at a time, not 100: no more worker processes could be started\n"))
        << run.err.toStdString();
}

// The same for the threads that "stats" alone runs on: too few processes
// allowed to the user (threads count as processes) to start as many threads as
// asked for. The limit binds only an ordinary user, so the run drops to a user
// of its own, with no account, whose processes no other test can add to.
TEST(EachThreads, FewerThanAskedForRunEveryPicture)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the run drops to a user of its own, which needs root";
    QTemporaryDir dir;
    WritePng(dir, "p.png", SyntheticPhoto(40, 30));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    QStringList arguments = {
        "--reuid=64123", "--regid=64123", "--clear-groups", "prlimit", "--nproc=8", PRISM_BATCH_PROGRAM, "each",
        "--jobs",        "100",           "stats",          "--"};
    for (int i = 0; i < 30; ++i)
        arguments << "p.png";
    const Outcome run = RunToEnd("setpriv", arguments, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 30);
    for (const QByteArray& line : lines)
        EXPECT_TRUE(line.startsWith("{\"file\":\"p.png\",\"width\":40,")) << line.left(80).toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("prism-batch: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(" pictures at a time, not 30: no more threads could be started\n"))
        << run.err.toStdString();
}

// The pictures' children of the process: its workers.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QByteArray& child : ReadAllOf(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).split(' '))
        if (!child.trimmed().isEmpty())
            children << child.trimmed().toLongLong();
    return children;
}

// Ctrl+C and SIGTERM: no picture is started after it, the ones in work are
// finished, and the lines written are those of a whole run, cut short.
class EachStopped : public ::testing::TestWithParam<int> {};

// The lines of a run of `arguments` in `folder` that gets `signal` once its
// first line is out: it ends as stopped by it, its lines those of `whole`, cut short.
QList<QByteArray> StoppedAfterTheFirstLine(const QString& folder, const QStringList& arguments, int signal,
                                           const Outcome& whole)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(PRISM_BATCH_PROGRAM, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "prism-batch did not start";
        return {};
    }
    QByteArray out;
    while (!out.contains('\n') && process.state() == QProcess::Running) {
        process.waitForReadyRead(10000);
        out += process.readAllStandardOutput();
    }
    ::kill(pid_t(process.processId()), signal);
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "prism-batch did not end";
        return {};
    }
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + signal);
    const QList<QByteArray> lines = Lines(out);
    const QList<QByteArray> wholeLines = Lines(whole.out);
    EXPECT_LT(lines.size(), wholeLines.size());
    EXPECT_EQ(lines, wholeLines.mid(0, lines.size()));
    return lines;
}

TEST_P(EachStopped, StopsTakingPicturesAndFinishesThoseInWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("many"));
    for (int i = 0; i < 40; ++i)
        WritePng(dir, QStringLiteral("many/p%1.png").arg(i, 2, 10, QLatin1Char('0')), SyntheticPhoto(300, 200));
    const QStringList arguments = {"each", "--jobs", "2", "--output", "out", "export", "panes", "--", "many"};
    const Outcome whole = RunBatch(dir.path(), arguments);
    ASSERT_EQ(whole.exitCode, 0);
    QDir(dir.filePath("out")).removeRecursively();

    const QList<QByteArray> lines = StoppedAfterTheFirstLine(dir.path(), arguments, GetParam(), whole);
    // Every picture with a line has all its files (the six panes that hold a
    // picture before "histogram"); no other file is there.
    size_t files = 0;
    for (const QByteArray& line : lines) {
        const QString outputs = Object(line).value("outputs").toString();
        EXPECT_EQ(Names(FilesBelow(dir.filePath(outputs))).size(), 6) << outputs.toStdString();
        files += 6;
    }
    EXPECT_EQ(FilesBelow(dir.filePath("out")).size(), files) << "no partial or temporary file";
}

// The threads that "stats" alone runs on stop as the workers do.
TEST_P(EachStopped, StatsAloneStopsTakingPicturesAndFinishesThoseInWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("many"));
    for (int i = 0; i < 40; ++i)
        WritePng(dir, QStringLiteral("many/p%1.png").arg(i, 2, 10, QLatin1Char('0')), SyntheticPhoto(400, 300));
    const QStringList arguments = {"each", "--jobs", "2", "stats", "--", "many"};
    const Outcome whole = RunBatch(dir.path(), arguments);
    ASSERT_EQ(whole.exitCode, 0);

    const QList<QByteArray> lines = StoppedAfterTheFirstLine(dir.path(), arguments, GetParam(), whole);
}

// Ctrl+C reaches the whole process group: a worker that has just started, its
// libraries not yet up, is no more stopped by it than one at work.
TEST_P(EachStopped, WorkersJustStartedFinishTheirPictures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("many"));
    for (int i = 0; i < 8; ++i)
        WritePng(dir, QStringLiteral("many/p%1.png").arg(i), SyntheticPhoto(300, 200));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(PRISM_BATCH_PROGRAM, {"each", "--jobs", "8", "--output", "out", "export", "panes", "--", "many"});
    ASSERT_TRUE(process.waitForStarted());
    while (ChildrenOf(process.processId()).size() < 8 && process.state() == QProcess::Running)
        QThread::usleep(200);
    ::kill(-pid_t(process.processId()), GetParam());
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + GetParam());
    EXPECT_EQ(process.readAllStandardError(), "");
    for (const QByteArray& line : Lines(process.readAllStandardOutput()))
        EXPECT_FALSE(Object(line).contains("error")) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, EachStopped, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// --lines FILE gets the lines that standard output gets without it; a run cut
// short, by Ctrl+C or with its last line cut, and then resumed ends with the
// FILE of one run, byte for byte, and the same files. The run names a picture
// twice (the lines are kept by position) and a broken one.
struct ResumeCase {
    const char* name;
    QStringList options; // the options and steps
    QString outputs;     // the folder the steps write to, or empty
    QSize size;          // of the pictures: large enough that the run is surely stopped halfway
};

void PrintTo(const ResumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EachResume : public ::testing::TestWithParam<ResumeCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("many"));
        for (int i = 0; i < 40; ++i)
            WritePng(dir, QStringLiteral("many/p%1.png").arg(i, 2, 10, QLatin1Char('0')),
                     SyntheticPhoto(GetParam().size.width(), GetParam().size.height()));
        WriteFile(dir, "many/p20.png", "no PNG data in here");
    }

    Outcome RunEach(const QStringList& before)
    {
        return RunBatch(dir.path(), QStringList{"each"} + before + GetParam().options + inputs);
    }

    // The files the steps wrote, and then none.
    std::map<QString, QByteArray> TakeOutputs()
    {
        if (GetParam().outputs.isEmpty())
            return {};
        std::map<QString, QByteArray> files = FilesBelow(dir.filePath(GetParam().outputs));
        EXPECT_TRUE(QDir(dir.filePath(GetParam().outputs)).removeRecursively());
        return files;
    }

    QTemporaryDir dir;
    const QStringList inputs = {"--", "many", "many/p03.png"};
};

TEST_P(EachResume, AnInterruptedRunResumedEndsAsOneRun)
{
    const Outcome plain = RunEach({});
    ASSERT_EQ(plain.exitCode, 1);
    ASSERT_EQ(Lines(plain.out).size(), 41);
    const std::map<QString, QByteArray> outputs = TakeOutputs();
    EXPECT_EQ(outputs.empty(), GetParam().outputs.isEmpty());

    const Outcome whole = RunEach({"--lines", "whole.jsonl"});
    EXPECT_EQ(whole.exitCode, 1);
    EXPECT_EQ(whole.out, "") << "the lines went to the file";
    EXPECT_EQ(ReadAllOf(dir.filePath("whole.jsonl")), plain.out);
    EXPECT_TRUE(TakeOutputs() == outputs);

    // Stopped by Ctrl+C once its first line is in the file.
    QProcess stopped;
    stopped.setWorkingDirectory(dir.path());
    stopped.start(PRISM_BATCH_PROGRAM, QStringList{"each", "--lines", "part.jsonl"} + GetParam().options + inputs);
    ASSERT_TRUE(stopped.waitForStarted());
    while (!ReadAllOf(dir.filePath("part.jsonl")).contains('\n') && stopped.state() == QProcess::Running)
        QThread::usleep(500);
    ::kill(pid_t(stopped.processId()), SIGINT);
    ASSERT_TRUE(stopped.waitForFinished(60000));
    EXPECT_EQ(stopped.exitCode(), 128 + SIGINT);
    const QByteArray part = ReadAllOf(dir.filePath("part.jsonl"));
    EXPECT_LT(part.size(), plain.out.size());
    EXPECT_TRUE(plain.out.startsWith(part));
    const Outcome resumed = RunEach({"--lines", "part.jsonl", "--resume"});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err.toStdString();
    EXPECT_EQ(resumed.err, "");
    EXPECT_EQ(ReadAllOf(dir.filePath("part.jsonl")), plain.out) << "byte for byte the lines of one run";
    EXPECT_TRUE(TakeOutputs() == outputs);

    // Cut inside a line, as by a power cut: that line is made again. Its
    // picture's files are there already, so they are written again (--force).
    for (const qsizetype cut : {qsizetype(1), plain.out.indexOf('\n', plain.out.size() / 2) - 7}) {
        WriteFile(dir, "cut.jsonl", plain.out.left(cut));
        const Outcome again = RunEach({"--lines", "cut.jsonl", "--resume", "--force"});
        EXPECT_EQ(again.exitCode, 1) << again.err.toStdString();
        EXPECT_EQ(ReadAllOf(dir.filePath("cut.jsonl")), plain.out) << "cut after byte " << cut;
    }
    TakeOutputs();

    // A whole file: nothing is run again, and the exit code is that of one run.
    const Outcome done = RunEach({"--lines", "whole.jsonl", "--resume"});
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(ReadAllOf(dir.filePath("whole.jsonl")), plain.out);
    EXPECT_TRUE(TakeOutputs().empty());

    // The lines of other pictures, or of more: refused, the file left as it is.
    QByteArray shifted = plain.out;
    shifted.replace("many/p01.png", "many/p99.png");
    WriteFile(dir, "other.jsonl", shifted);
    const Outcome other = RunEach({"--lines", "other.jsonl", "--resume"});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_EQ(other.err, "prism-batch: cannot resume the lines in \"other.jsonl\": its line 2 is not that of the "
                         "picture \"many/p01.png\": they are the lines of other pictures\n");
    EXPECT_EQ(ReadAllOf(dir.filePath("other.jsonl")), shifted);
    WriteFile(dir, "more.jsonl", plain.out + Lines(plain.out).front() + "\n");
    const Outcome more = RunEach({"--lines", "more.jsonl", "--resume"});
    EXPECT_EQ(more.exitCode, 2);
    EXPECT_TRUE(more.err.endsWith("it has more lines than there are pictures\n")) << more.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Runs, EachResume,
                         ::testing::Values(ResumeCase{"StatsOnThreads", {"--jobs", "2", "stats"}, {}, {900, 600}},
                                           ResumeCase{"StepsInWorkers",
                                                      {"--jobs", "2", "--output", "out", "stats", "histogram", "export",
                                                       "panes"},
                                                      "out",
                                                      {300, 200}}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// A worker that dies takes only the picture it was working on with it: that one
// gets an error line, a new worker takes the rest.
TEST(EachWorkers, AWorkerThatDiesFailsItsPictureOnly)
{
    QTemporaryDir dir;
    for (int i = 0; i < 8; ++i)
        WritePng(dir, QStringLiteral("p%1.png").arg(i), SyntheticPhoto(120, 90));
    // The second takes long enough to be surely in work when the worker dies.
    QImage large(5000, 5000, QImage::Format_RGB32);
    large.fill(qRgb(10, 200, 30));
    WritePng(dir, "p1.png", large);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(PRISM_BATCH_PROGRAM, {"each", "--jobs", "1", "histogram", "--", dir.path()});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && process.state() == QProcess::Running) {
        process.waitForReadyRead(10000);
        out += process.readAllStandardOutput();
    }
    QThread::msleep(100); // the parent hands out the next picture
    const QList<qint64> workers = ChildrenOf(process.processId());
    ASSERT_EQ(workers.size(), 1);
    ::kill(pid_t(workers[0]), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    const QList<QByteArray> lines = Lines(out);
    ASSERT_EQ(lines.size(), 8) << out.toStdString();
    int failed = 0;
    for (const QByteArray& line : lines) {
        const QJsonObject object = Object(line);
        if (object.contains("error")) {
            ++failed;
            EXPECT_EQ(object.value("file").toString(), dir.filePath("p1.png"));
            EXPECT_EQ(object.value("error").toString(),
                      "The worker process ended with signal 9 while working on this picture.");
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(process.exitCode(), 1);
}

// A worker with one core's share decodes on one thread, each picture into the
// memory the last one left: picture after picture (larger, smaller, with rows
// that end in padding, cut short, indexed, a BMP whose missing rows must read
// black), it prints and writes what a run of the picture's own does.
TEST(EachWorkers, OnOneThreadEachPictureGivesWhatARunOfItsOwnGives)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    MakeJpeg(dir, "large.jpg", SyntheticPhoto(1600, 1200), {"-sample", "2x2"});
    MakeJpeg(dir, "padded.jpg", SyntheticPhoto(1001, 1003), {"-sample", "2x1"});
    const QByteArray whole = ReadAllOf(MakeJpeg(dir, "whole.jpg", SyntheticPhoto(1500, 1100)));
    WriteFile(dir, "cut.jpg", whole.left(whole.size() * 3 / 5));
    MakeJpeg(dir, "grey.jpg", SyntheticPhoto(1200, 1000, true), {"-grayscale"});
    MakeJpeg(dir, "larger.jpg", SyntheticPhoto(2000, 1500));
    // Bottom-up rows: the half kept is the bottom one, the top one never written.
    const QByteArray bmp = Encoded(SyntheticPhoto(1200, 1000), "BMP");
    WriteFile(dir, "halfway.bmp", bmp.left(bmp.size() / 2));
    const QStringList pictures = {"large.jpg",  "padded.jpg", "cut.jpg",    "grey.jpg",
                                  "larger.jpg", "large.jpg",  "halfway.bmp"};

    QByteArray requests;
    for (int i = 0; i < pictures.size(); ++i) {
        ASSERT_TRUE(root.mkpath(QStringLiteral("worker/%1").arg(i)));
        requests += root.filePath(pictures[i]).toUtf8().toHex() + ' ' +
                    root.filePath(QStringLiteral("worker/%1").arg(i)).toUtf8().toHex() + '\n';
    }
    const QStringList steps = {"stats", "save", "positive", "export", "panes"};
    const Outcome worker = RunBatch(dir.path(), QStringList{"--worker", "1"} + steps, requests);
    ASSERT_EQ(worker.exitCode, 0) << worker.err.toStdString();
    const QList<QByteArray> answers = Lines(worker.out);
    ASSERT_EQ(answers.size(), pictures.size()) << worker.out.toStdString();
    for (int i = 0; i < pictures.size(); ++i) {
        // ok FIELDS OUTPUTS MESSAGE: the picture's result, as data.
        const QList<QByteArray> fields = answers[i].split(' ');
        ASSERT_EQ(fields.size(), 4) << answers[i].toStdString();
        EXPECT_EQ(fields[0], "ok") << pictures[i].toStdString() << ": " << QByteArray::fromHex(fields[3]).toStdString();
        EXPECT_EQ(QByteArray::fromHex(fields[2]), root.filePath(QStringLiteral("worker/%1").arg(i)).toUtf8());
        const QString alone = QStringLiteral("alone/%1").arg(i);
        ASSERT_TRUE(root.mkpath(alone));
        const Outcome run = RunBatch(
            dir.path(), {"load", pictures[i], "stats", "save", alone + "/positive", "export", alone + "/panes"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The fields of the stats line a run of its own prints, byte for byte.
        const QByteArray printed =
            "{\"file\":\"" + pictures[i].toUtf8() + "\"," + QByteArray::fromHex(fields[1]) + "}\n";
        EXPECT_EQ(printed, run.out) << pictures[i].toStdString();
        EXPECT_TRUE(FilesBelow(root.filePath(QStringLiteral("worker/%1").arg(i))) == FilesBelow(root.filePath(alone)))
            << pictures[i].toStdString() << ": the same bytes";
        if (pictures[i] == "halfway.bmp") {
            const QJsonObject red = Object(printed).value("picture").toObject().value("red").toObject();
            EXPECT_GE(red.value("at0").toInteger(), 1200 * 499) << "the rows never read are black";
        }
    }
}

// Under a cap smaller than any one picture, each runs alone: however many jobs
// are allowed, one worker is ever started.
TEST(EachWorkers, PicturesLargerThanTheCapRunOneAtATime)
{
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        WritePng(dir, QStringLiteral("p%1.png").arg(i), SyntheticPhoto(1200, 900));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(PRISM_BATCH_PROGRAM, {"each", "--jobs", "4", "--max-memory", "1M", "histogram", "--", dir.path()});
    ASSERT_TRUE(process.waitForStarted());
    qsizetype most = 0;
    while (!process.waitForFinished(5))
        most = std::max(most, ChildrenOf(process.processId()).size());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(Lines(process.readAllStandardOutput()).size(), 6);
    EXPECT_EQ(most, 1);
}

// On a terminal, the progress: a line that rewrites itself and is gone at the end.
TEST(EachProgress, ShownOnATerminalOnly)
{
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i)
        WritePng(dir, QStringLiteral("p%1.png").arg(i), SyntheticPhoto(40, 30));
    // script(1) gives the run a terminal for its standard error; the lines go to a file.
    const QString onTerminal =
        QStringLiteral("'%1' each --jobs 1 histogram -- p0.png p1.png p2.png >lines").arg(PRISM_BATCH_PROGRAM);
    const Outcome shown = RunToEnd("script", {"-qec", onTerminal, "/dev/null"}, dir.path());
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.out.contains("3/3 pictures")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains('\r'));
    EXPECT_TRUE(shown.out.endsWith("\r\x1b[K")) << "the line is taken away at the end";
    EXPECT_EQ(Lines(ReadAllOf(dir.filePath("lines"))).size(), 3);
}

// What a terminal is sent while the lines go elsewhere: each update a carriage
// return, the new text, and the rest of the line cleared; never an update that
// blanks the line before the next, or the text written twice, until the line is
// taken away at the end. The counts only grow.
TEST(EachProgress, EveryUpdateRewritesTheLineInPlace)
{
    QTemporaryDir dir;
    for (int i = 0; i < 30; ++i)
        WritePng(dir, QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), SyntheticPhoto(600, 400));
    const QString onTerminal = QStringLiteral("'%1' each --jobs 2 histogram -- . >lines").arg(PRISM_BATCH_PROGRAM);
    const Outcome shown = RunToEnd("script", {"-qec", onTerminal, "/dev/null"}, dir.path());
    ASSERT_EQ(shown.exitCode, 0) << shown.out.toStdString();
    ASSERT_TRUE(shown.out.startsWith('\r')) << shown.out.toStdString();
    QList<QByteArray> updates = shown.out.mid(1).split('\r');
    ASSERT_GE(updates.size(), 2);
    EXPECT_EQ(updates.takeLast(), "\x1b[K") << "the line is taken away at the end, and nothing follows";
    const QRegularExpression text(
        QStringLiteral("^(\\d+)/30 pictures(, \\d+\\.\\d a second, \\d+:\\d\\d left)?\x1b\\[K$"));
    int last = -1;
    for (const QByteArray& update : updates) {
        const QRegularExpressionMatch match = text.match(QString::fromLatin1(update));
        ASSERT_TRUE(match.hasMatch()) << "not one update: " << QByteArray(update).replace('\x1b', "ESC").toStdString();
        EXPECT_GT(match.captured(1).toInt(), last);
        last = match.captured(1).toInt();
    }
    EXPECT_EQ(last, 30);
    EXPECT_EQ(Lines(ReadAllOf(dir.filePath("lines"))).size(), 30);
}

// When the lines go to the same terminal, each batch of them starts at the left
// margin on a line cleared for it, and the progress is back right after them.
TEST(EachProgress, LinesOnTheSameTerminalStartAtTheMargin)
{
    QTemporaryDir dir;
    for (int i = 0; i < 12; ++i)
        WritePng(dir, QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), SyntheticPhoto(300, 200));
    const QString onTerminal = QStringLiteral("'%1' each --jobs 1 histogram -- .").arg(PRISM_BATCH_PROGRAM);
    const Outcome shown = RunToEnd("script", {"-qec", onTerminal, "/dev/null"}, dir.path());
    ASSERT_EQ(shown.exitCode, 0) << shown.out.toStdString();
    // The terminal turns each newline into a carriage return and a newline.
    const QList<QByteArray> rows = shown.out.split('\n');
    int lines = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QByteArray& row = rows[i];
        const qsizetype json = row.indexOf("{\"file\"");
        if (json < 0)
            continue;
        ++lines;
        const QByteArray before = row.left(json);
        // Right before the line: the progress cleared away, or nothing (a line after a line).
        EXPECT_TRUE(before.isEmpty() || before.endsWith("\r\x1b[K"))
            << QByteArray(row).replace('\x1b', "ESC").toStdString();
        EXPECT_TRUE(row.endsWith("}\r")) << row.toStdString();
    }
    EXPECT_EQ(lines, 12);
    EXPECT_TRUE(rows.back().startsWith("\r12/12 pictures")) << "the last update follows the last line";
    EXPECT_TRUE(rows.back().endsWith("\r\x1b[K"));
}

// The recipes that spread the pictures over machines give what one run gives,
// line for line once sorted by file: 20 pictures, one of them broken, in shards
// of 7 on this machine.
class EachEngines : public ShardedPictures {
protected:
    void SetUp() override
    {
        ShardedPictures::SetUp();
        if (HasFatalFailure())
            return;
        local = RunBatch(dir.path(), {"each", "stats", "--", "pictures"});
        ASSERT_EQ(local.exitCode, 1);
        const QList<QByteArray> lines = Lines(local.out);
        ASSERT_EQ(lines.size(), 20);
        // Real figures to merge, not names alone: every picture's stats, the broken one's error.
        for (const QByteArray& line : lines.mid(0, 19))
            ASSERT_TRUE(Object(line).contains("picture")) << line.toStdString();
        ASSERT_TRUE(Object(lines.back()).contains("error")) << lines.back().toStdString();
    }

    // The lines sorted by their "file".
    static QList<QByteArray> ByFile(const QByteArray& out)
    {
        QList<QByteArray> lines = Lines(out);
        std::sort(lines.begin(), lines.end(), [](const QByteArray& a, const QByteArray& b) {
            return Object(a).value("file").toString() < Object(b).value("file").toString();
        });
        return lines;
    }

    Outcome local;
};

TEST_F(EachEngines, GnuParallelOnThisHost)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PRISM_BATCH", PRISM_BATCH_PROGRAM);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(RECIPES_FOLDER "/parallel-each", {"-S", ":", "-n", "7", "stats"});
    ASSERT_TRUE(process.waitForStarted());
    process.write(list);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().toStdString();
    EXPECT_EQ(ByFile(process.readAllStandardOutput()), ByFile(local.out));
}

TEST_F(EachEngines, DaskOnALocalClusterOfTwoWorkers)
{
    if (RunToEnd(DEBIAN_PYTHON, {"-c", "import distributed"}, dir.path()).exitCode != 0)
        GTEST_SKIP() << "python3-distributed is not installed (apt-get install python3-distributed)";
    const Outcome dask = RunToEnd(
        DEBIAN_PYTHON,
        {RECIPES_FOLDER "/dask_each.py", "--local", "2", "--shard", "7", "--prism-batch", PRISM_BATCH_PROGRAM, "stats"},
        dir.path(), list);
    EXPECT_EQ(dask.exitCode, 1) << dask.err.toStdString();
    EXPECT_EQ(ByFile(dask.out), ByFile(local.out));
}

} // namespace
