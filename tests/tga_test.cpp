// SPDX-License-Identifier: MIT
// Prism's TGA reader against ImageMagick's, over the files ImageMagick writes
// (no footer: what most TGA files are) and files made here byte by byte for what
// it does not write: 15 and 16 bits a pixel, every order of rows and columns,
// runs across rows, colour maps that start past 0, a file cut short.
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/tga_image.h"
#include "tests/fixtures.h"

#include <QFile>
#include <QPainter>

namespace {

// The picture as ImageMagick reads the file: 8-bit RGBA, unassociated alpha. It
// keeps the rows in the order they are stored, noting the order the header gives
// as the picture's orientation: -auto-orient applies it, as every viewer does.
QImage ImageMagickDecode(const QString& path, QSize size)
{
    const QByteArray rgba =
        RunProgram(QStringLiteral(CONVERT_PROGRAM), {path, "-auto-orient", "-depth", "8", "RGBA:-"});
    if (rgba.size() != qsizetype(size.width()) * size.height() * 4)
        return {};
    return QImage(reinterpret_cast<const uchar*>(rgba.constData()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_ARGB32);
}

std::unique_ptr<TGraphic> LoadTga(const QString& path)
{
    const PictureFormat* format = PictureFormats::Instance().Find(QStringLiteral("tga"));
    EXPECT_NE(format, nullptr);
    std::unique_ptr<TGraphic> graphic = format->create();
    graphic->LoadFromFile(path);
    return graphic;
}

// Compares every pixel, alpha too, by their unassociated values, each sample
// within `tolerance` levels.
void ExpectSamePixels(const QImage& actual, const QImage& expected, int tolerance = 0)
{
    ASSERT_FALSE(expected.isNull()) << "ImageMagick gave no picture";
    ASSERT_EQ(actual.size(), expected.size());
    const QImage ours = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (tolerance == 0) {
                ASSERT_EQ(a, b) << "at " << x << ", " << y;
                continue;
            }
            for (int shift : {0, 8, 16, 24})
                ASSERT_LE(std::abs(int(a >> shift & 255) - int(b >> shift & 255)), tolerance)
                    << "at " << x << ", " << y;
        }
}

QImage WithAlpha(const QImage& photo)
{
    QImage image = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 255 / (image.width() - 1) + y * 7) % 256));
        }
    return image;
}

// An 18-byte header.
QByteArray Header(int type, int width, int height, int bits, int descriptor, int mapType = 0, int mapFirst = 0,
                  int mapLength = 0, int mapBits = 0, int idLength = 0)
{
    QByteArray h(18, '\0');
    h[0] = char(idLength);
    h[1] = char(mapType);
    h[2] = char(type);
    h[3] = char(mapFirst & 255);
    h[4] = char(mapFirst >> 8);
    h[5] = char(mapLength & 255);
    h[6] = char(mapLength >> 8);
    h[7] = char(mapBits);
    h[12] = char(width & 255);
    h[13] = char(width >> 8);
    h[14] = char(height & 255);
    h[15] = char(height >> 8);
    h[16] = char(bits);
    h[17] = char(descriptor);
    return h;
}

QByteArray Little16(int value)
{
    return QByteArray(1, char(value & 255)) + char(value >> 8);
}

} // namespace

struct ImageMagickTga {
    const char* name;
    QStringList options;
    bool alpha;
};

class TgaFromImageMagick : public ::testing::TestWithParam<ImageMagickTga> {};

TEST_P(TgaFromImageMagick, ReadsAsImageMagickReadsIt)
{
    const ImageMagickTga& c = GetParam();
    QTemporaryDir dir;
    const QImage photo = SyntheticPhoto(37, 23);
    const QString source = WritePng(dir, QStringLiteral("source.png"), c.alpha ? WithAlpha(photo) : photo);
    const QString tga = dir.filePath(QStringLiteral("%1.tga").arg(QLatin1String(c.name)));
    RunProgram(QStringLiteral(CONVERT_PROGRAM), QStringList{source} + c.options + QStringList{tga});
    QFile written(tga);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_FALSE(written.readAll().endsWith(QByteArrayLiteral("TRUEVISION-XFILE.\0"))) << "a file with no footer";

    const std::unique_ptr<TGraphic> graphic = LoadTga(tga);
    ExpectSamePixels(graphic->DecodedImage(), ImageMagickDecode(tga, photo.size()));
    ASSERT_NE(graphic->Levels(), nullptr);
    EXPECT_TRUE(graphic->Levels()->completeness.Complete());
    EXPECT_EQ(graphic->Kind().format, QStringLiteral("tga"));
}

INSTANTIATE_TEST_SUITE_P(
    Types, TgaFromImageMagick,
    ::testing::Values(
        ImageMagickTga{"true_colour", {"-compress", "None"}, false},
        ImageMagickTga{"true_colour_rle", {"-compress", "RLE"}, false},
        ImageMagickTga{"true_colour_top_down", {"-orient", "TopLeft", "-compress", "None"}, false},
        ImageMagickTga{"alpha", {"-compress", "None"}, true}, ImageMagickTga{"alpha_rle", {"-compress", "RLE"}, true},
        ImageMagickTga{"grey", {"-colorspace", "Gray", "-compress", "None"}, false},
        ImageMagickTga{"grey_rle", {"-colorspace", "Gray", "-compress", "RLE"}, false},
        ImageMagickTga{"colour_mapped", {"-colors", "50", "-type", "Palette", "-compress", "None"}, false},
        ImageMagickTga{"colour_mapped_rle", {"-colors", "50", "-type", "Palette", "-compress", "RLE"}, false}),
    [](const ::testing::TestParamInfo<ImageMagickTga>& info) { return std::string(info.param.name); });

struct MadeTga {
    const char* name;
    QByteArray bytes;
    // ImageMagick takes a 5-bit sample v to floor(v x 255 / 31); Prism to the
    // nearest level, a level higher where the fraction is a half or more.
    int tolerance = 0;
};

class TgaMadeHere : public ::testing::TestWithParam<MadeTga> {};

TEST_P(TgaMadeHere, ReadsAsImageMagickReadsIt)
{
    QTemporaryDir dir;
    const QString tga = WriteFile(dir, QStringLiteral("%1.tga").arg(QLatin1String(GetParam().name)), GetParam().bytes);
    const std::unique_ptr<TGraphic> graphic = LoadTga(tga);
    ExpectSamePixels(graphic->DecodedImage(), ImageMagickDecode(tga, graphic->DecodedImage().size()),
                     GetParam().tolerance);
    EXPECT_TRUE(graphic->Levels()->completeness.Complete());
}

// Pixels of 3 x 2 pictures in the order the file stores them.
const QByteArray kSixteenBitPixels =
    Little16(0x7C00) + Little16(0x83E0) + Little16(0x001F) + Little16(0xFFFF) + Little16(0x4210) + Little16(0x0421);
const QByteArray kTrueColourPixels = QByteArray::fromHex("0000ff 00ff00 ff0000 102030 405060 708090");

INSTANTIATE_TEST_SUITE_P(
    Layouts, TgaMadeHere,
    ::testing::Values(
        MadeTga{"fifteen_bits", Header(2, 3, 2, 15, 0) + kSixteenBitPixels, 1},
        MadeTga{"sixteen_bits_with_an_alpha_bit", Header(2, 3, 2, 16, 1) + kSixteenBitPixels, 1},
        MadeTga{"right_to_left_bottom_up", Header(2, 3, 2, 24, 0x10) + kTrueColourPixels},
        MadeTga{"right_to_left_top_down", Header(2, 3, 2, 24, 0x30) + kTrueColourPixels},
        MadeTga{"an_id_field_first", Header(2, 3, 2, 24, 0x20, 0, 0, 0, 0, 5) + "hello" + kTrueColourPixels},
        // A run of four pixels over the end of the first row, then raw ones.
        MadeTga{"runs_across_rows", Header(10, 3, 2, 24, 0x20) + QByteArray::fromHex("83 102030 01 405060 708090")},
        // Entries 5 and 6 of a map of 16-bit entries; a true-colour file may carry a map too.
        MadeTga{"a_colour_map_from_entry_5", Header(1, 3, 2, 8, 0x20, 1, 5, 2, 16) + Little16(0x7C00) +
                                                 Little16(0x03E0) + QByteArray::fromHex("05 06 05 06 06 05")}),
    [](const ::testing::TestParamInfo<MadeTga>& info) { return std::string(info.param.name); });

// 5-bit samples at 8 bits: the nearest level.
TEST(TgaSixteenBits, FiveBitSamplesGoToTheNearestLevel)
{
    QTemporaryDir dir;
    // Red 0, 1, 3, 16, 30, 31; green and blue 0.
    QByteArray pixels;
    for (const int red : {0, 1, 3, 16, 30, 31})
        pixels += Little16(red << 10);
    const QImage image =
        LoadTga(WriteFile(dir, QStringLiteral("levels.tga"), Header(2, 6, 1, 15, 0) + pixels))->DecodedImage();
    const int expected[] = {0, 8, 25, 132, 247, 255}; // v x 255 / 31: 0, 8.2, 24.7, 131.6, 246.8, 255
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(qRed(image.pixel(x, 0)), expected[x]) << x;
}

// A colour map before true-colour pixels is skipped: ImageMagick misreads such
// files, so the same pixels without the map are the reference.
TEST(TgaColourMapBeforeTrueColour, IsSkipped)
{
    QTemporaryDir dir;
    const QImage withMap = LoadTga(WriteFile(dir, QStringLiteral("map.tga"),
                                             Header(2, 3, 2, 24, 0x20, 1, 0, 2, 24) +
                                                 QByteArray::fromHex("ffffff 000000") + kTrueColourPixels))
                               ->DecodedImage();
    const QImage without =
        LoadTga(WriteFile(dir, QStringLiteral("plain.tga"), Header(2, 3, 2, 24, 0x20) + kTrueColourPixels))
            ->DecodedImage();
    EXPECT_EQ(withMap, without);
    EXPECT_EQ(without.pixel(0, 0), qRgb(255, 0, 0));
}

// A file cut short shows as far as its data go, the rest black, and says so.
TEST(TgaCutShort, ShowsItsRowsAndIsCountedAsEndedEarly)
{
    QTemporaryDir dir;
    const QImage photo = SyntheticPhoto(40, 30);
    const QString whole = dir.filePath(QStringLiteral("whole.tga"));
    RunProgram(QStringLiteral(CONVERT_PROGRAM),
               {WritePng(dir, QStringLiteral("source.png"), photo), "-compress", "None", whole});
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const int rowBytes = 40 * 3;
    const QString cut = WriteFile(dir, QStringLiteral("cut.tga"), bytes.left(18 + 10 * rowBytes + 7));

    const QImage expected = LoadTga(whole)->DecodedImage();
    const std::unique_ptr<TGraphic> graphic = LoadTga(cut);
    ASSERT_TRUE(graphic->Levels());
    EXPECT_FALSE(graphic->Levels()->completeness.Complete());
    const QImage image = graphic->DecodedImage();
    ASSERT_EQ(image.size(), expected.size());
    // Stored bottom up: the last 10 rows came whole, then 2 pixels of the next.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool read = y >= 20 || (y == 19 && x < 2);
            ASSERT_EQ(image.pixel(x, y), read ? expected.pixel(x, y) : qRgb(0, 0, 0)) << x << ", " << y;
        }
}

TEST(TgaRefused, SaysWhy)
{
    // No extension or developer area, and the signature.
    const QByteArray kFooter = QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "the file is empty."},
        {"short", "not a TGA", "the file does not hold a TGA picture."},
        {"no_image", Header(0, 3, 2, 24, 0), "the file does not hold a TGA picture."},
        {"no_width", Header(2, 0, 2, 24, 0), "the file does not hold a TGA picture."},
        {"eight_bit_true_colour", Header(2, 3, 2, 8, 0), "the file does not hold a TGA picture."},
        {"map_without_entries", Header(1, 3, 2, 8, 0, 1, 0, 0, 24), "the file does not hold a TGA picture."},
        {"a_png_named_tga", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(20, '\0'),
         "the file does not hold a TGA picture."},
        {"too_large", Header(2, 65535, 65535, 24, 0), nullptr}, // the picture limit's own message
        // Signed as TGA files by the TrueVision 2.0 footer: of a kind not read, not "no TGA".
        {"signed_huffman_coded_map", Header(32, 3, 2, 8, 0, 1, 0, 2, 24) + QByteArray(12, '\0') + kFooter,
         "the file is a TGA file of a kind Prism does not read (image type 32, 8 bits a pixel)."},
        {"signed_grey_rle_of_32_bits", Header(11, 3, 2, 32, 0) + QByteArray(8, '\0') + kFooter,
         "the file is a TGA file of a kind Prism does not read (image type 11, 32 bits a pixel)."},
        {"signed_map_of_16_bit_indexes", Header(9, 3, 2, 16, 0, 1, 0, 2, 24) + QByteArray(12, '\0') + kFooter,
         "the file is a TGA file of a kind Prism does not read (image type 9, 16 bits a pixel)."},
        {"signed_without_a_picture", Header(0, 3, 2, 24, 0) + kFooter, "the TGA file holds no picture."},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(dir, QStringLiteral("%1.tga").arg(QLatin1String(c.name)), c.bytes);
        try {
            LoadTga(path);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& error) {
            if (c.reason)
                EXPECT_EQ(error.Message, QStringLiteral("Cannot load \"%1\": %2").arg(path, QLatin1String(c.reason)));
            else
                EXPECT_TRUE(error.Message.contains(QStringLiteral("larger than"))) << error.Message.toStdString();
        }
    }
}

// A graphic loaded again shows the new picture: the stretch kept of the last
// one goes with it.
TEST(TgaLoadedAgain, DrawsTheNewPictureNotTheLastOnesStretch)
{
    QTemporaryDir dir;
    const QByteArray header = Header(2, 3, 2, 24, 0x20);
    const QString red = WriteFile(dir, QStringLiteral("red.tga"), header + QByteArray::fromHex("0000ff").repeated(6));
    const QString blue = WriteFile(dir, QStringLiteral("blue.tga"), header + QByteArray::fromHex("ff0000").repeated(6));
    const std::unique_ptr<TGraphic> graphic = LoadTga(red);
    EXPECT_EQ(graphic->StretchedImage(QSize(4, 4)).pixel(1, 1) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    graphic->LoadFromFile(blue);
    EXPECT_EQ(graphic->StretchedImage(QSize(4, 4)).pixel(1, 1) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
}
