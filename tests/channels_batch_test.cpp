// SPDX-License-Identifier: MIT
// prism-batch's "channels" and "region" steps: every space's files against
// scikit-image, colorsys and numpy (tests/oracles/channels.py) on an 8-bit
// photo, a photo with every alpha, a 16-bit PNG, a grey PNG and a JPEG (over
// djpeg's float decode), whole and cut to a region; the region's figures
// against numpy over the same rectangle cut by ImageMagick; and the failures:
// a region outside the picture, a space that is none, a folder that cannot
// take every file.
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test makes its pictures in a temporary folder of its own, runs the batch program there as a
// child process, and judges it by its exit code, its JSON output, its error text and the files it
// leaves. A picture case writes one file and returns its bare name, which the steps then use
// relative to that folder. The first suite runs both of its tests on every such picture, and the
// second runs a table of bad steps on one photo. The last two tests cover a blocked channel file
// and a region that fits only one of two pictures.
struct PictureCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make; // writes the picture, returns its name
    bool deep;                                         // more than 8 bits a sample
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

QString Photo(const QTemporaryDir& dir)
{
    // The failure table depends on this size: one message quotes "97 x 61", and its regions are
    // placed just past these edges.
    return QFileInfo(WritePng(dir, "photo.png", SyntheticPhoto(97, 61))).fileName();
}

QString Grey(const QTemporaryDir& dir)
{
    return QFileInfo(WritePng(dir, "grey.png", SyntheticPhoto(80, 50, true).convertToFormat(QImage::Format_Grayscale8)))
        .fileName();
}

QString Transparent(const QTemporaryDir& dir)
{
    // This format keeps colour apart from alpha. In a premultiplied one, the colours under a low
    // alpha would be rounded away.
    QImage image = SyntheticPhoto(90, 64).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Alpha wraps through all 256 levels: pixel (0, 0) gets 0, (36, 1) gets 252 + 3 = 255,
            // and (37, 0) gets 259 % 256 = 3.
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 7 + 3 * y) % 256));
        }
    WritePng(dir, "transparent.png", image);
    return "transparent.png";
}

QString Deep(const QTemporaryDir& dir)
{
    // The seed comes before "plasma:" because it has to be set when the picture is generated; with
    // it fixed, each run tests the same pixels.
    RunProgram(CONVERT_PROGRAM, {"-size", "83x57", "-seed", "5", "plasma:", "-depth", "16", dir.filePath("deep.png")});
    return "deep.png";
}

QString Jpeg(const QTemporaryDir& dir)
{
    // With 2x2 sampling one chroma sample serves a block of four pixels, so the regions below,
    // which start at odd columns, cut through such blocks.
    MakeJpeg(dir, "photo.jpg", SyntheticPhoto(120, 72), {"-sample", "2x2"});
    return "photo.jpg";
}

// The names become parts of test names, so they must be unique and hold only letters, digits or
// underscores. A new picture must also be large enough for the fixed regions in the two tests.
const PictureCase kPictures[] = {
    {"Photo", Photo, false}, {"Transparent", Transparent, false}, {"Deep", Deep, true}, {"Grey", Grey, false},
    {"Jpeg", Jpeg, false},
};

// Each name is used three times as it stands: as the argument of the "channels" step, as the end
// of the folder's name and as the oracle's argument.
const char* const kSpaces[] = {"rgb", "alpha", "luma", "luminance", "hsv", "hsl", "lab", "ycbcr", "cmyk"};

class ChannelsAgainstOracle : public ::testing::TestWithParam<PictureCase> {};

// For each region, one run of the program writes all the spaces, then the oracle is run once a
// space on the same rectangle and reports how far each file is from its own values.
TEST_P(ChannelsAgainstOracle, EveryFileOfEverySpaceWholeAndOfARegion)
{
    const PictureCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    const QImage read(dir.filePath(name));
    ASSERT_FALSE(read.isNull());
    // The second region ends at column 35 and row 19, so it fits the smallest picture, 80 x 50. It
    // is smaller than every picture, which lets the size alone tell the two passes apart below.
    const QRect regions[] = {QRect(QPoint(0, 0), read.size()), QRect(5, 3, 31, 17)};
    for (const QRect& region : regions) {
        const bool whole = region.size() == read.size();
        QStringList steps{"load", name};
        if (!whole)
            steps << "region" << QString::number(region.x()) << QString::number(region.y())
                  << QString::number(region.width()) << QString::number(region.height());
        for (const char* space : kSpaces)
            steps << "channels" << QStringLiteral("%1-%2").arg(whole ? "whole" : "region", space) << space;
        // Each space into its own folder: "channels SPACE DIR".
        QStringList arguments;
        // The list above holds folder before space, and this loop swaps them: "channels",
        // "whole-hsv", "hsv" becomes "channels", "hsv", "whole-hsv". Adding 2 here and 1 in the
        // loop's header steps over all three words.
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps[i] == "channels") {
                arguments << "channels" << steps[i + 2] << steps[i + 1];
                i += 2;
            } else {
                arguments << steps[i];
            }
        }
        const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, arguments, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, "");
        for (const char* space : kSpaces) {
            const QString folder = dir.filePath(QStringLiteral("%1-%2").arg(whole ? "whole" : "region", space));
            const ProgramResult oracle =
                RunToEnd(PYTHON_PROGRAM,
                         {CHANNELS_ORACLE, dir.filePath(name), QString::number(region.x()), QString::number(region.y()),
                          QString::number(region.width()), QString::number(region.height()), space, folder});
            ASSERT_EQ(oracle.exitCode, 0) << oracle.err.toStdString();
            const QJsonObject result = QJsonDocument::fromJson(oracle.out).object();
            const QJsonArray files = result["files"].toArray();
            // The oracle's object has one key a channel plus "files", hence the minus 1: the four
            // files of cmyk go with five keys.
            EXPECT_EQ(files.size(), result.size() - 1) << space << ": one file a channel, no other";
            // These two spaces hand on the picture's own samples, so from an 8-bit picture they
            // must stay at 8 bits and match exactly. The computed spaces, and everything from the
            // deep picture, are 16-bit and may differ by 1.
            const bool stored = QByteArray(space) == "rgb" || QByteArray(space) == "alpha";
            for (auto channel = result.begin(); channel != result.end(); ++channel) {
                if (channel.key() == "files")
                    continue;
                const QJsonObject figures = channel.value().toObject();
                const std::string what =
                    std::string(space) + "-" + channel.key().toStdString() + (whole ? " whole" : " region");
                EXPECT_EQ(figures["bits"].toInt(), stored && !c.deep ? 8 : 16) << what;
                EXPECT_LE(figures["difference"].toDouble(), stored && !c.deep ? 0 : 1) << what;
                EXPECT_EQ(figures["size"].toArray(), (QJsonArray{region.width(), region.height()})) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ChannelsAgainstOracle, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// The figures of a region are numpy's over the same rectangle, cut by
// ImageMagick (JPEG: from djpeg's float decode); the working image's stay.
TEST_P(ChannelsAgainstOracle, RegionFiguresAreTheRectangles)
{
    const PictureCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    // The same picture without a region gives the baseline: what must stay the same is compared
    // with it for equality, and what must follow the region for inequality.
    const ProgramResult whole = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
    const ProgramResult run = RunToEnd(
        PRISM_BATCH_PROGRAM, {"load", name, "region", "7", "4", "29", "19", "stats", "counts", "c.csv"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
    const QJsonObject before = QJsonDocument::fromJson(whole.out).object();
    EXPECT_EQ(stats["region"].toObject(), (QJsonObject{{"x", 7}, {"y", 4}, {"width", 29}, {"height", 19}}));
    // The order is looked up in the raw text because a QJsonObject sorts its keys and no longer
    // knows how they were written.
    EXPECT_TRUE(run.out.indexOf("\"region\":") > run.out.indexOf("\"working\":")) << "region after the figures";
    EXPECT_EQ(stats["working"], before["working"]);
    EXPECT_EQ(stats["width"], before["width"]);
    // The geometry is width x height + x + y. "+repage" drops the offset that a crop otherwise
    // keeps, so the result is a plain 29 x 19 picture.
    const QString crop = " -crop 29x19+7+4 +repage -depth 16 pam:-";
    const QString decode = QString(name).endsWith(".jpg")
                               ? QStringLiteral("djpeg -dct float -pnm '%1' | convert -").arg(dir.filePath(name)) + crop
                               : QStringLiteral("convert '%1'").arg(dir.filePath(name)) + crop;
    ExpectSameFigures(stats["picture"].toObject(), OracleFigures("sh", {"-c", decode}), "region");
    EXPECT_EQ(stats["picture"]["red"]["pixels"].toInt(), 29 * 19);
    QFile csv(dir.filePath("c.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_GT(lines.size(), 101);
    EXPECT_EQ(lines[101].split(',')[1].toLongLong(), stats["picture"]["red"]["counts"][100].toInteger());

    // The figures beside the picture's are the region's too, never the whole
    // picture's: at its own depth against numpy over ImageMagick's 16-bit cut,
    // the stored colours over the pixels of the cut that are not transparent.
    for (const char* key : {"stored", "full_depth", "srgb"}) {
        // Which of these figures exist depends on the picture, so a key that the whole picture
        // lacks is not asked of the region.
        if (!before.contains(key) || (QString(name).endsWith(".jpg") && QLatin1String(key) == "stored"))
            continue;
        ASSERT_TRUE(stats.contains(key)) << key;
        EXPECT_NE(stats[key], before[key]) << key;
    }
    if (before.contains("full_depth")) {
        // The cut goes to the script through a pipe. The arg() call with several arguments fills
        // all the places in one pass, so a percent sign in a path is not taken for another place.
        const QJsonObject oracle =
            QJsonDocument::fromJson(
                RunProgram("sh", {"-c", QStringLiteral("convert '%1' %2 | '%3' '%4' pam -")
                                            .arg(dir.filePath(name), crop, PYTHON_PROGRAM, FULL_DEPTH_ORACLE)}))
                .object();
        for (const char* channel : {"red", "green", "blue"})
            for (const char* figure : {"pixels", "min", "max", "median", "mode"})
                EXPECT_EQ(stats["full_depth"][channel][figure], oracle[channel][figure]) << channel << " " << figure;
    }
    if (before.contains("stored")) {
        // The stored colours leave out transparent pixels, so the two counts must add up to the
        // region's 551, while alpha counts all 551.
        EXPECT_EQ(stats["stored"]["red"]["pixels"].toInteger() + stats["transparent"].toInteger(), 29 * 19);
        EXPECT_EQ(stats["alpha"]["pixels"].toInteger(), 29 * 19);
    }
}

// Exit code 2 stands for steps that are wrong as written, and 1 for steps that are well formed but
// fail on this picture or folder. The message need only be a part of the error text.
struct FailureCase {
    const char* name;
    QStringList steps; // after "load photo.png"
    int exitCode;
    const char* message; // in standard error
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// The regions miss by as little as possible: 90 + 8 = 98 is one column more than 97, and row 61 is
// the first below rows 0 to 60.
const FailureCase kFailures[] = {
    {"RegionBeyondTheRight",
     {"region", "90", "0", "8", "8", "stats"},
     1,
     "The region of 8 x 8 pixels at 90, 0 does not lie inside the picture \"photo.png\" of 97 x 61 pixels."},
    {"RegionBelow", {"region", "0", "61", "1", "1", "channels", "rgb", "out"}, 1, "does not lie inside"},
    {"RegionOfNoPixels", {"region", "0", "0", "0", "5", "stats"}, 2, "the step \"region\" takes X Y WIDTH HEIGHT"},
    {"RegionNegative", {"region", "-1", "0", "5", "5", "stats"}, 2, "the step \"region\" takes X Y WIDTH HEIGHT"},
    {"RegionNotANumber", {"region", "1", "x", "5", "5", "stats"}, 2, "not \"x\""},
    {"RegionShort", {"region", "1", "1"}, 2, "the step \"region\" needs four numbers: X Y WIDTH HEIGHT"},
    {"UnknownSpace", {"channels", "xyz", "out"}, 2, "unknown colour space \"xyz\": it may be rgb, alpha,"},
    {"ChannelsWithoutFolder", {"channels", "rgb"}, 2, "the step \"channels\" needs an argument"},
    {"ChannelsIntoAFile",
     {"channels", "rgb", "photo.png"},
     1,
     "prism-batch: photo.png: Cannot write the channels into it: it is not a folder."},
};

class ChannelsFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ChannelsFailures, SayWhyAndWriteNothing)
{
    const FailureCase& c = GetParam();
    QTemporaryDir dir;
    Photo(dir);
    const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, QStringList{"load", "photo.png"} + c.steps, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    // The photo must be the only entry left, so an "out" folder made before the failure was
    // noticed would fail the test too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"photo.png"});
}

INSTANTIATE_TEST_SUITE_P(Steps, ChannelsFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// All or nothing: when one channel's file cannot be written (a folder stands
// in its place), none of the others is, and the folder made for them goes.
TEST(Channels, AreWrittenAllOrNothing)
{
    QTemporaryDir dir;
    Photo(dir);
    // A folder under the file's name blocks the write for every user, root included, which a
    // permission bit would not.
    ASSERT_TRUE(QDir(dir.path()).mkpath("out/hsv-S.png"));
    const ProgramResult run =
        RunToEnd(PRISM_BATCH_PROGRAM, {"load", "photo.png", "channels", "hsv", "out"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"hsv-S.png"});
    const ProgramResult fresh =
        RunToEnd(PRISM_BATCH_PROGRAM, {"load", "photo.png", "channels", "cmyk", "new/deeper"}, dir.path());
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    // Both levels of the missing path must have been made. The listing is sorted by name, so K
    // comes before M and Y.
    EXPECT_EQ(QDir(dir.filePath("new/deeper")).entryList(QDir::Files),
              (QStringList{"cmyk-C.png", "cmyk-K.png", "cmyk-M.png", "cmyk-Y.png"}));
}

// In "each", a region outside one picture fails that picture alone, with its
// error line, and the run exits with 1.
TEST(Channels, ARegionOutsideOnePictureFailsItInEach)
{
    QTemporaryDir dir;
    Photo(dir); // 97 x 61
    WritePng(dir, "small.png", SyntheticPhoto(20, 20));
    // The region covers columns 30 to 69 and rows 10 to 29: inside 97 x 61, but wholly to the
    // right of a picture 20 wide. The "--" ends the steps and starts the files.
    const ProgramResult run = RunToEnd(
        PRISM_BATCH_PROGRAM,
        {"each", "--jobs", "1", "region", "30", "10", "40", "20", "stats", "--", "photo.png", "small.png"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    // Lines are matched by their "file" value, not by position, so the test does not depend on the
    // order of the output.
    for (const QByteArray& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object["file"] == "photo.png") {
            EXPECT_EQ(object["region"]["width"].toInt(), 40);
        } else {
            EXPECT_EQ(object["file"], "small.png");
            EXPECT_TRUE(object["error"].toString().contains("does not lie inside")) << line.toStdString();
        }
    }
}

} // namespace
