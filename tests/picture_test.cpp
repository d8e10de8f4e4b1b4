// SPDX-License-Identifier: MIT
// The registry of formats and TPicture::LoadFromFile for the formats Qt reads.
#include "fixtures.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_limits.h"
#include "platform/graphics/raster_image.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// These tests cover two things: looking up and registering picture formats by extension, and
// loading picture files from disk, both when that works and when it is refused. The loading tests
// write their files into a temporary folder of their own, so no test depends on another's files or
// on test order. PngDeclaring forges a header through PutBigEndian, and MessageOfLoad turns a
// refused load into text that the failure tests search. The limit itself is also checked directly,
// without any file.
void PutBigEndian(QByteArray& bytes, int offset, quint32 value)
{
    // Highest byte first, as PNG stores its integers: 40000 is 0x9C40, so the bytes written are 00
    // 00 9C 40.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

// A valid PNG whose header chunk claims another size, its checksum made good.
QByteArray PngDeclaring(quint32 width, quint32 height)
{
    QByteArray png = Encoded(QImage(2, 2, QImage::Format_RGB32), "PNG");
    PutBigEndian(png, 16, width);
    PutBigEndian(png, 20, height);
    // A PNG chunk's checksum covers its type and data, here 4 + 13 bytes from offset 12, so it
    // must be computed after both sizes are patched. With a stale checksum the file could be
    // refused as corrupt rather than for its size.
    PutBigEndian(png, 29, Crc32(png.mid(12, 17)));
    return png;
}

// Catches EInvalidGraphic only; any other exception escapes and fails the test. A load that
// succeeds gives a text holding none of the expected phrases, so the caller's search fails and
// prints it.
std::string MessageOfLoad(TPicture& picture, const QString& path)
{
    try {
        picture.LoadFromFile(path);
    } catch (const EInvalidGraphic& e) {
        return e.Message.toStdString();
    }
    return "(no error)";
}

} // namespace

TEST(PictureFormats, JpegComesFirstThenEveryRasterFormatQtReads)
{
    const auto& all = PictureFormats::Instance().All();
    // Nine is the two JPEG extensions plus the seven looked up below. It has to be an ASSERT,
    // because the next lines index the list.
    ASSERT_GE(all.size(), 9u);
    EXPECT_EQ(all[0].extension, "jpeg");
    EXPECT_EQ(all[1].extension, "jpg");
    EXPECT_EQ(all[0].description, "JPEG Image File");
    EXPECT_EQ(all[1].description, "JPEG Image File");
    for (const char* extension : {"bmp", "png", "gif", "ico", "ppm", "pgm", "pbm"}) {
        const PictureFormat* format = PictureFormats::Instance().Find(extension);
        ASSERT_NE(format, nullptr) << extension;
        EXPECT_FALSE(format->description.isEmpty());
        EXPECT_EQ(dynamic_cast<TRasterImage*>(format->create().get()) != nullptr, true) << extension;
    }
}

TEST(PictureFormats, LookupIgnoresCaseAndTheDotAndALaterRegistrationReplaces)
{
    // A registry of its own starts without the built-in formats, which the size of 1 below relies
    // on.
    PictureFormats formats;
    formats.Register("ABC", "First", [] { return std::make_unique<TBitmap>(); });
    formats.Register(".abc", "Second", [] { return std::make_unique<TBitmap>(); });
    ASSERT_EQ(formats.All().size(), 1u);
    EXPECT_EQ(formats.Find("aBc")->description, "Second");
    EXPECT_EQ(formats.Find(""), nullptr);
    formats.Unregister("ABC");
    EXPECT_EQ(formats.Find("abc"), nullptr);
}

TEST(PictureLoad, ReadsEachQtFormatByExtensionInAnyCase)
{
    QTemporaryDir dir;
    const QImage photo = SyntheticPhoto(31, 17);
    for (const char* name : {"a.png", "b.BMP", "c.Ppm", "d.gif"}) {
        const QString extension = QString(name).section('.', -1).toLower();
        QString path = dir.filePath(name);
        if (extension == "gif") { // Qt writes no GIF; ImageMagick does
            const QString png = WriteFile(dir, "for-gif.png", Encoded(photo, "PNG"));
            // The "gif:" prefix sets ImageMagick's output format.
            RunProgram(CONVERT_PROGRAM, {png, "gif:" + path});
        } else {
            path = WriteFile(dir, name, Encoded(photo, extension.toLatin1()));
        }
        TPicture picture;
        picture.LoadFromFile(path);
        ASSERT_NE(picture.Graphic, nullptr) << name;
        EXPECT_EQ(picture.Graphic->Width, 31);
        EXPECT_EQ(picture.Graphic->Height, 17);
        const QImage read = AsRgb32(picture.Graphic->DecodedImage());
        if (extension != "gif") { // GIF keeps 256 colours only
            // The reference is Qt's own reading of the same file, and both sides are brought to
            // RGB32 so that only colours can differ.
            EXPECT_EQ(read, AsRgb32(QImage(path, extension.toLatin1()))) << name;
        }
    }
}

TEST(PictureLoad, FailuresNameTheFileAndKeepTheEarlierGraphic)
{
    QTemporaryDir dir;
    const QString good = WriteFile(dir, "good.png", Encoded(SyntheticPhoto(8, 8), "PNG"));
    const QString notPng = WriteFile(dir, "not.png", "this is text, not a picture");
    const QString unknown = WriteFile(dir, "notes.xyz", "x");
    const QString noExtension = WriteFile(dir, "README", "x");
    const QString missing = dir.filePath("missing.png");
    // A folder named like a PNG has an extension that is registered, so the extension alone cannot
    // turn it away.
    QDir(dir.path()).mkdir("folder.png");
    const QString folder = dir.filePath("folder.png");
    QDir(dir.path()).mkdir("pictures");
    const QString plainFolder = dir.filePath("pictures");
    const QString missingFolder = dir.filePath("missing/");
    const QString jpegInside = WriteFile(dir, "jpeg-inside.png", QByteArray::fromHex("FFD8FFE000104A464946"));

    // `says` is a fragment to find anywhere in the message, not the whole text.
    struct Case {
        QString path;
        std::string says;
    };
    const Case cases[] = {
        {notPng, "Cannot load \""},
        {unknown, "reads no picture format with the extension \".xyz\""},
        {noExtension, "reads no picture format with no extension"},
        {missing, "does not exist"},
        {folder, "is a folder"},
        {plainFolder, "it is a folder, not a picture file"}, // not "no extension"
        {plainFolder + "/", "it is a folder, not a picture file"},
        {missingFolder, "the folder does not exist"},
        {jpegInside, "Cannot load \""},
    };
    for (const Case& c : cases) {
        TPicture picture;
        // Each case starts from a loaded picture, so that a failed load has something to lose; the
        // pointer comparison below then asks for the very same graphic, not an equal one.
        picture.LoadFromFile(good);
        TGraphic* before = picture.Graphic;
        const std::string message = MessageOfLoad(picture, c.path);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find(c.path.toStdString()), std::string::npos) << message;
        EXPECT_EQ(picture.Graphic, before) << c.path.toStdString();
    }
}

TEST(PictureLoad, RefusesPicturesOverTheSizeLimitBeforeAllocatingThem)
{
    QTemporaryDir dir;
    // 40000 x 40000 is 1,600,000,000 pixels, about 6.4 GB at four bytes each, while the file holds
    // only 2 x 2.
    const QString huge = WriteFile(dir, "huge.png", PngDeclaring(40000, 40000));
    TPicture picture;
    const std::string message = MessageOfLoad(picture, huge);
    EXPECT_NE(message.find("40,000 x 40,000"), std::string::npos) << message;
    // Nothing was loaded into this picture before, so here the graphic kept is none at all.
    EXPECT_EQ(picture.Graphic, nullptr);
}

TEST(PictureLimits, AtMost268435456PixelsAndNoEmptyOrNegativeSide)
{
    // The limit is 2^28 pixels, which 16384 x 16384 and 65536 x 4096 meet exactly; one more row or
    // column is refused. In the last case the product is 2^64, which wraps to 0 in 64 bits, so a
    // plain multiplication would not notice it.
    const struct {
        qint64 width, height;
        bool admitted;
    } cases[] = {
        {16384, 16384, true},  {16385, 16384, false}, {16384, 16385, false},
        {1, 268435456, true},  {1, 268435457, false}, {268435456, 1, true},
        {268435457, 1, false}, {65536, 4096, true},   {65536, 4097, false},
        {1, 1, true},          {0, 16, false},        {16, 0, false},
        {-16, 16, false},      {16, -16, false},      {1LL << 32, 1LL << 32, false},
    };
    for (const auto& c : cases) {
        bool admitted = true;
        try {
            // Returning normally means the size is admitted; refusal comes only as an exception.
            CheckPictureSize("p.png", c.width, c.height);
        } catch (const EInvalidGraphic&) {
            admitted = false;
        }
        EXPECT_EQ(admitted, c.admitted) << c.width << " x " << c.height;
    }
}

TEST(PictureLoad, PicturesBetweenQtsDefaultLimitAndOursLoad)
{
    // 6000 x 6000 RGB32 needs 137 MB: over Qt's 128 MB default, under our limit.
    QTemporaryDir dir;
    QImage big(6000, 6000, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so they are set before encoding.
    big.fill(qRgb(10, 20, 30));
    const QString path = WriteFile(dir, "big.bmp", Encoded(big, "BMP"));
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(picture.Graphic, nullptr);
    EXPECT_EQ(picture.Graphic->Width, 6000);
}
