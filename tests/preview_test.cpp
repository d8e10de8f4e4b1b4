// SPDX-License-Identifier: MIT
// Previews for the open dialog: a JPEG decoded at libjpeg's reduced scales, as
// djpeg decodes it at the same scale; other formats through Qt's reader at the
// fitted size; and nothing, soon, for files that cannot or should not be decoded.
#include "fixtures.h"
#include "platform/graphics/jpeg/jpeg_preview.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_preview.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The file with the frame header's height and width replaced.
QByteArray WithDeclaredSize(QByteArray file, int width, int height)
{
    for (qsizetype at = 2; at + 9 < file.size(); ++at) {
        const auto marker = static_cast<unsigned char>(file[at + 1]);
        if (static_cast<unsigned char>(file[at]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            file[at + 5] = char(height >> 8);
            file[at + 6] = char(height & 0xFF);
            file[at + 7] = char(width >> 8);
            file[at + 8] = char(width & 0xFF);
            return file;
        }
    }
    ADD_FAILURE() << "no frame header";
    return file;
}

} // namespace

TEST(JpegPreview, DecodesAtTheSmallestScaleThatCoversTheBoxAsDjpegDoes)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        QSize size;
        bool grey;
        QStringList cjpegOptions;
        const char* scale; // the scale that covers a 200 x 200 box
    } cases[] = {
        {"colour, 4:2:0", QSize(640, 480), false, {}, "3/8"},
        {"colour, 4:4:4", QSize(640, 480), false, {"-sample", "1x1"}, "3/8"},
        {"progressive", QSize(1600, 1200), false, {"-progressive"}, "1/8"},
        {"greyscale", QSize(480, 640), true, {"-grayscale"}, "3/8"},
        {"small: full size", QSize(120, 90), false, {}, "8/8"},
        {"tall", QSize(100, 1600), false, {}, "1/8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            MakeJpeg(dir, "picture.jpg", SyntheticPhoto(c.size.width(), c.size.height(), c.grey), c.cjpegOptions);
        const QImage preview = DecodeJpegPreview(ReadWhole(path), QSize(200, 200));
        ASSERT_FALSE(preview.isNull());
        const QImage expected = DjpegDecode(path, {"-scale", c.scale, "-dct", "fast", "-nosmooth"});
        EXPECT_EQ(preview.size(), expected.size());
        EXPECT_EQ(preview, AsRgb32(expected));
    }
}

TEST(JpegPreview, GivesNothingForWhatItShouldNotDecode)
{
    QTemporaryDir dir;
    const QByteArray progressive = ReadWhole(MakeJpeg(dir, "small.jpg", SyntheticPhoto(64, 64), {"-progressive"}));
    ASSERT_FALSE(DecodeJpegPreview(progressive, QSize(200, 200)).isNull());
    const std::atomic<bool> cancelled(true);
    const struct {
        const char* what;
        QByteArray file;
        const std::atomic<bool>* cancel;
    } cases[] = {
        {"empty", QByteArray(), nullptr},
        {"no JPEG", QByteArray("this is no JPEG file"), nullptr},
        {"cut off in its header", progressive.left(40), nullptr},
        // Its coefficients alone would take 768 MB, whatever the few bytes hold.
        {"a small progressive file declaring 16000 x 16000", WithDeclaredSize(progressive, 16000, 16000), nullptr},
        {"over 256 megapixels", WithDeclaredSize(progressive, 20000, 20000), nullptr},
        // Within the memory a preview may take, but not the work a load may.
        {"300 empty scans over 8,000 x 8,000", EmptyScans(8000, 8000, 1, 300), nullptr},
        {"cancelled", progressive, &cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(DecodeJpegPreview(c.file, QSize(200, 200), c.cancel).isNull());
    }
}

TEST(PicturePreview, FitsEachReadablePictureIntoTheBoxAndNothingElse)
{
    PictureFormats::Instance();
    QTemporaryDir dir;
    const QByteArray png = Encoded(SyntheticPhoto(300, 100), "PNG");
    const struct {
        const char* name;
        QByteArray bytes;
        QSize shown; // 0 x 0: no preview
    } cases[] = {
        {"wide.png", png, QSize(200, 66)},
        {"wide.PNG", png, QSize(200, 66)},
        {"tall.bmp", Encoded(SyntheticPhoto(50, 400), "BMP"), QSize(25, 200)},
        {"small.png", Encoded(SyntheticPhoto(20, 10), "PNG"), QSize(200, 100)},
        {"photo.jpg", ReadWhole(MakeJpeg(dir, "made.jpg", SyntheticPhoto(640, 480))), QSize(200, 150)},
        {"png-inside.jpg", png, QSize(0, 0)},
        {"bad.png", QByteArray("no picture in here"), QSize(0, 0)},
        {"picture.unknown", png, QSize(0, 0)},
        {"frames.webp", AnimatedWebp(400, 200), QSize(200, 100)},
        // Its canvas would take more than a load may: not decoded.
        {"canvas.webp", AnimatedWebp(16383, 16383), QSize(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage preview = PicturePreviewOf(WriteFile(dir, c.name, c.bytes), QSize(200, 200));
        EXPECT_EQ(preview.size(), c.shown);
    }
    EXPECT_TRUE(PicturePreviewOf(dir.path(), QSize(200, 200)).isNull()) << "a folder";
    EXPECT_TRUE(PicturePreviewOf(dir.filePath("missing.png"), QSize(200, 200)).isNull());
}

// What the dialog writes below the preview: the whole picture's size and kind,
// from the header, also where the picture is too large to preview; identify
// (ImageMagick) gives the sizes, a load of the file the kinds.
TEST(PicturePreview, TellsThePicturesSizeAndKindFromItsHeader)
{
    PictureFormats::Instance();
    QTemporaryDir dir;
    const QByteArray photo = ReadWhole(MakeJpeg(dir, "made.jpg", SyntheticPhoto(640, 480)));
    const struct {
        const char* name;
        QByteArray bytes;
        bool previewed;
        const char* kind; // empty: no facts at all
    } cases[] = {
        {"wide.png", Encoded(SyntheticPhoto(300, 100), "PNG"), true, "PNG"},
        {"tall.bmp", Encoded(SyntheticPhoto(50, 400), "BMP"), true, "BMP"},
        {"photo.jpg", photo, true, "JPEG, YCbCr 4:2:0, sequential"},
        {"huge.jpg", WithDeclaredSize(photo, 60000, 60000), false, "JPEG, YCbCr 4:2:0, sequential"},
        {"bad.png", QByteArray("no picture in here"), false, ""},
        {"png-inside.jpg", Encoded(SyntheticPhoto(30, 10), "PNG"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(dir, c.name, c.bytes);
        const PictureFilePreview preview = PreviewPictureFile(path, QSize(200, 200));
        EXPECT_EQ(!preview.image.isNull(), c.previewed);
        EXPECT_EQ(preview.image, PicturePreviewOf(path, QSize(200, 200)));
        if (!*c.kind) {
            EXPECT_TRUE(preview.facts.size.isEmpty());
            EXPECT_TRUE(preview.facts.kind.description.isEmpty());
            continue;
        }
        EXPECT_EQ(preview.facts.kind.description, QString::fromUtf8(c.kind));
        const QStringList size =
            QString::fromUtf8(RunProgram(CONVERT_PROGRAM, {"-ping", path + "[0]", "-format", "%w %h", "info:"}))
                .split(' ');
        ASSERT_EQ(size.size(), 2);
        EXPECT_EQ(preview.facts.size, QSize(size[0].toInt(), size[1].toInt()));
    }
}
