// SPDX-License-Identifier: MIT
// Cut files of every format Prism reads, made at test time from whole ones
// that ImageMagick and Qt write: a whole file loads as complete, a cut one is
// refused or loads as not complete, never as complete. Where Qt's reader takes
// a cut file without complaint (BMP, run-length encoded BMP, GIF, XBM, ICO), the
// load must succeed and say so. (JPEG files are decoded when first drawn:
// tests/statistics_test.cpp covers their cuts.)
#include "fixtures.h"

#include "platform/graphics/exceptions.h"
#include "platform/graphics/picture.h"

#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// What loading the bytes under the name gives: whether the picture is complete,
// or nothing when the load was refused.
std::optional<bool> CompleteAfterLoad(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes,
                                      std::string& message)
{
    TPicture picture;
    try {
        picture.LoadFromFile(WriteFile(dir, name, bytes));
    } catch (const Exception& e) {
        message = e.Message.toStdString();
        return std::nullopt;
    }
    const PictureLevels* levels = picture.Graphic->Levels();
    if (!levels) {
        ADD_FAILURE() << name.toStdString() << " has no levels";
        return std::nullopt;
    }
    return levels->completeness.Complete();
}

// The picture as ImageMagick writes it with the options, as `format`.
QByteArray Converted(const QString& png, const QStringList& options, const QString& format)
{
    return RunProgram(CONVERT_PROGRAM, QStringList{png} + options + QStringList{format + ":-"});
}

// A 4 x 2 bitmap of 16 colours, run-length encoded: a run, an end of row, a
// literal run, an end of row and the end of the bitmap. (ImageMagick writes no
// RLE4.)
QByteArray RunLength4Bitmap()
{
    const QByteArray data = QByteArray::fromHex("04120000"
                                                "0004345600000001");
    QByteArray file = QByteArray::fromHex("424d") + QByteArray(12, 0);
    QByteArray info(40, 0);
    qToLittleEndian<quint32>(40, info.data());
    qToLittleEndian<qint32>(4, info.data() + 4);
    qToLittleEndian<qint32>(2, info.data() + 8);
    qToLittleEndian<quint16>(1, info.data() + 12);
    qToLittleEndian<quint16>(4, info.data() + 14);
    qToLittleEndian<quint32>(2, info.data() + 16); // RLE4
    qToLittleEndian<quint32>(quint32(data.size()), info.data() + 20);
    qToLittleEndian<quint32>(16, info.data() + 32);
    QByteArray palette;
    for (int i = 0; i < 16; ++i)
        palette += QByteArray(1, char(i * 16)) + QByteArray(3, 0); // blue, green, red, unused
    file += info + palette;
    qToLittleEndian<quint32>(quint32(file.size()), file.data() + 10);
    file += data;
    qToLittleEndian<quint32>(quint32(file.size()), file.data() + 2);
    return file;
}

struct Cut {
    const char* name;
    std::function<QByteArray(const QByteArray& whole)> cut;
    bool readerTakesIt; // Qt's reader loads it without complaint: the load must succeed
};

QByteArray Half(const QByteArray& whole)
{
    return whole.left(whole.size() / 2);
}
QByteArray Third(const QByteArray& whole)
{
    return whole.left(whole.size() / 3);
}
QByteArray NoLastByte(const QByteArray& whole)
{
    return whole.left(whole.size() - 1);
}
// A bitmap up to the start of its pixel data, headers and palette, and `more`
// bytes: Qt's reader refuses a file of no pixel data, and takes one of two bytes.
QByteArray AfterPalette(const QByteArray& whole, int more)
{
    return whole.left(qFromLittleEndian<quint32>(whole.constData() + 10) + more);
}

struct Format {
    const char* name;
    const char* extension;
    std::function<QByteArray(const QString& png)> make;
    std::vector<Cut> cuts;
};

TEST(CutFiles, OnlyAWholeFileIsComplete)
{
    QTemporaryDir dir;
    const QString png = WritePng(dir, "source.png", SyntheticPhoto(64, 48));
    const QImage photo = SyntheticPhoto(64, 48);
    const Cut half{"half", Half, false};
    const Cut third{"third", Third, false};
    const std::vector<Format> formats = {
        {"bmp",
         "bmp",
         [&](const QString&) { return Encoded(photo, "BMP"); },
         {{"half", Half, true},
          {"after_palette", [](const QByteArray& f) { return AfterPalette(f, 0); }, false},
          {"two_bytes_after_palette", [](const QByteArray& f) { return AfterPalette(f, 2); }, true}}},
        {"bmp_rle8",
         "bmp",
         [](const QString& p) {
             return Converted(p, {"-colors", "200", "-compress", "RLE"}, "BMP3");
         },
         {{"half", Half, true},
          {"third", Third, true},
          {"after_palette", [](const QByteArray& f) { return AfterPalette(f, 0); }, false},
          {"two_bytes_after_palette", [](const QByteArray& f) { return AfterPalette(f, 2); }, true},
          {"without_the_end_of_its_last_row", [](const QByteArray& f) { return f.left(f.size() - 4); }, true}}},
        {"bmp_rle4",
         "bmp",
         [](const QString&) { return RunLength4Bitmap(); },
         {{"inside_the_literal_run", [](const QByteArray& f) { return f.left(f.size() - 6); }, true},
          {"without_the_end_of_its_last_row", [](const QByteArray& f) { return f.left(f.size() - 4); }, true}}},
        {"gif",
         "gif",
         [](const QString& p) { return Converted(p, {}, "GIF"); },
         {{"half", Half, true}, {"third", Third, true}, {"no_trailer", NoLastByte, true}}},
        {"gif_two_frames",
         "gif",
         [](const QString& p) {
             return Converted(p, {p, "-delay", "10"}, "GIF");
         },
         {{"inside_the_second_frame", [](const QByteArray& f) { return f.left(f.size() * 3 / 4); }, true}}},
        {"xbm",
         "xbm",
         [](const QString& p) { return Converted(p, {}, "XBM"); },
         {{"half", Half, true}, {"third", Third, true}}},
        {"ico",
         "ico",
         [](const QString& p) {
             return Converted(p, {"-define", "icon:auto-resize=48,32,16"}, "ICO");
         },
         {half, third, {"no_last_byte", NoLastByte, false}}},
        {"cur",
         "cur",
         [](const QString& p) {
             return Converted(p, {"-resize", "32x32"}, "CUR");
         },
         {half, third}},
        {"png", "png", [&](const QString&) { return Encoded(photo, "PNG"); }, {half, third}},
        {"tiff",
         "tiff",
         [](const QString& p) {
             return Converted(p, {"-compress", "none"}, "TIFF");
         },
         {half, third}},
        {"webp", "webp", [](const QString& p) { return Converted(p, {}, "WEBP"); }, {half, third}},
        {"xpm",
         "xpm",
         [](const QString& p) {
             return Converted(p, {"-colors", "64"}, "XPM");
         },
         {half, third}},
        {"pbm", "pbm", [](const QString& p) { return Converted(p, {}, "PBM"); }, {half, third}},
        {"pgm", "pgm", [](const QString& p) { return Converted(p, {}, "PGM"); }, {half, third}},
        {"ppm", "ppm", [](const QString& p) { return Converted(p, {}, "PPM"); }, {half, third}},
        {"ppm_16_bits",
         "ppm",
         [](const QString& p) {
             return Converted(p, {"-depth", "16"}, "PPM");
         },
         {half, third}},
        {"tga", "tga", [](const QString& p) { return Converted(p, {}, "TGA"); }, {half, third}},
        {"tga_rle",
         "tga",
         [](const QString& p) {
             return Converted(p, {"-compress", "RLE"}, "TGA");
         },
         {half, third}},
        {"wbmp", "wbmp", [](const QString& p) { return Converted(p, {}, "WBMP"); }, {half, third}},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const QByteArray whole = format.make(png);
        ASSERT_FALSE(whole.isEmpty());
        const QString extension = QLatin1String(format.extension);
        std::string message;
        EXPECT_EQ(CompleteAfterLoad(dir, QStringLiteral("whole.") + extension, whole, message), std::optional(true))
            << message;
        for (const Cut& cut : format.cuts) {
            SCOPED_TRACE(cut.name);
            message.clear();
            const std::optional<bool> complete =
                CompleteAfterLoad(dir, QStringLiteral("cut.") + extension, cut.cut(whole), message);
            if (cut.readerTakesIt)
                EXPECT_EQ(complete, std::optional(false)) << message;
            else
                EXPECT_NE(complete, std::optional(true));
        }
    }
}

// The size an XBM declares is not what it holds: 16384 x 16384 pixels, of which
// one byte is given.
TEST(CutFiles, AnXbmOfOneByteIsNotComplete)
{
    QTemporaryDir dir;
    const QByteArray xbm = "#define big_width 16384\n#define big_height 16384\nstatic char big_bits[] = {\n0x00,\n};\n";
    std::string message;
    EXPECT_EQ(CompleteAfterLoad(dir, "big.xbm", xbm, message), std::optional(false)) << message;
    const QByteArray x10 = "#define small_width 20\n#define small_height 2\nstatic short small_bits[] = {\n"
                           "0x0000, 0x0000, 0x0000, 0x0000};\n";
    EXPECT_EQ(CompleteAfterLoad(dir, "x10.xbm", x10, message), std::optional(true)) << message;
    EXPECT_EQ(CompleteAfterLoad(dir, "x10-cut.xbm", x10.left(x10.size() - 9) + "};\n", message), std::optional(false))
        << message;
}

} // namespace
