// SPDX-License-Identifier: MIT
// What prism-batch's line tells beyond the 8-bit figures: how the file stores
// the picture ("kind"), against what the generators were told to write.
#include "fixtures.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A file that does not open is only a non-fatal failure here: the test goes on with the empty
// array readAll gives for it, so later failures in the same test may stem from this one.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A grey map of maxval 4095 (12 bits), samples big-endian in two bytes.
QString Pgm4095(const QTemporaryDir& dir, const QString& name, int width, int height)
{
    // With a maxval above 255 the PGM format stores each sample in two bytes, so a 30 by 20
    // picture has 1200 bytes after this header.
    QByteArray file = QStringLiteral("P5\n%1 %2\n4095\n").arg(width).arg(height).toLatin1();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A ramp across the row, shifted by 37 levels a row; the remainder keeps it in 0 to
            // 4095, as the maxval demands. With a width of 30, x = 29 gives 4095 in row 0, and
            // 4095 + 37 = 4132, so 36, in row 1. The max keeps a picture one pixel wide from
            // dividing by zero.
            const int v = (x * 4095 / std::max(1, width - 1) + y * 37) % 4096;
            // The high byte goes first: 4095 is written as 0x0F, 0xFF. The other order would give
            // samples above the maxval.
            file.append(char(v >> 8)).append(char(v & 0xFF));
        }
    WriteFile(dir, name, file);
    return name;
}

// A JPEG carrying Qt's own ICC profile of a colour space, described as given.
QString JpegWithProfile(const QTemporaryDir& dir, const QString& name, QColorSpace space, const QString& description)
{
    // The space was passed by value, so renaming it leaves the caller's alone. The description
    // ends up inside the profile and is what the line is expected to give back as "profile".
    space.setDescription(description);
    const QByteArray icc = space.iccProfile();
    EXPECT_FALSE(icc.isEmpty());
    // The plain file stays in the folder under its own name beside the one with the profile. Its
    // 2x2 sampling is what the cases expect as "4:2:0".
    const QString plain = MakeJpeg(dir, "plain-" + name, SyntheticPhoto(64, 48), {"-sample", "2x2"});
    // 0xE2 is APP2, where JPEG carries ICC profiles. The length of 14 is needed because the marker
    // holds a zero byte: without it the array would end after "ICC_PROFILE". The last two bytes
    // say chunk 1 of 1, so the whole profile has to fit into one segment.
    WriteFile(dir, name, WithJpegSegment(ReadAll(plain), 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc));
    return name;
}

// One file to make and the text expected for it. The text is compared byte for byte, so the order
// of the keys and the absence of spaces count as much as the values.
struct KindCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make; // the file's name in the folder
    const char* kind;                                  // the "kind" object as the line has it
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages; without
// it the case would show as raw bytes.
void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

// ImageMagick's PNG without the chunks it adds of itself (gamma, chromaticities).
const QStringList kPlainPng = {"-define", "png:exclude-chunk=gAMA,cHRM,sRGB,bKGD,date,tIME"};

// The output path is appended last, where ImageMagick expects it, and its extension picks the
// format. The bare name is returned because prism-batch gets the folder separately and names the
// file relative to it.
QString Magick(const QTemporaryDir& dir, const QString& name, const QStringList& arguments)
{
    RunProgram(CONVERT_PROGRAM, arguments + QStringList{dir.filePath(name)});
    return name;
}

class LineKind : public ::testing::TestWithParam<KindCase> {};

// The object is cut out of the raw line instead of being parsed, since a parsed QJsonObject sorts
// its keys and would lose the order that is being compared.
TEST_P(LineKind, TellsHowTheFileStoresThePicture)
{
    const KindCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectKeysInTheirOrder(run.out);
    const qsizetype at = run.out.indexOf(",\"kind\":{");
    // indexOf gives -1 where the key is missing, and the cut below would then start at a
    // meaningless place, so the test stops here.
    ASSERT_GE(at, 0);
    // The key's text with its comma and brace is 9 characters long, so at + 8 is the opening
    // brace. The length counts both braces: with at = 100 and the closing brace at 250 it is 143,
    // from 108 to 250. The first closing brace ends the cut, which holds as long as "kind" has no
    // object inside it and no value contains a brace.
    const QByteArray kind = run.out.mid(at + 8, run.out.indexOf('}', at) - at - 7);
    EXPECT_EQ(kind, c.kind);
}

// The factories run in the test body, each with a temporary folder of its own, so cases may reuse
// file names. The case's name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, LineKind,
    ::testing::Values(
        KindCase{
            "png_8_bits",
            [](const QTemporaryDir& d) { return QFileInfo(WritePng(d, "p.png", SyntheticPhoto(30, 20))).fileName(); },
            R"({"colour_space":"rgb","subsampling":null,"progressive":false,"depth":8,"alpha":false,"frames":1,)"
            R"("profile":null,"orientation":1})"},
        KindCase{"png_16_bits_with_alpha",
                 [](const QTemporaryDir& d) {
                     // "-channel A" limits the evaluation to alpha, giving every pixel half
                     // opacity and leaving the colours alone; "+channel" ends that limit before
                     // the depth is set.
                     return Magick(d, "deep.png",
                                   QStringList{"-size", "30x20", "gradient:red-blue", "-alpha", "set", "-channel", "A",
                                               "-evaluate", "set", "50%", "+channel", "-depth", "16"} +
                                       kPlainPng);
                 },
                 R"({"colour_space":"rgb","subsampling":null,"progressive":false,"depth":16,"alpha":true,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{
            "tiff_16_bits_grey",
            [](const QTemporaryDir& d) {
                return Magick(d, "deep.tif", {"-size", "30x20", "gradient:", "-colorspace", "gray", "-depth", "16"});
            },
            R"({"colour_space":"grey","subsampling":null,"progressive":false,"depth":16,"alpha":false,"frames":1,)"
            R"("profile":null,"orientation":1})"},
        KindCase{"pgm_12_bits", [](const QTemporaryDir& d) { return Pgm4095(d, "deep.pgm", 30, 20); },
                 R"({"colour_space":"grey","subsampling":null,"progressive":false,"depth":12,"alpha":false,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"gif_of_two_frames",
                 [](const QTemporaryDir& d) {
                     // Two pictures in one command become two frames of the GIF, which the line
                     // has to count as "frames":2. The depth expected is that of the colours, 8.
                     return Magick(d, "two.gif", {"-size", "10x10", "xc:red", "xc:blue"});
                 },
                 R"({"colour_space":"rgb","subsampling":null,"progressive":false,"depth":8,"alpha":false,"frames":2,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"jpeg_progressive_420",
                 [](const QTemporaryDir& d) {
                     // MakeJpeg gives a path that can be opened as it stands; only the file name
                     // is wanted here, as the line's command is given names within the folder.
                     return QFileInfo(MakeJpeg(d, "p.jpg", SyntheticPhoto(30, 20), {"-sample", "2x2", "-progressive"}))
                         .fileName();
                 },
                 R"({"colour_space":"ycbcr","subsampling":"4:2:0","progressive":true,"depth":8,"alpha":false,)"
                 R"("frames":1,"profile":null,"orientation":1})"},
        KindCase{"jpeg_grey",
                 [](const QTemporaryDir& d) {
                     // A grey JPEG has a single component and therefore no chroma to subsample:
                     // "subsampling" is null, not "4:4:4" or "1x1".
                     return QFileInfo(MakeJpeg(d, "g.jpg", SyntheticPhoto(30, 20, true), {"-grayscale"})).fileName();
                 },
                 R"({"colour_space":"grey","subsampling":null,"progressive":false,"depth":8,"alpha":false,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{
            "jpeg_unusual_sampling",
            [](const QTemporaryDir& d) {
                // The two chroma components are sampled differently, 2x1 and 1x1, which no name
                // such as 4:2:0 can express. The factors of each component are expected in its
                // place.
                return QFileInfo(MakeJpeg(d, "u.jpg", SyntheticPhoto(30, 20), {"-sample", "2x2,2x1,1x1"})).fileName();
            },
            R"({"colour_space":"ycbcr","subsampling":"2x2 2x1 1x1","progressive":false,"depth":8,"alpha":false,)"
            R"("frames":1,"profile":null,"orientation":1})"},
        KindCase{"jpeg_orientation_6",
                 [](const QTemporaryDir& d) {
                     const QString plain = MakeJpeg(d, "plain.jpg", SyntheticPhoto(30, 20), {"-sample", "2x2"});
                     // 0xE1 is APP1, the segment that holds Exif data. Only the tag is added: the
                     // stored pixels are not turned, so the value 6 can come from nowhere but the
                     // segment.
                     WriteFile(d, "o.jpg", WithJpegSegment(ReadAll(plain), 0xE1, ExifWithOrientation(6, false)));
                     return QStringLiteral("o.jpg");
                 },
                 R"({"colour_space":"ycbcr","subsampling":"4:2:0","progressive":false,"depth":8,"alpha":false,)"
                 R"("frames":1,"profile":null,"orientation":6})"},
        KindCase{"jpeg_adobe_rgb",
                 [](const QTemporaryDir& d) {
                     // The expected text below needs the delimiter j: the description ends in a
                     // parenthesis followed by a quote, which would close an ordinary raw string
                     // in the middle of the name.
                     return JpegWithProfile(d, "adobe.jpg", QColorSpace(QColorSpace::AdobeRgb), "Adobe RGB (1998)");
                 },
                 R"({"colour_space":"ycbcr","subsampling":"4:2:0","progressive":false,"depth":8,"alpha":false,)"
                 R"j("frames":1,"profile":"Adobe RGB (1998)","orientation":1})j"},
        KindCase{"jpeg_cmyk",
                 [](const QTemporaryDir& d) {
                     return Magick(d, "cmyk.jpg", {"-size", "30x20", "gradient:red-blue", "-colorspace", "CMYK"});
                 },
                 // ImageMagick marks its CMYK as transformed (Adobe transform 2): libjpeg reads YCCK.
                 R"({"colour_space":"ycck","subsampling":"1x1 1x1 1x1 1x1","progressive":false,"depth":8,)"
                 R"("alpha":false,"frames":1,"profile":null,"orientation":1})"}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- Stored values beside those shown

struct StoredCase {
    // The name serves both as the test's name and as what is printed on a failure.
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
    // The decoder is a program apart from prism-batch, so an error in how prism-batch reads the
    // samples cannot also slip into the expected figures.
    QString decoder; // writes the stored samples; "FILE" stands for the picture
    QStringList decoderArguments;
    bool alpha; // "transparent" and "alpha" follow "stored"
};

void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every alpha over a photo, a 20th of the pixels fully transparent.
QString PartlyTransparentPng(const QTemporaryDir& dir)
{
    // ARGB32 keeps colours not multiplied by alpha, so even a pixel of alpha 0 still stores the
    // photo's colour. Only the count of transparent pixels can explain their absence from the
    // stored figures.
    QImage image = SyntheticPhoto(240, 160).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The first 240 / 20 = 12 columns are transparent in all 160 rows, 1920 pixels. The
            // pattern adds a few more where it wraps to 0, as at x = 13, y = 55: 91 + 165 = 256.
            // The number of transparent pixels must therefore come from the oracle and not from
            // the 20th.
            const int alpha = x < image.width() / 20 ? 0 : (x * 7 + y * 3) % 256;
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), alpha));
        }
    return QFileInfo(WritePng(dir, "partly.png", image)).fileName();
}

class StoredAgainstNumpy : public ::testing::TestWithParam<StoredCase> {};

// Compares three things with the oracle: the figures of the stored samples, the count of fully
// transparent pixels and the figures of alpha itself. The latter two must also be absent where the
// picture has no alpha.
TEST_P(StoredAgainstNumpy, StoredFiguresTransparentAndAlphaAgree)
{
    const StoredCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectKeysInTheirOrder(run.out);
    const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
    QStringList arguments = c.decoderArguments;
    // The anchors make only an argument that is exactly "FILE" the path; the path is known only
    // now, as the folder is new for every test.
    arguments.replaceInStrings(QRegularExpression("^FILE$"), dir.filePath(name));
    const QJsonObject expected = OracleStoredFigures(c.decoder, arguments);
    ASSERT_TRUE(stats.contains("stored"));
    ExpectSameFigures(stats["stored"].toObject(), expected["stored"].toObject(), "stored");
    // Comparing with the flag checks both ways: a missing key fails for a picture with alpha, and
    // a superfluous one for a picture without it.
    EXPECT_EQ(stats.contains("transparent"), c.alpha);
    EXPECT_EQ(stats.contains("alpha"), c.alpha);
    if (c.alpha) {
        EXPECT_EQ(stats["transparent"].toInteger(), expected["transparent"].toInteger());
        // Guards the case itself: with no transparent pixel, two zeros would agree and the sum
        // below would prove nothing.
        EXPECT_GT(stats["transparent"].toInteger(), 0);
        const QJsonValue alpha = stats["alpha"];
        const QJsonValue expectedAlpha = expected["alpha"];
        // The comparison takes figures for three channels, while alpha has one set, so the same
        // set is given under all three names.
        ExpectSameFigures(QJsonObject{{"red", alpha}, {"green", alpha}, {"blue", alpha}},
                          QJsonObject{{"red", expectedAlpha}, {"green", expectedAlpha}, {"blue", expectedAlpha}},
                          "alpha");
        // Fully transparent pixels are left out of the stored figures but counted in the
        // picture's. For the PNG of 240 by 160 the two parts must add up to 38400.
        EXPECT_EQ(stats["stored"]["red"]["pixels"].toInteger() + stats["transparent"].toInteger(),
                  stats["picture"]["red"]["pixels"].toInteger());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredAgainstNumpy,
    ::testing::Values(
        StoredCase{
            "png_partly_transparent", PartlyTransparentPng, CONVERT_PROGRAM, {"FILE", "-depth", "8", "pam:-"}, true},
        // numpy reduces ImageMagick's 16-bit samples to round(x / 257) itself.
        StoredCase{"png_16_bits_partly_transparent",
                   [](const QTemporaryDir& d) {
                       // The fixed seed makes the plasma the same each run. The gradient, white at
                       // the top and black at the bottom, becomes the alpha; the level step takes
                       // its darkest 5 % to 0, so about the last five of the 100 rows are fully
                       // transparent.
                       return Magick(d, "deep.png",
                                     {"-size", "150x100", "-seed", "7", "plasma:", "(", "-size", "150x100",
                                      "gradient:", "-level", "5%,100%", ")", "-alpha", "off", "-compose",
                                      "copy_opacity", "-composite", "-depth", "16"});
                   },
                   CONVERT_PROGRAM,
                   {"FILE", "-depth", "16", "pam:-"},
                   true},
        // libjpeg's grey samples before the dithering: djpeg without -colors.
        StoredCase{
            "jpeg_grey",
            [](const QTemporaryDir& d) {
                return QFileInfo(MakeJpeg(d, "grey.jpg", SyntheticPhoto(300, 200, true), {"-grayscale"})).fileName();
            },
            DJPEG_PROGRAM,
            {"-dct", "float", "-pnm", "FILE"},
            false}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// Where the stored values are the ones shown there is no "stored".
TEST(StoredFigures, AreLeftOutWhereTheyAreTheOnesShown)
{
    QTemporaryDir dir;
    // The format has an alpha channel, yet no pixel uses it. The keys must therefore depend on the
    // alpha values found and not on the format alone.
    QImage opaque = SyntheticPhoto(40, 30).convertToFormat(QImage::Format_ARGB32); // alpha, every pixel 255
    WritePng(dir, "opaque.png", opaque);
    // The counterpart of the grey JPEG above: that one must have "stored", while a grey PNG shows
    // its samples as they are and must not.
    WritePng(dir, "grey.png", SyntheticPhoto(40, 30, true).convertToFormat(QImage::Format_Grayscale8));
    MakeJpeg(dir, "colour.jpg", SyntheticPhoto(40, 30), {});
    for (const char* name : {"opaque.png", "grey.png", "colour.jpg"}) {
        const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
        for (const char* key : {"stored", "transparent", "alpha"})
            EXPECT_FALSE(stats.contains(key)) << name << " " << key;
    }
}

} // namespace

namespace {

// ---- Figures at the picture's own depth

struct FullDepthCase {
    // A picture deeper than 8 bits together with the way the oracle reads it: either from the file
    // itself or from a PAM decoded for it first.
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
    QStringList oracle; // full_depth.py's arguments; "FILE" stands for the picture
    // Left empty where the oracle opens the file itself; its standard input is then empty too.
    QString pamDecoder; // for the "pam" reader: what decodes the file into a 16-bit PAM
    // The highest sample value plus one: 65536 for 16 bits, 4096 for a maxval of 4095. It also
    // fixes the number of rows in the CSV.
    int levels;
    bool grey;
};

void PrintTo(const FullDepthCase& c, std::ostream* out)
{
    *out << c.name;
}

// The function returns a value, so GoogleTest's ASSERT macros cannot be used in it. If the oracle
// fails without output, the object comes back empty and the caller stops at its check of "levels",
// where 0 is not the number expected.
QJsonObject FullDepthOracle(const FullDepthCase& c, const QString& path)
{
    QStringList arguments = c.oracle;
    arguments.replaceInStrings(QRegularExpression("^FILE$"), path);
    QByteArray input;
    if (!c.pamDecoder.isEmpty())
        input = RunProgram(c.pamDecoder, {path, "-depth", "16", "pam:-"});
    // The script comes first and its arguments after it; with "-" among them it reads the PAM
    // handed over as standard input.
    const ProgramResult run = RunToEnd(PYTHON_PROGRAM, QStringList{FULL_DEPTH_ORACLE} + arguments, {}, input);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

class FullDepthAgainstNumpy : public ::testing::TestWithParam<FullDepthCase> {};

TEST_P(FullDepthAgainstNumpy, FiguresAndCountsAtTheOwnDepthAgree)
{
    const FullDepthCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    // Both commands run on one loaded picture, so the figures in the line and the counts in the
    // CSV describe the same decoding.
    const ProgramResult run =
        RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats", "counts-full", "full.csv"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectKeysInTheirOrder(run.out);
    const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
    const QJsonObject expected = FullDepthOracle(c, dir.filePath(name));
    // The case's own claims are checked against the oracle first, because the size of the CSV, its
    // header and the loop over its rows all rest on them.
    ASSERT_EQ(expected["levels"].toInt(), c.levels);
    ASSERT_EQ(expected["grey"].toBool(), c.grey);
    ASSERT_TRUE(stats.contains("full_depth"));
    const QJsonObject full = stats["full_depth"].toObject();
    for (const char* channel : {"red", "green", "blue"}) {
        const QJsonObject a = full[channel].toObject();
        const QJsonObject e = expected[channel].toObject();
        // The seven whole numbers below, mean, sd and percentiles make ten. An eleventh key, such
        // as the counts the oracle also gives, would fail here although no comparison looks for
        // it.
        EXPECT_EQ(a.keys().size(), 10) << channel << ": no counts, at_top in at255's place";
        // The two defaults differ on purpose of the comparison: a key missing on both sides gives
        // -1 against -2 and fails instead of passing as equal.
        for (const char* key : {"pixels", "min", "max", "median", "mode", "at0", "at_top"})
            EXPECT_EQ(a[key].toInteger(-1), e[key].toInteger(-2)) << channel << " " << key;
        // The tolerance is relative, with a floor for small values: a mean of 30000 may differ by
        // 0.00003, one below 1 by 0.000000001.
        for (const char* key : {"mean", "sd"})
            EXPECT_NEAR(a[key].toDouble(-1), e[key].toDouble(), 1e-9 * std::max(1.0, e[key].toDouble()))
                << channel << " " << key;
        EXPECT_EQ(a["percentiles"].toObject(), e["percentiles"].toObject()) << channel;
    }
    // Looks at the raw text, since the parsed object no longer knows the order: "at_top" has to
    // follow "at0" directly, with nothing between them.
    EXPECT_TRUE(run.out.contains(R"("at0":)" + QByteArray::number(full["red"]["at0"].toInteger()) + R"(,"at_top":)"));

    // The CSV: a row a level, of every channel the picture has.
    QFile csv(dir.filePath("full.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // The header, one row a level and the empty piece after the last newline: 4098 pieces for 4096
    // levels. This has to hold before the loop below indexes the rows without checking.
    ASSERT_EQ(lines.size(), c.levels + 2);
    EXPECT_EQ(lines[0], c.grey ? "level,grey" : "level,red,green,blue");
    EXPECT_EQ(lines.last(), "");
    // For a grey picture the three channels are the same, so the oracle's red counts stand for the
    // single grey column.
    const QStringList channels = c.grey ? QStringList{"red"} : QStringList{"red", "green", "blue"};
    std::vector<QJsonArray> counts;
    for (const QString& channel : channels)
        counts.push_back(expected[channel]["counts"].toArray());
    // Stops after five wrong rows; a shift by one level could otherwise report up to 65536 of
    // them.
    int wrong = 0;
    for (int level = 0; level < c.levels && wrong < 5; ++level) {
        QStringList row{QString::number(level)};
        for (const QJsonArray& channel : counts)
            row << QString::number(channel[level].toInteger());
        // Row 0 is the header, so level 0 is in row 1. The whole row is compared as text, which
        // also catches spaces or another way of writing numbers.
        if (QString::fromLatin1(lines[level + 1]) != row.join(',')) {
            ADD_FAILURE() << "level " << level << ": " << lines[level + 1].toStdString() << " not "
                          << row.join(',').toStdString();
            ++wrong;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FullDepthAgainstNumpy,
    ::testing::Values(FullDepthCase{"png_16_bits_grey",
                                    [](const QTemporaryDir& d) {
                                        return Magick(d, "grey.png",
                                                      QStringList{"-size", "160x90", "-seed", "3",
                                                                  "plasma:", "-colorspace", "gray", "-depth", "16"} +
                                                          kPlainPng);
                                    },
                                    {"pillow", "FILE"},
                                    {},
                                    65536,
                                    true},
                      FullDepthCase{"png_16_bits_colour_partly_transparent",
                                    [](const QTemporaryDir& d) {
                                        // Here the oracle does not open the PNG: ImageMagick
                                        // decodes it to a 16-bit PAM, which the oracle reads from
                                        // its input. The colours are compared with partly
                                        // transparent pixels present.
                                        return Magick(d, "deep.png",
                                                      {"-size", "150x100", "-seed", "7", "plasma:", "(", "-size",
                                                       "150x100", "gradient:", "-level", "5%,100%", ")", "-alpha",
                                                       "off", "-compose", "copy_opacity", "-composite", "-depth",
                                                       "16"});
                                    },
                                    {"pam", "-"},
                                    CONVERT_PROGRAM,
                                    65536,
                                    false},
                      FullDepthCase{"tiff_16_bits_colour",
                                    [](const QTemporaryDir& d) {
                                        return Magick(d, "deep.tif",
                                                      {"-size", "140x80", "-seed", "5", "plasma:", "-depth", "16",
                                                       "-compress", "zip"});
                                    },
                                    {"tifffile", "FILE"},
                                    {},
                                    65536,
                                    false},
                      FullDepthCase{"tiff_16_bits_grey",
                                    [](const QTemporaryDir& d) {
                                        // The same seed and size as the colour TIFF above, turned
                                        // to grey before it is written, so that the CSV must have
                                        // one column instead of three.
                                        return Magick(d, "grey.tif",
                                                      {"-size", "140x80", "-seed", "5", "plasma:", "-colorspace",
                                                       "gray", "-depth", "16"});
                                    },
                                    {"tifffile", "FILE"},
                                    {},
                                    65536,
                                    true},
                      FullDepthCase{"pgm_maxval_4095",
                                    [](const QTemporaryDir& d) { return Pgm4095(d, "deep.pgm", 130, 70); },
                                    {"pnm", "FILE"},
                                    {},
                                    4096,
                                    true}),
    [](const ::testing::TestParamInfo<FullDepthCase>& info) { return std::string(info.param.name); });

// An 8-bit picture has no "full_depth", and counts-full refuses it, pointing
// to counts, writing nothing.
TEST(FullDepth, AnEightBitPictureHasNoneAndCountsFullRefusesIt)
{
    QTemporaryDir dir;
    WritePng(dir, "eight.png", SyntheticPhoto(40, 30));
    MakeJpeg(dir, "eight.jpg", SyntheticPhoto(40, 30), {});
    for (const char* name : {"eight.png", "eight.jpg"}) {
        SCOPED_TRACE(name);
        const ProgramResult stats = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
        ASSERT_EQ(stats.exitCode, 0) << stats.err.toStdString();
        EXPECT_FALSE(QJsonDocument::fromJson(stats.out).object().contains("full_depth"));
        // A separate run from the one for the line, so that the refusal and its exit code cannot
        // hide the absence of "full_depth" checked above.
        const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "counts-full", "full.csv"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        // The whole error text is compared, its final newline included, so any further message on
        // the error stream fails as well. It names the output first and then the picture as it was
        // loaded.
        EXPECT_EQ(run.err,
                  QStringLiteral("prism-batch: full.csv: Cannot write the full-depth counts: the picture \"%1\" "
                                 "has 8 bits a sample or fewer, and \"counts\" writes all its levels.\n")
                      .arg(name));
        // The refusal has to come before the output is created: not even an empty file may be left
        // behind.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("full.csv")));
    }
}

} // namespace

namespace {

// ---- Figures after conversion to sRGB

struct SrgbCase {
    // A picture with an embedded profile other than sRGB, and the description by which both
    // prism-batch and Pillow must know that profile.
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
    const char* profile; // the description the line gives
};

void PrintTo(const SrgbCase& c, std::ostream* out)
{
    *out << c.name;
}

// A PNG carrying Qt's ICC profile of the colour space (an iCCP chunk).
QString PngWithProfile(const QTemporaryDir& dir, const QString& name, QColorSpace space, const QString& description)
{
    space.setDescription(description);
    QImage image = SyntheticPhoto(90, 60).convertToFormat(QImage::Format_RGB32);
    // This only labels the pixels with the space and converts nothing. The same numbers now stand
    // for other colours, which is why converting them to sRGB must move the means.
    image.setColorSpace(space);
    return QFileInfo(WritePng(dir, name, image)).fileName();
}

class SrgbAgainstImageCms : public ::testing::TestWithParam<SrgbCase> {};

// Pillow's ImageCms (lcms2, relative colorimetric) converts the same file: the
// means agree within 0.75 of a level (the two decoders' inverse DCTs and
// the two colour engines' rounding differ a little).
TEST_P(SrgbAgainstImageCms, MeansAgreeWithin075)
{
    const SrgbCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectKeysInTheirOrder(run.out);
    const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
    // Checked before the means: with another profile, or none, a comparison of converted figures
    // would say nothing.
    EXPECT_EQ(stats["kind"]["profile"].toString(), c.profile);
    ASSERT_TRUE(stats.contains("srgb"));
    const ProgramResult oracle = RunToEnd(PYTHON_PROGRAM, {SRGB_MEANS_ORACLE, dir.filePath(name)});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err.toStdString();
    const QJsonObject expected = QJsonDocument::fromJson(oracle.out).object();
    EXPECT_EQ(expected["profile"].toString(), c.profile) << "Pillow reads the same profile";
    double moved = 0;
    for (const char* channel : {"red", "green", "blue"}) {
        EXPECT_NEAR(stats["srgb"][channel]["mean"].toDouble(), expected[channel].toDouble(), 0.75) << channel;
        // The conversion may change values but must not drop or add pixels.
        EXPECT_EQ(stats["srgb"][channel]["pixels"].toInteger(), stats["picture"][channel]["pixels"].toInteger());
        moved += std::abs(stats["srgb"][channel]["mean"].toDouble() - stats["picture"][channel]["mean"].toDouble());
    }
    // The three shifts are added up: 0.9, 0.2 and 0.6 make 1.7 and pass. Figures copied without
    // converting would give 0, and where the profile moves the means little they could still lie
    // within the tolerance above.
    EXPECT_GT(moved, 1.5) << "the conversion changes the figures";
}

INSTANTIATE_TEST_SUITE_P(Files, SrgbAgainstImageCms,
                         ::testing::Values(SrgbCase{"jpeg_adobe_rgb",
                                                    [](const QTemporaryDir& d) {
                                                        return JpegWithProfile(d, "adobe.jpg",
                                                                               QColorSpace(QColorSpace::AdobeRgb),
                                                                               "Adobe RGB (1998)");
                                                    },
                                                    "Adobe RGB (1998)"},
                                           SrgbCase{"jpeg_display_p3",
                                                    [](const QTemporaryDir& d) {
                                                        // Display P3 has the same transfer curve as sRGB, so
                                                        // here the difference in primaries alone has to move
                                                        // the means.
                                                        return JpegWithProfile(d, "p3.jpg",
                                                                               QColorSpace(QColorSpace::DisplayP3),
                                                                               "Display P3");
                                                    },
                                                    "Display P3"},
                                           SrgbCase{"png_pro_photo",
                                                    [](const QTemporaryDir& d) {
                                                        return PngWithProfile(d, "prophoto.png",
                                                                              QColorSpace(QColorSpace::ProPhotoRgb),
                                                                              "ProPhoto RGB");
                                                    },
                                                    "ProPhoto RGB"}),
                         [](const ::testing::TestParamInfo<SrgbCase>& info) { return std::string(info.param.name); });

// No profile, or sRGB's own, gives no "srgb"; nor does CMYK (its stored
// figures stand as they are).
TEST(SrgbFigures, AreLeftOutWithoutAProfileOtherThanSrgb)
{
    QTemporaryDir dir;
    WritePng(dir, "plain.png", SyntheticPhoto(40, 30));
    // The file does carry a profile, so what decides is whether its space differs from sRGB and
    // not whether a profile is there.
    PngWithProfile(dir, "srgb.png", QColorSpace(QColorSpace::SRgb), "sRGB");
    MakeJpeg(dir, "plain.jpg", SyntheticPhoto(40, 30), {});
    // The output is given by its full path, as this calls the program directly without the helper
    // that adds the folder.
    RunProgram(CONVERT_PROGRAM,
               {"-size", "30x20", "gradient:red-blue", "-colorspace", "CMYK", dir.filePath("cmyk.jpg")});
    for (const char* name : {"plain.png", "srgb.png", "plain.jpg", "cmyk.jpg"}) {
        const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_FALSE(QJsonDocument::fromJson(run.out).object().contains("srgb")) << name;
    }
}

} // namespace
