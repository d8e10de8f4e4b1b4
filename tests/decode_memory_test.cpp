// SPDX-License-Identifier: MIT
// The memory a decode takes, estimated from the file's header by the readers'
// table, and the limit on it: what the default admits and refuses, the figure
// the refusal gives, the limit as each load's own option, prism-batch's
// --picture-memory, and the refusals of valid pictures of kinds the readers do
// not read, said as such. Every file is small: a large picture is declared by
// its header, never written out.
#include "fixtures.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_limits.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

void Append16(QByteArray& bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void Append32(QByteArray& bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

// A little-endian TIFF of one strip, uncompressed, whose header declares
// width x height samples of `bits` bits in `format` (1 unsigned, 2 signed,
// 3 float), `samples` a pixel; the strip holds `data`, which may be far
// shorter than the picture: the readers refuse what they refuse before they
// read it.
QByteArray Tiff(quint32 width, quint32 height, int samples, int bits, int format, const QByteArray& data,
                quint32 rowsPerStrip = 0, int photometric = 0)
{
    QByteArray file("II*\0", 4);
    const quint32 dataAt = 8;
    const quint32 directoryAt = dataAt + quint32(data.size() + (data.size() & 1));
    Append32(file, directoryAt);
    file += data;
    if (data.size() & 1)
        file.append('\0');
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    const quint32 extraAt = directoryAt + 2 + 11 * 12 + 4;
    const bool bitsOutside = samples > 2;
    const Entry entries[] = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, quint32(samples), bitsOutside ? extraAt : quint32(bits)},
        {259, 3, 1, 1},
        {262, 3, 1,
         photometric    ? quint32(photometric)
         : samples >= 3 ? 2u
                        : 1u},
        {273, 4, 1, dataAt},
        {277, 3, 1, quint32(samples)},
        {278, 4, 1, rowsPerStrip ? rowsPerStrip : height},
        {279, 4, 1, quint32(data.size())},
        {284, 3, 1, 1},
        {339, 3, 1, quint32(format)},
    };
    Append16(file, quint16(std::size(entries)));
    for (const Entry& entry : entries) {
        Append16(file, entry.tag);
        Append16(file, entry.type);
        Append32(file, entry.count);
        Append32(file, entry.value); // a SHORT sits in the low bytes, little-endian
    }
    Append32(file, 0);
    if (bitsOutside) {
        for (int i = 0; i < samples; ++i)
            Append16(file, quint16(bits));
    }
    return file;
}

quint32 PngCrc(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian(PngCrc(body), crc.data());
    return chunk + crc;
}

// A PNG whose header declares width x height of 16-bit RGBA, its data cut
// after a few rows.
QByteArray Png16Declaring(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 16;
    header[9] = 6;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", QByteArray(20, '\0'));
}

// A GIF of a `screen` canvas and one frame over `frame` of it, undone after it
// is shown (disposal 3) or not; the frame's data are a few bytes, which the
// estimate never reads.
QByteArray Gif(QSize screen, QRect frame, bool restoresUnder)
{
    QByteArray file("GIF89a");
    Append16(file, quint16(screen.width()));
    Append16(file, quint16(screen.height()));
    file += QByteArray("\x80\0\0", 3);            // a global colour table of 2 entries
    file += QByteArray("\0\0\0\xff\xff\xff", 6); // black, white
    file += QByteArray("\x21\xf9\x04", 3);        // a graphic control extension
    file += char(restoresUnder ? 3 << 2 : 1 << 2);
    file += QByteArray(4, '\0');
    file += char(0x2C);
    Append16(file, quint16(frame.left()));
    Append16(file, quint16(frame.top()));
    Append16(file, quint16(frame.width()));
    Append16(file, quint16(frame.height()));
    file += QByteArray("\0\x02\x02\x44\x01\0\x3b", 7);
    return file;
}

std::string MessageOfLoad(const QString& path, const DecodeOptions& options = DecodeOptions())
{
    TPicture picture;
    try {
        picture.LoadFromFile(path, options);
        if (picture.Graphic)
            picture.Graphic->DecodedImage();
    } catch (const Exception& error) {
        return error.Message.toStdString();
    }
    return {};
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Mib(qint64 bytes)
{
    return MemorySizeText(bytes).toStdString();
}

} // namespace

// Every picture of up to 16 bits a sample within the pixel limit is admitted
// by the default, readers' copies and all; float or 32-bit samples at that
// size, and animations whose canvas needs more, are not.
TEST(DecodeMemory, TheDefaultAdmitsSixteenBitSamplesAtTheLargestSizeAndNoMore)
{
    const QSize largest(16384, 16384);
    const qint64 megabyte = 1 << 20;
    const struct {
        const char* what;
        DecodeHeader header;
        bool admitted;
    } cases[] = {
        {"16-bit RGBA PNG", {"png", largest, QImage::Format_RGBA64, 1, 2 * megabyte}, true},
        {"8-bit RGBA PNG", {"png", largest, QImage::Format_ARGB32, 1, megabyte}, true},
        {"16-bit RGB TIFF", {"tif", largest, QImage::Format_RGBX64, 1, 3 * megabyte}, true},
        {"CMYK TIFF", {"tiff", largest, QImage::Format_ARGB32, 1, megabyte}, true},
        {"float RGB TIFF", {"tif", largest, QImage::Format_RGBX32FPx4, 1, 3 * megabyte}, false},
        {"float RGB TIFF, a quarter of the pixels", {"tif", QSize(8192, 8192), QImage::Format_RGBX32FPx4, 1, 0}, true},
        {"still WebP", {"webp", QSize(16383, 16383), QImage::Format_ARGB32, 1, megabyte}, true},
        {"animated WebP", {"webp", QSize(16383, 16383), QImage::Format_ARGB32, 2, 136}, false},
        {"animated WebP of a quarter the canvas", {"webp", QSize(8192, 8192), QImage::Format_ARGB32, 2, 136}, true},
        {"GIF just under its reader's limit", {"gif", QSize(16384, 16383), QImage::Format_Invalid, 1, megabyte}, true},
        {"TGA", {"tga", largest, QImage::Format_ARGB32, 1, megabyte}, true},
        {"grey map of maxval 65535", {"pnm", largest, QImage::Format_Grayscale8, 1, 512 * megabyte}, true},
        {"colour JPEG of one scan", {"jpg", largest, QImage::Format_RGB888, 1, 100 * megabyte, 0}, true},
        {"progressive 4:4:4 JPEG",
         {"jpg", largest, QImage::Format_RGB888, 1, 50 * megabyte, 16384LL * 16384 * 6},
         true},
        // Measured: 2,320 MiB and the file's size at the peak, within the
        // default up to a file of 110 MiB.
        {"progressive 4:4:4 JPEG of 100 MiB",
         {"jpg", largest, QImage::Format_RGB888, 1, 100 * megabyte, 16384LL * 16384 * 6},
         true},
        {"progressive 4:4:4 JPEG of 128 MiB",
         {"jpg", largest, QImage::Format_RGB888, 1, 128 * megabyte, 16384LL * 16384 * 6},
         false},
    };
    for (const auto& c : cases) {
        const qint64 need = DecodeMemoryNeed(c.header);
        const QImage::Format format =
            c.header.pixels == QImage::Format_Invalid ? QImage::Format_ARGB32 : c.header.pixels;
        const qint64 picture =
            qint64(c.header.size.width()) * c.header.size.height() * QImage::toPixelFormat(format).bitsPerPixel() / 8;
        EXPECT_GE(need, picture + c.header.coefficientBytes) << c.what;
        EXPECT_EQ(need <= kDefaultDecodeMemoryLimit, c.admitted) << c.what << ": " << Mib(need);
    }
    EXPECT_EQ(DecodeMemoryNeed({"png", QSize(), QImage::Format_RGBA64, 1, 0}), 0);
    // A header that passed no size check yet: no overflow.
    EXPECT_GT(DecodeMemoryNeed({"tif", QSize(0x7FFFFFFF, 0x7FFFFFFF), QImage::Format_RGBA32FPx4, 1, 0}),
              kDefaultDecodeMemoryLimit);
}

class DecodeMemoryFiles : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes) { return WriteFile(dir, name, bytes); }
    QTemporaryDir dir;
};

// Refused before anything of the picture is decoded (the files hold a few
// bytes of data: a decode would fail otherwise), with the estimate, which is
// the figure "each --max-memory" counts, and the limit.
TEST_F(DecodeMemoryFiles, PicturesOverTheLimitAreRefusedWithTheFigure)
{
    const struct {
        const char* what;
        QString path;
        qint64 atLeast;
    } cases[] = {
        {"float RGB TIFF of 16384 x 16384", Write("float.tif", Tiff(16384, 16384, 3, 32, 3, QByteArray(64, '\0'))),
         16384LL * 16384 * 16},
        {"animated WebP of 16383 x 16383", Write("canvas.webp", AnimatedWebp(16383, 16383)), 16383LL * 16383 * 4 * 2},
    };
    for (const auto& c : cases) {
        const qint64 need = EstimateDecodeMemory(c.path);
        EXPECT_GE(need, c.atLeast) << c.what;
        const std::string message = MessageOfLoad(c.path);
        EXPECT_TRUE(Contains(message, "decoding the picture needs about " + Mib(need) + " of memory, more than the " +
                                          Mib(kDefaultDecodeMemoryLimit) + " a picture may take"))
            << c.what << ": " << message;
    }
    // Under the default: refused for its damage, not for its memory.
    const QString png = Write("png16.png", Png16Declaring(16384, 16384));
    EXPECT_GE(EstimateDecodeMemory(png), 16384LL * 16384 * 8);
    const std::string message = MessageOfLoad(png);
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(Contains(message, "of memory")) << message;
}

// libtiff's RGBA interface, through which Qt reads CMYK, holds a strip
// decoded whole: a file of one strip holds the picture twice over, one of
// strips of 16 rows little more than once.
TEST_F(DecodeMemoryFiles, ATiffReadThroughTheRgbaInterfaceCountsItsStrip)
{
    const qint64 picture = 4096LL * 4096 * 4;
    const qint64 oneStrip =
        EstimateDecodeMemory(Write("one-strip.tif", Tiff(4096, 4096, 4, 8, 1, QByteArray(64, '\0'), 4096, 5)));
    const qint64 rows = EstimateDecodeMemory(Write("rows.tif", Tiff(4096, 4096, 4, 8, 1, QByteArray(64, '\0'), 16, 5)));
    EXPECT_GE(rows, picture);
    EXPECT_EQ(oneStrip - rows, picture - 4096 * 16 * 4);
    // Grey of 16 bits is read a row at a time, however its strips are cut.
    const qint64 grey =
        EstimateDecodeMemory(Write("grey16.tif", Tiff(4096, 4096, 1, 16, 1, QByteArray(64, '\0'), 4096)));
    EXPECT_LT(grey, picture);
}

// Qt's GIF reader declares the first frame's size, makes a picture of the
// whole canvas, and keeps the canvas under the first frame aside only where
// the frame is to be undone: measured, the canvas alone (a still picture, a
// frame smaller than the canvas), and twice the picture for a whole frame
// undone.
TEST_F(DecodeMemoryFiles, AGifCountsItsCanvasAndWhatItsFirstFrameKeepsAside)
{
    const qint64 canvas = 8192LL * 8192 * 4;
    const struct {
        const char* what;
        QByteArray file;
        qint64 aside;
    } cases[] = {
        {"whole frame", Gif(QSize(8192, 8192), QRect(0, 0, 8192, 8192), false), 0},
        {"small frame on the canvas", Gif(QSize(8192, 8192), QRect(100, 200, 64, 64), false), 0},
        {"whole frame undone", Gif(QSize(8192, 8192), QRect(0, 0, 8192, 8192), true), canvas},
        {"small frame undone", Gif(QSize(8192, 8192), QRect(8000, 8000, 512, 512), true), 192LL * 192 * 4},
    };
    qint64 plain = 0;
    for (const auto& c : cases) {
        const qint64 need = EstimateDecodeMemory(Write("frame.gif", c.file));
        EXPECT_GE(need, canvas + c.aside) << c.what;
        EXPECT_LE(need, canvas + c.aside + 8192LL * 4096) << c.what << ": " << Mib(need);
        if (!plain)
            plain = need;
        EXPECT_EQ(need - plain, c.aside) << c.what;
    }
    // A canvas of the reader's limit around a small frame is refused for its size.
    const std::string message = MessageOfLoad(Write("screen.gif", Gif(QSize(16384, 16384), QRect(0, 0, 4, 4), false)));
    EXPECT_TRUE(Contains(message, "the picture is 16,384 x 16,384 pixels, and the GIF reader reads only")) << message;
}

// The limit is each load's own: loads with different limits in one process
// each keep theirs, whatever the order.
TEST_F(DecodeMemoryFiles, TheLimitIsADecodeOptionOfEachLoad)
{
    QImage photo = SyntheticPhoto(64, 48);
    const QString paths[] = {
        WritePng(dir, "photo.png", photo),
        Write("photo.tif", Encoded(photo, "TIFF")),
        Write("photo.bmp", Encoded(photo, "BMP")),
        Write("photo.webp", Encoded(photo, "WEBP")),
        MakeJpeg(dir, "photo.jpg", photo),
        Write("frames.webp", AnimatedWebp(64, 48)),
        Write("float.tif", Tiff(64, 48, 3, 32, 3, QByteArray(64 * 48 * 12, '\0'))),
    };
    DecodeOptions tight;
    tight.memoryLimit = 64 * 1024;
    DecodeOptions none;
    none.memoryLimit = 0;
    for (const QString& path : paths) {
        const qint64 need = EstimateDecodeMemory(path);
        EXPECT_GT(need, 64 * 48 * 3) << path.toStdString();
        EXPECT_EQ(MessageOfLoad(path), "") << path.toStdString();
        EXPECT_TRUE(Contains(MessageOfLoad(path, tight), "more than the 64 KiB a picture may take"))
            << path.toStdString() << ": " << MessageOfLoad(path, tight);
        EXPECT_EQ(MessageOfLoad(path, none), "") << path.toStdString();
        EXPECT_EQ(MessageOfLoad(path), "") << path.toStdString();
    }
}

// Valid pictures that the readers do not read are said to be of a kind Prism
// does not read, or too large for their reader, not damaged. Written by
// Pillow, an independent writer of both formats.
TEST_F(DecodeMemoryFiles, ValidPicturesOfKindsNotReadAreSaidSo)
{
    RunProgram(PYTHON_PROGRAM, {"-c",
                                "import sys; from PIL import Image; d = sys.argv[1]\n"
                                "Image.new('F', (40, 30), 0.5).save(d + '/float.tif')\n"
                                "Image.new('I', (40, 30), 70000).save(d + '/int32.tif')\n"
                                "Image.new('P', (16384, 16384), 3).save(d + '/large.gif')\n",
                                dir.path()});
    const struct {
        const char* file;
        const char* message; // empty: loads
    } cases[] = {
        {"float.tif", "it is a TIFF picture of 32-bit floating-point samples, 1 a pixel, a kind Prism does not read."},
        {"int32.tif", "it is a TIFF picture of 32-bit signed integer samples, 1 a pixel, a kind Prism does not read."},
        {"large.gif", "the picture is 16,384 x 16,384 pixels, and the GIF reader reads only pictures of fewer than "
                      "268,435,456 pixels."},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        const std::string message = MessageOfLoad(path);
        EXPECT_EQ(message, "Cannot load \"" + path.toStdString() + "\": " + c.message);
        EXPECT_FALSE(Contains(message, "damaged"));
    }
    // A 16-bit grey TIFF of the same writer is read.
    RunProgram(PYTHON_PROGRAM, {"-c",
                                "import sys; from PIL import Image\n"
                                "Image.new('I;16', (40, 30), 5000).save(sys.argv[1] + '/grey16.tif')\n",
                                dir.path()});
    EXPECT_EQ(MessageOfLoad(dir.filePath("grey16.tif")), "");
}

// prism-batch's --picture-memory raises and lowers the limit, in a single run
// and in each; a size it cannot read is a usage error.
TEST_F(DecodeMemoryFiles, PrismBatchSetsTheLimit)
{
    const QString photo = WritePng(dir, "photo.png", SyntheticPhoto(64, 48));
    const QString frames = Write("frames.webp", AnimatedWebp(16383, 16383));
    const auto run = [](const QStringList& arguments, QByteArray* error = nullptr) {
        QProcess process;
        process.start(PRISM_BATCH_PROGRAM, arguments);
        process.waitForFinished(120000);
        if (error)
            *error = process.readAllStandardError();
        return process.exitCode();
    };
    QByteArray error;
    EXPECT_EQ(run({"load", photo, "stats"}), 0);
    EXPECT_EQ(run({"--picture-memory", "64K", "load", photo, "stats"}, &error), 1);
    EXPECT_TRUE(error.contains("more than the 64 KiB a picture may take")) << error.toStdString();
    EXPECT_EQ(run({"load", photo, "--picture-memory=2G", "stats"}), 0);
    EXPECT_EQ(run({"load", frames, "stats"}, &error), 1);
    EXPECT_TRUE(error.contains("a picture may take")) << error.toStdString();
    EXPECT_EQ(run({"--picture-memory", "lots", "load", photo, "stats"}, &error), 2);
    EXPECT_TRUE(error.contains("--picture-memory needs a size such as 512M or 4G, not \"lots\""))
        << error.toStdString();

    QProcess each;
    each.start(PRISM_BATCH_PROGRAM, {"each", "--picture-memory", "64K", "stats", "--", photo});
    each.waitForFinished(120000);
    EXPECT_EQ(each.exitCode(), 1);
    EXPECT_TRUE(each.readAllStandardOutput().contains("a picture may take"));
    each.start(PRISM_BATCH_PROGRAM, {"each", "--picture-memory=64K", "histogram", "--", photo});
    each.waitForFinished(120000);
    EXPECT_EQ(each.exitCode(), 1);
    EXPECT_TRUE(each.readAllStandardOutput().contains("a picture may take"));
    each.start(PRISM_BATCH_PROGRAM, {"each", "stats", "--", photo});
    each.waitForFinished(120000);
    EXPECT_EQ(each.exitCode(), 0);
}
