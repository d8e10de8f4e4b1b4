// SPDX-License-Identifier: MIT
// What prism-batch's line tells beyond the 8-bit figures: how the file stores
// the picture ("kind"), against what the generators were told to write.
#include "fixtures.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A grey map of maxval 4095 (12 bits), samples big-endian in two bytes.
QString Pgm4095(const QTemporaryDir& dir, const QString& name, int width, int height)
{
    QByteArray file = QStringLiteral("P5\n%1 %2\n4095\n").arg(width).arg(height).toLatin1();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = (x * 4095 / std::max(1, width - 1) + y * 37) % 4096;
            file.append(char(v >> 8)).append(char(v & 0xFF));
        }
    WriteFile(dir, name, file);
    return name;
}

// A JPEG carrying Qt's own ICC profile of a colour space, described as given.
QString JpegWithProfile(const QTemporaryDir& dir, const QString& name, QColorSpace space, const QString& description)
{
    space.setDescription(description);
    const QByteArray icc = space.iccProfile();
    EXPECT_FALSE(icc.isEmpty());
    const QString plain = MakeJpeg(dir, "plain-" + name, SyntheticPhoto(64, 48), {"-sample", "2x2"});
    WriteFile(dir, name, WithJpegSegment(ReadAll(plain), 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc));
    return name;
}

struct KindCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make; // the file's name in the folder
    const char* kind;                                  // the "kind" object as the line has it
};

void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

// ImageMagick's PNG without the chunks it adds of itself (gamma, chromaticities).
const QStringList kPlainPng = {"-define", "png:exclude-chunk=gAMA,cHRM,sRGB,bKGD,date,tIME"};

QString Magick(const QTemporaryDir& dir, const QString& name, const QStringList& arguments)
{
    RunProgram(CONVERT_PROGRAM, arguments + QStringList{dir.filePath(name)});
    return name;
}

class LineKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(LineKind, TellsHowTheFileStoresThePicture)
{
    const KindCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = c.make(dir);
    const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectKeysInTheirOrder(run.out);
    const qsizetype at = run.out.indexOf(",\"kind\":{");
    ASSERT_GE(at, 0);
    const QByteArray kind = run.out.mid(at + 8, run.out.indexOf('}', at) - at - 7);
    EXPECT_EQ(kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineKind,
    ::testing::Values(
        KindCase{"png_8_bits",
                 [](const QTemporaryDir& d) { return QFileInfo(WritePng(d, "p.png", SyntheticPhoto(30, 20))).fileName(); },
                 R"({"colour_space":"rgb","subsampling":null,"progressive":false,"depth":8,"alpha":false,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"png_16_bits_with_alpha",
                 [](const QTemporaryDir& d) {
                     return Magick(d, "deep.png", QStringList{"-size", "30x20", "gradient:red-blue", "-alpha", "set",
                                                               "-channel", "A", "-evaluate", "set", "50%", "+channel",
                                                               "-depth", "16"} + kPlainPng);
                 },
                 R"({"colour_space":"rgb","subsampling":null,"progressive":false,"depth":16,"alpha":true,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"tiff_16_bits_grey",
                 [](const QTemporaryDir& d) {
                     return Magick(d, "deep.tif", {"-size", "30x20", "gradient:", "-colorspace", "gray", "-depth", "16"});
                 },
                 R"({"colour_space":"grey","subsampling":null,"progressive":false,"depth":16,"alpha":false,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"pgm_12_bits", [](const QTemporaryDir& d) { return Pgm4095(d, "deep.pgm", 30, 20); },
                 R"({"colour_space":"grey","subsampling":null,"progressive":false,"depth":12,"alpha":false,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"gif_of_two_frames",
                 [](const QTemporaryDir& d) { return Magick(d, "two.gif", {"-size", "10x10", "xc:red", "xc:blue"}); },
                 R"({"colour_space":"rgb","subsampling":null,"progressive":false,"depth":8,"alpha":false,"frames":2,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"jpeg_progressive_420",
                 [](const QTemporaryDir& d) {
                     return QFileInfo(MakeJpeg(d, "p.jpg", SyntheticPhoto(30, 20), {"-sample", "2x2", "-progressive"}))
                         .fileName();
                 },
                 R"({"colour_space":"ycbcr","subsampling":"4:2:0","progressive":true,"depth":8,"alpha":false,)"
                 R"("frames":1,"profile":null,"orientation":1})"},
        KindCase{"jpeg_grey",
                 [](const QTemporaryDir& d) {
                     return QFileInfo(MakeJpeg(d, "g.jpg", SyntheticPhoto(30, 20, true), {"-grayscale"})).fileName();
                 },
                 R"({"colour_space":"grey","subsampling":null,"progressive":false,"depth":8,"alpha":false,"frames":1,)"
                 R"("profile":null,"orientation":1})"},
        KindCase{"jpeg_unusual_sampling",
                 [](const QTemporaryDir& d) {
                     return QFileInfo(MakeJpeg(d, "u.jpg", SyntheticPhoto(30, 20), {"-sample", "2x2,2x1,1x1"})).fileName();
                 },
                 R"({"colour_space":"ycbcr","subsampling":"2x2 2x1 1x1","progressive":false,"depth":8,"alpha":false,)"
                 R"("frames":1,"profile":null,"orientation":1})"},
        KindCase{"jpeg_orientation_6",
                 [](const QTemporaryDir& d) {
                     const QString plain = MakeJpeg(d, "plain.jpg", SyntheticPhoto(30, 20), {"-sample", "2x2"});
                     WriteFile(d, "o.jpg", WithJpegSegment(ReadAll(plain), 0xE1, ExifWithOrientation(6, false)));
                     return QStringLiteral("o.jpg");
                 },
                 R"({"colour_space":"ycbcr","subsampling":"4:2:0","progressive":false,"depth":8,"alpha":false,)"
                 R"("frames":1,"profile":null,"orientation":6})"},
        KindCase{"jpeg_adobe_rgb",
                 [](const QTemporaryDir& d) {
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
