// SPDX-License-Identifier: MIT
// Hostile picture files, made at test time, through the Load command: each one
// is drawn or refused with its message, never a crash, a hang or runaway
// memory. Then saves that cannot complete: a full disk and a read-only folder.
// (Files that tests/jpeg_test.cpp and tests/picture_test.cpp already cover, such
// as a JPEG holding only tables, a 65,500 x 65,500 JPEG header, CMYK JPEGs, an
// empty JPEG and a PNG of 40,000 x 40,000, are not repeated here.)
#include "analysis/load_command.h"
#include "analysis/save_command.h"
#include "fixtures.h"
#include "platform/controls/confirm.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/resample.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <jerror.h>
#include <malloc.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage Flat(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

void Put16(QByteArray& bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void Put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void PutBigEndian32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// A Windows bitmap with a BITMAPINFOHEADER: the pixels follow the palette
// unless `pixelOffset` puts them elsewhere.
QByteArray Bmp(qint32 width, qint32 height, quint16 bits, quint32 compression, const QByteArray& palette,
               const QByteArray& pixels, quint32 pixelOffset = 0)
{
    QByteArray file(54, '\0');
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 10, pixelOffset ? pixelOffset : 54 + palette.size());
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<quint32>(width));
    Put32(file, 22, static_cast<quint32>(height));
    Put16(file, 26, 1);
    Put16(file, 28, bits);
    Put32(file, 30, compression);
    Put32(file, 34, pixels.size());
    Put32(file, 46, palette.size() / 4);
    file += palette;
    file += pixels;
    Put32(file, 2, file.size());
    return file;
}

// Colours as a BMP palette holds them: blue, green, red, zero.
QByteArray Palette(std::initializer_list<QRgb> colours)
{
    QByteArray palette;
    for (QRgb c : colours)
        palette.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    return palette;
}

// A PNG whose header claims another size, its checksum made good, cut off after
// `keep` bytes of its data chunk.
QByteArray PngDeclaring(quint32 width, quint32 height, qsizetype keep)
{
    QByteArray png = Encoded(Flat(64, 64, qRgb(1, 2, 3)), "PNG");
    PutBigEndian32(png, 16, width);
    PutBigEndian32(png, 20, height);
    PutBigEndian32(png, 29, Crc32(png.mid(12, 17)));
    const qsizetype data = png.indexOf("IDAT") + 4;
    return png.left(data + keep);
}

// The offset of the first JPEG marker segment `marker` (its 0xFF byte).
qsizetype JpegMarker(const QByteArray& jpeg, quint8 marker)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        if (quint8(jpeg[at + 1]) == marker)
            return at;
        at += 2 + ((quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no marker " << int(marker);
    return -1;
}

// What djpeg makes of a damaged file: like DjpegDecode, but djpeg's exit code
// 2 (it went on past warnings, as Prism does) is a success.
QImage DjpegDecodeDamaged(const QString& path)
{
    QProcess djpeg;
    djpeg.start(DJPEG_PROGRAM, {"-dct", "float", "-pnm", path});
    if (!djpeg.waitForFinished(60000) || djpeg.exitStatus() != QProcess::NormalExit ||
        (djpeg.exitCode() != 0 && djpeg.exitCode() != 2)) {
        ADD_FAILURE() << "djpeg failed on " << path.toStdString();
        return {};
    }
    QImage image;
    image.loadFromData(djpeg.readAllStandardOutput(), "PPM");
    return image;
}

// While it lives, memory that malloc hands out is not zero (glibc fills it, and
// takes even large blocks from the heap), so that a reader that leaves pixels
// unwritten shows it. AddressSanitizer ignores this and fills the first 4 KB
// of every block itself.
class FreshMemoryNotZero {
public:
    FreshMemoryNotZero()
    {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_PERTURB, 0x5A);
    }
    ~FreshMemoryNotZero()
    {
        mallopt(M_PERTURB, 0);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }
};

enum class Outcome { Drawn, RefusedAtLoad, RefusedAtDraw };

struct Row {
    std::string name;
    QString path;
    Outcome outcome;
    QString says = {};                                     // a refusal's message holds this
    std::function<void(const QImage& working)> check = {}; // what a drawn picture must look like
};

std::ostream& operator<<(std::ostream& out, Outcome outcome)
{
    switch (outcome) {
    case Outcome::Drawn:
        return out << "drawn";
    case Outcome::RefusedAtLoad:
        return out << "refused at load";
    case Outcome::RefusedAtDraw:
        return out << "refused at draw";
    }
    return out;
}

QString JpegError(int code)
{
    return QStringLiteral("JPEG error #%1").arg(code);
}

// Loads the file into fresh panes and checks the outcome: a refusal at load
// changes no pane, one at the draw leaves the working pane white, and our own
// messages (not libjpeg's) name the file.
void ExpectOutcome(const Row& row)
{
    SCOPED_TRACE(row.name);
    const FreshMemoryNotZero dirty;
    PaneSet set;
    Outcome outcome = Outcome::Drawn;
    String message;
    try {
        LoadAndSplitFile(set.panes(), row.path);
    } catch (const Exception& error) {
        message = error.Message;
        outcome = set[1]->Picture->Graphic ? Outcome::RefusedAtDraw : Outcome::RefusedAtLoad;
    }
    ASSERT_EQ(outcome, row.outcome) << message.toStdString();
    if (outcome == Outcome::Drawn) {
        if (row.check)
            row.check(CanvasImage(set[2]));
        return;
    }
    EXPECT_TRUE(message.contains(row.says)) << message.toStdString();
    if (!message.startsWith("JPEG error #")) {
        EXPECT_TRUE(message.contains('"' + row.path + '"')) << message.toStdString();
    }
    if (outcome == Outcome::RefusedAtLoad) {
        EXPECT_EQ(set[2]->Picture->Graphic, nullptr) << "no pane changes";
    } else {
        EXPECT_EQ(CanvasImage(set[2]), Flat(193, 209, qRgb(255, 255, 255)));
    }
    EXPECT_EQ(set[3]->Picture->Graphic, nullptr) << "the output pane is not reached";
}

auto EveryPixel(QRgb colour)
{
    return [colour](const QImage& working) { EXPECT_EQ(working, Flat(193, 209, colour)); };
}

auto Exactly(const QImage& expected)
{
    return [expected](const QImage& working) { EXPECT_EQ(working, AsRgb32(expected)); };
}

// Within a few levels of ImageMagick's reading: it decodes with libjpeg's
// integer IDCT, Prism with the float one, and K multiplies the difference.
auto CloseTo(const QImage& expected)
{
    return [expected](const QImage& working) {
        ASSERT_EQ(working.size(), expected.size());
        int worst = 0;
        for (int y = 0; y < working.height(); ++y)
            for (int x = 0; x < working.width(); ++x) {
                const QRgb a = working.pixel(x, y);
                const QRgb e = expected.pixel(x, y);
                for (int d : {qRed(a) - qRed(e), qGreen(a) - qGreen(e), qBlue(a) - qBlue(e)})
                    worst = std::max(worst, std::abs(d));
            }
        EXPECT_LE(worst, 6);
    };
}

class HostileFiles : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes) { return WriteFile(dir, name, bytes); }
    QString Convert(const QString& name, const QStringList& arguments)
    {
        const QString path = dir.filePath(name);
        RunProgram(CONVERT_PROGRAM, QStringList(arguments) << path);
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(HostileFiles, JpegFiles)
{
    const QImage photo = SyntheticPhoto(193, 209);
    const QByteArray baseline = ReadAll(MakeJpeg(dir, "baseline.jpg", photo));
    const QByteArray progressive = ReadAll(MakeJpeg(dir, "progressive.jpg", photo, {"-progressive"}));

    // Cut off right after the header of its first scan, and inside its third scan.
    const QByteArray noScanData = baseline.left(JpegMarker(baseline, 0xDA) + 2 + 12 + 2);
    qsizetype third = 0;
    for (int scan = 0; scan < 3; ++scan)
        third = progressive.indexOf("\xFF\xDA", third + 1);
    const QString cutBaseline = Write("no-scan-data.jpg", noScanData);
    const QString cutProgressive = Write("cut-progressive.jpg", progressive.left(third + 200));

    // libjpeg-turbo is built for 8-bit samples: a 12-bit frame (extended
    // sequential, precision 12) is libjpeg's to refuse.
    QByteArray twelveBit = baseline;
    const qsizetype frame = JpegMarker(twelveBit, 0xC0);
    twelveBit[frame + 1] = char(0xC1);
    twelveBit[frame + 4] = char(12);

    // YCCK, as ImageMagick writes it when told libjpeg's JCS_YCCK (5).
    const QString png = WritePng(dir, "photo.png", photo);
    const QString ycck =
        Convert("ycck.jpg", {png, "-colorspace", "CMYK", "-define", "jpeg:colorspace=5", "-quality", "95"});
    QImage ycckAsImageMagickReadsIt;
    ycckAsImageMagickReadsIt.loadFromData(RunProgram(CONVERT_PROGRAM, {ycck, "-colorspace", "sRGB", "png:-"}));
    ASSERT_EQ(ReadAll(ycck).mid(JpegMarker(ReadAll(ycck), 0xEE) + 15, 1), QByteArray(1, 2)) << "Adobe's YCCK";

    const Row rows[] = {
        {"JPEG without its start marker", Write("no-soi.jpg", baseline.mid(2)), Outcome::RefusedAtLoad,
         JpegError(JERR_NO_SOI)},
        {"JPEG cut off before its scan data",
         cutBaseline,
         Outcome::Drawn,
         {},
         Exactly(DjpegDecodeDamaged(cutBaseline))},
        {"progressive JPEG cut off in its third scan",
         cutProgressive,
         Outcome::Drawn,
         {},
         Exactly(DjpegDecodeDamaged(cutProgressive))},
        {"12-bit JPEG", Write("twelve-bit.jpg", twelveBit), Outcome::RefusedAtLoad, JpegError(JERR_BAD_PRECISION)},
        {"YCCK JPEG", ycck, Outcome::Drawn, {}, CloseTo(AsRgb32(ycckAsImageMagickReadsIt))},
    };
    for (const Row& row : rows)
        ExpectOutcome(row);
}

TEST_F(HostileFiles, BmpFiles)
{
    // 193 x 209 at 24 bits: rows of 580 bytes, padding included.
    const QImage photo = SyntheticPhoto(193, 209);
    QByteArray bottomUp = Encoded(photo, "BMP");
    const quint32 offset = qFromLittleEndian<quint32>(bottomUp.constData() + 10);
    const int stride = (193 * 3 + 3) & ~3;
    const auto rowsKeptOf = [&](const QByteArray& cut) { return static_cast<int>((cut.size() - offset) / stride); };
    QByteArray topDown = bottomUp.left(offset);
    for (int row = 208; row >= 0; --row)
        topDown += bottomUp.mid(offset + row * stride, stride);
    Put32(topDown, 22, static_cast<quint32>(-209));

    // Cut off halfway too: the rows stored first are now the top ones.
    const QByteArray topDownHalfway = topDown.left(topDown.size() / 2);
    QImage topHalf = photo.copy();
    for (int y = rowsKeptOf(topDownHalfway); y < 209; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(topHalf.scanLine(y)), 193, qRgb(0, 0, 0));

    QByteArray pastTheEnd = bottomUp;
    Put32(pastTheEnd, 10, bottomUp.size() + 1000);

    // Cut off halfway: the rows stored first, the bottom ones, are all there.
    const QByteArray halfway = bottomUp.left(bottomUp.size() / 2);
    const int rowsKept = rowsKeptOf(halfway);
    QImage bottomHalf = photo.copy();
    for (int y = 0; y < 209 - rowsKept; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(bottomHalf.scanLine(y)), 193, qRgb(0, 0, 0));

    // RLE8 runs and a delta that run past their rows and past the picture's end.
    const QByteArray palette = Palette({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    const QByteArray overrun = QByteArray::fromHex("FF01"
                                                   "FF01"
                                                   "0002C8C8"
                                                   "FF01"
                                                   "0000"
                                                   "FF01"
                                                   "0001");
    // A top-down RLE8 picture whose data ends inside its second row: a run of
    // four red, the end of the row, a run of two red, nothing more.
    // Its palette gives every index but 0 and 1 white, so that stray bytes show.
    const QByteArray cutShortRuns = QByteArray::fromHex("0401"
                                                        "0000"
                                                        "0201");
    const QByteArray cutShortPalette = palette + QByteArray(254 * 4, '\xFF');
    QImage cutShortRunsDrawn(4, 4, QImage::Format_RGB32);
    cutShortRunsDrawn.fill(qRgb(0, 0, 0));
    for (int x = 0; x < 4; ++x)
        cutShortRunsDrawn.setPixel(x, 0, qRgb(255, 0, 0));
    cutShortRunsDrawn.setPixel(0, 1, qRgb(255, 0, 0));
    cutShortRunsDrawn.setPixel(1, 1, qRgb(255, 0, 0));

    const Row rows[] = {
        {"BMP stored top-down (negative height)", Write("top-down.bmp", topDown), Outcome::Drawn, {}, Exactly(photo)},
        // Qt's reader keeps what it read of a short file; the rows it could not
        // read are black, never what the memory held before.
        {"BMP whose pixels start past its end",
         Write("past-the-end.bmp", pastTheEnd),
         Outcome::Drawn,
         {},
         EveryPixel(qRgb(0, 0, 0))},
        {"BMP cut off halfway", Write("halfway.bmp", halfway), Outcome::Drawn, {}, Exactly(bottomHalf)},
        {"BMP stored top-down, cut off halfway",
         Write("top-down-halfway.bmp", topDownHalfway),
         Outcome::Drawn,
         {},
         Exactly(topHalf)},
        {"RLE8 BMP stored top-down, cut short",
         Write("top-down-rle8-cut-short.bmp", Bmp(4, -4, 8, 1, cutShortPalette, cutShortRuns)),
         Outcome::Drawn,
         {},
         Exactly(ResampleImage(cutShortRunsDrawn, QSize(193, 209)))},
        {"BMP 1 x 5,000,000 over a few bytes",
         Write("thin.bmp", Bmp(1, 5000000, 24, 0, {}, "xyz")),
         Outcome::Drawn,
         {},
         EveryPixel(qRgb(0, 0, 0))},
        {"BMP of 2,000,000,000 x 2,000,000,000", Write("absurd.bmp", Bmp(2000000000, 2000000000, 24, 0, {}, "x")),
         Outcome::RefusedAtLoad, "Cannot load"},
        {"BMP of 70,000 x 70,000", Write("over.bmp", Bmp(70000, 70000, 1, 0, Palette({0, 0xFFFFFF}), "x")),
         Outcome::RefusedAtLoad, "Cannot load"},
        {"BMP of a negative width", Write("negative-width.bmp", Bmp(-193, 209, 24, 0, {}, "x")), Outcome::RefusedAtLoad,
         "Cannot load"},
        {"BMP of zero width", Write("zero-width.bmp", Bmp(0, 209, 24, 0, {}, "x")), Outcome::RefusedAtLoad,
         "Cannot load"},
        {"RLE8 BMP whose runs overrun its rows and its end",
         Write("rle-overrun.bmp", Bmp(4, 4, 8, 1, palette, overrun)), Outcome::Drawn},
        {"RLE4 BMP whose runs overrun its rows and its end",
         Write("rle4-overrun.bmp", Bmp(4, 4, 4, 2, palette, overrun)), Outcome::Drawn},
    };
    for (const Row& row : rows)
        ExpectOutcome(row);
}

TEST_F(HostileFiles, PngGifAndIcoFiles)
{
    // An animated GIF: a red frame, then a blue one.
    const QString gif = Convert("animated.gif", {"-size", "193x209", "xc:red", "xc:blue", "-delay", "10"});
    ASSERT_EQ(RunProgram(CONVERT_PROGRAM, {gif, "-format", "%n\n", "info:"}).split('\n').first(), "2");

    // A GIF whose screen is 65,535 x 65,535 around a frame of a few pixels.
    QByteArray hugeScreen = ReadAll(Convert("small.gif", {"-size", "4x4", "xc:red"}));
    Put16(hugeScreen, 6, 65535);
    Put16(hugeScreen, 8, 65535);

    // An icon of 65,535 entries, each a 256 x 256 bitmap of 32 bits (all of them
    // the same green bitmap, so the file stays small).
    const int entries = 65535;
    QByteArray ico(6, '\0');
    Put16(ico, 2, 1);
    Put16(ico, 4, entries);
    QByteArray dib(40, '\0');
    Put32(dib, 0, 40);
    Put32(dib, 4, 256);
    Put32(dib, 8, 512); // the colours, then the transparency mask
    Put16(dib, 12, 1);
    Put16(dib, 14, 32);
    for (int i = 0; i < 256 * 256; ++i)
        dib.append(char(0)).append(char(255)).append(char(0)).append(char(255));
    dib += QByteArray(256 * 256 / 8, '\0');
    const quint32 image = 6 + 16 * entries;
    for (int i = 0; i < entries; ++i) {
        QByteArray entry(16, '\0');
        Put16(entry, 4, 1);
        Put16(entry, 6, 32);
        Put32(entry, 8, dib.size());
        Put32(entry, 12, image);
        ico += entry;
    }
    ico += dib;

    const Row rows[] = {
        {"PNG declaring 16,384 x 16,384 over a few bytes", Write("limit.png", PngDeclaring(16384, 16384, 20)),
         Outcome::RefusedAtLoad, "Cannot load"},
        {"PNG declaring 2,147,483,647 x 2,147,483,647", Write("absurd.png", PngDeclaring(0x7FFFFFFF, 0x7FFFFFFF, 20)),
         Outcome::RefusedAtLoad, "Cannot load"},
        {"animated GIF shows its first frame", gif, Outcome::Drawn, {}, EveryPixel(qRgb(255, 0, 0))},
        {"GIF with a 65,535 x 65,535 screen", Write("huge-screen.gif", hugeScreen), Outcome::RefusedAtLoad,
         "Cannot load"},
        {"ICO of 65,535 frames of 256 x 256",
         Write("many-frames.ico", ico),
         Outcome::Drawn,
         {},
         EveryPixel(qRgb(0, 255, 0))},
    };
    for (const Row& row : rows)
        ExpectOutcome(row);
}

// An empty file is no picture in any format Qt reads. (An empty JPEG loads and
// fails at the draw; tests/jpeg_test.cpp covers it.)
TEST_F(HostileFiles, ZeroByteFileUnderEveryRegisteredExtension)
{
    int tried = 0;
    for (const PictureFormat& format : PictureFormats::Instance().All()) {
        if (format.extension == "jpg" || format.extension == "jpeg")
            continue;
        ExpectOutcome({format.extension.toStdString(), Write("empty." + format.extension, {}), Outcome::RefusedAtLoad,
                       "Cannot load"});
        ++tried;
    }
    EXPECT_GE(tried, 7);
}

// Every file the fuzzers found a fault with loads and draws, or is refused with
// one of our messages; none may crash or exhaust memory.
TEST_F(HostileFiles, FuzzerFindingsAreDrawnOrRefused)
{
    const QDir folder(QStringLiteral(REGRESSIONS_FOLDER));
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        PaneSet set;
        try {
            LoadAndSplitFile(set.panes(), folder.filePath(name));
        } catch (const Exception& error) {
            EXPECT_FALSE(error.Message.isEmpty());
        }
    }
}

// ---- Saves that cannot complete ----

namespace {

// A small tmpfs mounted over a folder of the test's own, for the life of the
// object. Mounting needs root (CAP_SYS_ADMIN); `reason` says why it failed.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder, const char* options) : folder_(QFile::encodeName(folder))
    {
        if (mount("prism-test", folder_.constData(), "tmpfs", 0, options) == 0)
            mounted_ = true;
        else
            reason = QStringLiteral("cannot mount a tmpfs (%1); the test needs root").arg(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            umount2(folder_.constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    bool MakeReadOnly() { return mount(nullptr, folder_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

    QString reason;

private:
    QByteArray folder_;
    bool mounted_ = false;
};

class FailingSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetQuestionAnswerer([](const String&) { return true; }); // replace the earlier file
        LoadAndSplitFile(set.panes(), WritePng(dir, "photo.png", SyntheticPhoto(193, 209)));
        ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
        disk = dir.filePath("disk");
    }
    void TearDown() override { SetQuestionAnswerer(nullptr); }

    String MessageOfSave(const QString& typed)
    {
        TSavePictureDialog dialog;
        dialog.Chooser = [&](String& chosen) {
            chosen = typed;
            return true;
        };
        try {
            SaveOutput(set.panes(), &dialog);
        } catch (const Exception& error) {
            return error.Message;
        }
        ADD_FAILURE() << "the save did not fail";
        return {};
    }
    // The message names the file and the reason; the folder holds the earlier
    // file as it was and nothing else.
    void ExpectFailure(const String& message, const QString& target, const QString& reason)
    {
        EXPECT_TRUE(message.contains('"' + target + '"')) << message.toStdString();
        EXPECT_TRUE(message.contains(reason)) << message.toStdString();
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList({"picture.jpg"}))
            << "no partial or temporary file";
        EXPECT_EQ(ReadAll(disk + "/picture.jpg"), "the earlier picture");
    }

    QTemporaryDir dir;
    PaneSet set;
    QString disk;
};

} // namespace

// The bitmap is 121 KB; the disk holds 64 KB.
TEST_F(FailingSaves, AFullDiskKeepsTheEarlierFile)
{
    SmallFileSystem fs(disk, "size=64k,mode=0700");
    if (!fs.Mounted())
        GTEST_SKIP() << fs.reason.toStdString();
    const QString target = WriteFile(dir, "disk/picture.jpg", "the earlier picture");
    ExpectFailure(MessageOfSave(disk + "/picture"), target, QString::fromLocal8Bit(std::strerror(ENOSPC)));
}

// The answer to the question holds for the file asked about: a link turned
// onto another file while the user is asked does not carry the save there.
TEST_F(FailingSaves, ALinkTurnedWhileTheUserIsAskedIsNotFollowed)
{
    const QString asked = WriteFile(dir, "asked.bmp", "the file asked about");
    const QString victim = WriteFile(dir, "victim.bmp", "the victim");
    const QString link = dir.filePath("out.jpg");
    ASSERT_TRUE(QFile::link(asked, link));
    SetQuestionAnswerer([&](const String&) {
        EXPECT_TRUE(QFile::remove(link));
        EXPECT_TRUE(QFile::link(victim, link));
        return true;
    });
    TSavePictureDialog dialog;
    dialog.Chooser = [&](String& chosen) {
        chosen = dir.filePath("out");
        return true;
    };
    SaveOutput(set.panes(), &dialog);
    EXPECT_EQ(ReadAll(victim), "the victim");
    EXPECT_EQ(ReadAll(asked).left(2), "BM");
}

// Root writes into any folder whatever its permissions; a read-only file
// system stops everyone.
TEST_F(FailingSaves, AReadOnlyFolderKeepsTheEarlierFile)
{
    SmallFileSystem fs(disk, "size=1m,mode=0700");
    if (!fs.Mounted())
        GTEST_SKIP() << fs.reason.toStdString();
    const QString target = WriteFile(dir, "disk/picture.jpg", "the earlier picture");
    ASSERT_TRUE(fs.MakeReadOnly()) << std::strerror(errno);
    ExpectFailure(MessageOfSave(disk + "/new"), disk + "/new.jpg", QString::fromLocal8Bit(std::strerror(EROFS)));
    ExpectFailure(MessageOfSave(disk + "/picture"), target, "is not writable");
}

// A file with a second name is written in place, which no rename can undo:
// its space is reserved first, so a full disk leaves it as it was and says so,
// and both names still name one file.
TEST_F(FailingSaves, AFullDiskWhileWritingInPlaceLeavesTheFileAsItWas)
{
    SmallFileSystem fs(disk, "size=64k,mode=0700");
    if (!fs.Mounted())
        GTEST_SKIP() << fs.reason.toStdString();
    const QString target = WriteFile(dir, "disk/picture.jpg", "the earlier picture");
    const QString second = disk + "/second-name.jpg";
    ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(second).constData()), 0);
    const String message = MessageOfSave(disk + "/picture");
    EXPECT_TRUE(message.contains('"' + target + '"')) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << message.toStdString();
    EXPECT_TRUE(message.contains("written in place")) << message.toStdString();
    EXPECT_TRUE(message.contains("was left as it was")) << message.toStdString();
    EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"picture.jpg", "second-name.jpg"}));
    EXPECT_EQ(ReadAll(target), "the earlier picture");
    EXPECT_EQ(ReadAll(target), ReadAll(second));
}
