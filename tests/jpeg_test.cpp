// SPDX-License-Identifier: MIT
// JPEG pictures through the Load command: decoded pixels against djpeg and
// ImageMagick, libjpeg's errors, hostile headers, and the quantised paths.
#include "analysis/load_command.h"
#include "fixtures.h"
#include "platform/graphics/jpeg/jpeg_image.h"

#include <QFile>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <jerror.h>
#include <set>

namespace {

QString JpegError(int code)
{
    return QStringLiteral("JPEG error #%1").arg(code);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Where two images of one size differ: how many pixels, and the first one.
std::string Difference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return "sizes differ";
    const QImage a = AsRgb32(actual);
    const QImage e = AsRgb32(expected);
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y) && count++ == 0)
                first = QStringLiteral(" pixels differ, first at (%1, %2): %3 instead of %4")
                            .arg(x)
                            .arg(y)
                            .arg(a.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                            .arg(e.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                            .toStdString();
    return count == 0 ? std::string() : std::to_string(count) + first;
}

// A JPEG file as its marker segments, each scan header with the coded data
// that follows it. For building damaged and hostile files.
struct JpegSegments {
    struct Segment {
        quint8 marker;
        QByteArray payload; // without the marker and the length
        QByteArray data;    // after a scan header: its entropy-coded data
    };
    std::vector<Segment> segments; // after the start-of-image marker, up to the end-of-image one

    static JpegSegments Parse(const QByteArray& file)
    {
        JpegSegments parsed;
        const auto byte = [&](qsizetype at) { return static_cast<quint8>(file[at]); };
        qsizetype at = 2;
        while (at + 2 <= file.size() && byte(at) == 0xFF) {
            const quint8 marker = byte(at + 1);
            if (marker == 0xD9) {
                parsed.segments.push_back({marker, {}, {}});
                break;
            }
            const int length = (byte(at + 2) << 8) | byte(at + 3);
            Segment segment{marker, file.mid(at + 4, length - 2), {}};
            at += 2 + length;
            if (marker == 0xDA) {
                // Coded data runs to the next marker other than a stuffed 0xFF or a restart.
                qsizetype end = at;
                while (end + 1 < file.size() &&
                       !(byte(end) == 0xFF && byte(end + 1) != 0 && (byte(end + 1) < 0xD0 || byte(end + 1) > 0xD7)))
                    ++end;
                segment.data = file.mid(at, end - at);
                at = end;
            }
            parsed.segments.push_back(segment);
        }
        return parsed;
    }

    QByteArray Join() const
    {
        QByteArray file("\xFF\xD8", 2);
        for (const Segment& s : segments) {
            file.append(char(0xFF)).append(char(s.marker));
            if (s.marker != 0xD9) {
                const qsizetype length = s.payload.size() + 2;
                file.append(char(length >> 8)).append(char(length & 0xFF)).append(s.payload);
            }
            file.append(s.data);
        }
        return file;
    }

    // The index of the n-th segment (from 0) with one of the markers.
    size_t Find(std::initializer_list<quint8> markers, int n = 0) const
    {
        for (size_t i = 0; i < segments.size(); ++i)
            if (std::find(markers.begin(), markers.end(), segments[i].marker) != markers.end() && n-- == 0)
                return i;
        ADD_FAILURE() << "no such marker";
        return 0;
    }
    QByteArray& FrameHeader() { return segments[Find({0xC0, 0xC1, 0xC2, 0xC9, 0xCA})].payload; }
    QByteArray& ScanHeader(int n) { return segments[Find({0xDA}, n)].payload; }
};

void PutBigEndian16(QByteArray& bytes, int offset, int value)
{
    bytes[offset] = char(value >> 8);
    bytes[offset + 1] = char(value & 0xFF);
}

// A progressive file of `scans` scans whose pixels are those of cjpeg's own
// ten-scan progression of `image`: its second scan (the first AC coefficients
// of luma, a first pass) is repeated, tables and all, and each repeat stores
// the same coefficients again.
QByteArray WithScans(const QByteArray& progressive, int scans)
{
    JpegSegments file = JpegSegments::Parse(progressive);
    const size_t first = file.Find({0xDA}, 0);
    const size_t second = file.Find({0xDA}, 1);
    EXPECT_EQ(static_cast<quint8>(file.ScanHeader(1)[5]) >> 4, 0) << "a first pass (Ah 0)";
    const std::vector<JpegSegments::Segment> repeated(file.segments.begin() + first + 1,
                                                      file.segments.begin() + second + 1);
    const int existing = static_cast<int>(std::count_if(file.segments.begin(), file.segments.end(),
                                                        [](const auto& s) { return s.marker == 0xDA; }));
    for (int i = existing; i < scans; ++i)
        file.segments.insert(file.segments.begin() + second + 1, repeated.begin(), repeated.end());
    return file.Join();
}

// Sets the display depth the JPEG pictures see, for one test.
class DisplayDepth {
public:
    explicit DisplayDepth(int bits) : saved_(TJPEGImage::DisplayBitsPerPixel())
    {
        TJPEGImage::SetDisplayBitsPerPixel(bits);
    }
    ~DisplayDepth() { TJPEGImage::SetDisplayBitsPerPixel(saved_); }

private:
    int saved_;
};

class JpegLoad : public LoadTest {
protected:
    using LoadTest::Load;
    void Load(const QString& path)
    {
        Choose(path);
        Load();
    }

    // The message of the error `action` raises, checking its class.
    template <class E>
    QString ErrorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const E& error) {
            return error.Message;
        } catch (const Exception& error) {
            ADD_FAILURE() << "raised another kind of error: " << error.Message.toStdString();
            return error.Message;
        }
        ADD_FAILURE() << "no error";
        return {};
    }
    template <class E>
    QString ErrorOfLoad(const QString& path)
    {
        return ErrorOf<E>([&] { Load(path); });
    }

    // Loads a good picture so that the panes hold something a failure could spoil.
    void LoadAPicture()
    {
        Load(MakeJpeg(dir, "good.jpg", SyntheticPhoto(193, 209)));
        source = set[1]->Picture->Graphic;
        panes.clear();
        for (int pane = 2; pane <= 6; ++pane)
            panes.push_back(PanePixels(set[pane]));
    }
    void ExpectPanesUnchanged(int from)
    {
        for (int pane = from; pane <= 6; ++pane)
            EXPECT_EQ(PanePixels(set[pane]), panes[pane - 2]) << "pane " << pane;
    }
    void ExpectWorkingPaneWhite()
    {
        for (TColor v : PanePixels(set[2]))
            ASSERT_EQ(v, clWhite);
    }

    // A file cjpeg makes of `image`, then changed by `patch`.
    QString Patched(const QString& name, const QImage& image, const QStringList& cjpegOptions,
                    const std::function<void(JpegSegments&)>& patch)
    {
        JpegSegments file = JpegSegments::Parse(ReadAll(MakeJpeg(dir, name + ".orig.jpg", image, cjpegOptions)));
        patch(file);
        return WriteFile(dir, name, file.Join());
    }

    TGraphic* source = nullptr;
    std::vector<std::vector<TColor>> panes;
};

struct DecodeCase {
    const char* name;
    QStringList cjpegOptions;
    QStringList djpegOptions;
    bool grey;
    int scansKept = 0; // when set, the file ends after that many scans
};

void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegDecode : public JpegLoad, public ::testing::WithParamInterface<DecodeCase> {};

const QStringList kFloat = {"-dct", "float"};
const QStringList kFloatQuantised = {"-dct", "float", "-colors", "236"};

} // namespace

// A pane-sized JPEG reaches the working pane unscaled, so its pixels there are
// the decoder's: they must be what libjpeg-turbo's own djpeg makes of the file
// with the same settings (djpeg's defaults are block smoothing and fancy
// upsampling on, one pass, Floyd-Steinberg two-pass quantisation).
TEST_P(JpegDecode, WorkingPaneHoldsWhatDjpegDecodes)
{
    const DecodeCase& c = GetParam();
    QString path = MakeJpeg(dir, "picture.jpg", SyntheticPhoto(193, 209, c.grey), c.cjpegOptions);
    if (c.scansKept > 0) {
        JpegSegments file = JpegSegments::Parse(ReadAll(path));
        file.segments.resize(file.Find({0xDA}, c.scansKept - 1) + 1);
        file.segments.push_back({0xD9, {}, {}});
        path = WriteFile(dir, "first-scans.jpg", file.Join());
    }
    Load(path);
    const auto* jpeg = dynamic_cast<TJPEGImage*>(static_cast<TGraphic*>(set[1]->Picture->Graphic));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Grayscale(), c.grey);
    EXPECT_EQ(jpeg->ProgressiveEncoding(), c.cjpegOptions.contains("-progressive"));
    const QImage expected = DjpegDecode(path, c.djpegOptions);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(Difference(CanvasImage(set[2]), expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDecode,
    ::testing::Values(DecodeCase{"baseline_420", {"-sample", "2x2"}, kFloat, false},
                      DecodeCase{"baseline_444", {"-sample", "1x1"}, kFloat, false},
                      DecodeCase{"baseline_422", {"-sample", "2x1"}, kFloat, false},
                      DecodeCase{"progressive_420", {"-sample", "2x2", "-progressive"}, kFloat, false},
                      DecodeCase{"progressive_444", {"-sample", "1x1", "-progressive"}, kFloat, false},
                      // Block smoothing only shows while AC coefficients are still coarse.
                      DecodeCase{"progressive_first_scans", {"-sample", "2x2", "-progressive"}, kFloat, false, 3},
                      DecodeCase{"arithmetic_420", {"-sample", "2x2", "-arithmetic"}, kFloat, false},
                      DecodeCase{"greyscale", {"-grayscale"}, kFloatQuantised, true},
                      DecodeCase{"greyscale_progressive", {"-grayscale", "-progressive"}, kFloatQuantised, true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// A picture of photo size (several megabytes decoded) is decoded exactly, once.
TEST_F(JpegLoad, ALargePictureIsDecodedLikeDjpegAndKept)
{
    const QString path = MakeJpeg(dir, "large.jpg", SyntheticPhoto(1500, 1000), {"-sample", "2x2"});
    Load(path);
    TGraphic* picture = set[1]->Picture->Graphic;
    const QImage& decoded = picture->DecodedImage();
    EXPECT_EQ(Difference(decoded, DjpegDecode(path, kFloat)), "");
    EXPECT_EQ(picture->DecodedImage().constBits(), decoded.constBits()) << "kept, not decoded again";
}

TEST_F(JpegLoad, GreyscaleHoldsOnlyTheDitheredLevelsOfTheColourMap)
{
    // A ramp over every grey, so that a level the colour map lacks would occur.
    QImage ramp(193, 209, QImage::Format_Grayscale8);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.scanLine(y)[x] = static_cast<uchar>((x * 255 / 192 + y % 3) % 256);
    Load(MakeJpeg(dir, "ramp.jpg", ramp, {"-grayscale", "-quality", "95"}));

    std::set<int> allowed;
    for (int j = 0; j < 236; ++j)
        allowed.insert((255 * j + 117) / 235);
    ASSERT_EQ(allowed.size(), 236u);
    EXPECT_EQ(allowed.count(6), 0u);

    const std::vector<TColor> red = PanePixels(set[4]);
    const std::vector<TColor> green = PanePixels(set[5]);
    const std::vector<TColor> blue = PanePixels(set[6]);
    std::set<int> seen;
    for (size_t i = 0; i < red.size(); ++i) {
        const int level = static_cast<int>(red[i]);
        ASSERT_EQ(green[i] >> 8, red[i]) << "the three channels hold the same grey";
        ASSERT_EQ(blue[i] >> 16, red[i]);
        ASSERT_EQ(allowed.count(level), 1u) << "level " << level << " at pixel " << i;
        seen.insert(level);
    }
    EXPECT_GT(seen.size(), 200u) << "the ramp spreads over the colour map";
}

TEST_F(JpegLoad, AnEightBitDisplayQuantisesColourLikeDjpeg)
{
    const DisplayDepth depth(8);
    for (const char* sampling : {"2x2", "1x1"}) {
        const QString path = MakeJpeg(dir, QStringLiteral("colour-%1.jpg").arg(sampling),
                                      SyntheticPhoto(193, 209), {"-sample", sampling});
        Load(path);
        EXPECT_EQ(Difference(CanvasImage(set[2]), DjpegDecode(path, kFloatQuantised)), "") << sampling;
        const std::vector<TColor> pixels = PanePixels(set[2]);
        EXPECT_LE(std::set<TColor>(pixels.begin(), pixels.end()).size(), 236u) << sampling;
    }
}

TEST_F(JpegLoad, CmykIsShownAsImageMagickConvertsItToRgb)
{
    QImage photo = SyntheticPhoto(193, 209);
    const QString png = dir.filePath("photo.png");
    ASSERT_TRUE(photo.save(png));
    const QString cmyk = dir.filePath("cmyk.jpg");
    RunProgram(CONVERT_PROGRAM, {png, "-colorspace", "CMYK", "-quality", "95", cmyk});
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(RunProgram(CONVERT_PROGRAM, {cmyk, "-colorspace", "sRGB", "png:-"})));

    Load(cmyk);
    const QImage actual = CanvasImage(set[2]);
    ASSERT_EQ(actual.size(), expected.size());
    // ImageMagick decodes with libjpeg's integer IDCT, Prism with the float one:
    // a sample may differ by a level or two, which K can double.
    int worst = 0;
    double total = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            for (int d : {qRed(a) - qRed(e), qGreen(a) - qGreen(e), qBlue(a) - qBlue(e)}) {
                worst = std::max(worst, std::abs(d));
                total += std::abs(d);
            }
        }
    EXPECT_LE(worst, 4);
    EXPECT_LT(total / (3.0 * actual.width() * actual.height()), 0.5);
}

// libjpeg's header errors are raised by the load, and change no pane.
TEST_F(JpegLoad, HeaderErrorsAreRaisedAtLoadWithLibjpegsCode)
{
    LoadAPicture();
    const QImage grey = SyntheticPhoto(16, 16, true);
    const struct {
        const char* name;
        QString path;
        int code;
    } cases[] = {
        {"text", WriteFile(dir, "notes.jpg", "hello, this is no picture"), JERR_NO_SOI},
        {"tables only", Patched("tables.jpg", grey, {"-grayscale"},
                                [](JpegSegments& file) {
                                    std::erase_if(file.segments, [](const JpegSegments::Segment& s) {
                                        return s.marker != 0xDB && s.marker != 0xC4;
                                    });
                                    file.segments.push_back({0xD9, {}, {}});
                                }),
         JERR_NO_IMAGE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOfLoad<EJPEG>(c.path), JpegError(c.code)) << c.name;
        EXPECT_EQ(set[1]->Picture->Graphic, source) << c.name;
        ExpectPanesUnchanged(2);
    }
}

// Refusals that are not libjpeg's name the file, and come before any pixel.
TEST_F(JpegLoad, UnshownPicturesAreRefusedAtLoadNamingTheFile)
{
    LoadAPicture();
    const QImage small = SyntheticPhoto(16, 16);
    const auto declaring = [](int width, int height) {
        return [width, height](JpegSegments& file) {
            QByteArray& frame = file.FrameHeader();
            PutBigEndian16(frame, 1, height);
            PutBigEndian16(frame, 3, width);
        };
    };
    const auto components = [](int count) {
        return [count](JpegSegments& file) {
            QByteArray& frame = file.FrameHeader();
            frame.truncate(6 + 3); // keep the one grey component, the scan's
            frame[5] = char(count);
            for (int id = 2; id <= count; ++id)
                frame.append(char(id)).append(char(0x11)).append(char(0));
        };
    };
    const struct {
        const char* name;
        QString path;
        const char* says;
    } cases[] = {
        {"65,500 x 65,500 baseline", Patched("huge.jpg", small, {}, declaring(65500, 65500)), "65,500 x 65,500"},
        {"65,500 x 65,500 progressive", Patched("huge-progressive.jpg", small, {"-progressive"},
                                                declaring(65500, 65500)),
         "65,500 x 65,500"},
        {"16,385 x 16,384", Patched("over.jpg", small, {}, declaring(16385, 16384)), "16,385 x 16,384"},
        {"two components", Patched("two.jpg", SyntheticPhoto(16, 16, true), {"-grayscale"}, components(2)),
         "2 colour components"},
        {"five components", Patched("five.jpg", SyntheticPhoto(16, 16, true), {"-grayscale"}, components(5)),
         "5 colour components"},
    };
    for (const auto& c : cases) {
        const QString message = ErrorOfLoad<EInvalidGraphic>(c.path);
        EXPECT_TRUE(message.contains(c.path)) << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << c.name << ": " << message.toStdString();
        EXPECT_FALSE(message.startsWith("JPEG error")) << c.name;
        EXPECT_EQ(set[1]->Picture->Graphic, source) << c.name;
        ExpectPanesUnchanged(2);
    }
}

TEST_F(JpegLoad, AnEmptyFileLoadsAndFailsAtTheFirstDraw)
{
    LoadAPicture();
    const QString empty = WriteFile(dir, "empty.jpg", QByteArray());
    TPicture picture;
    EXPECT_NO_THROW(picture.LoadFromFile(empty));
    TGraphic* graphic = picture.Graphic;
    EXPECT_EQ(ErrorOf<EJPEG>([&] { graphic->DecodedImage(); }), JpegError(JERR_INPUT_EMPTY));

    EXPECT_EQ(ErrorOfLoad<EJPEG>(empty), JpegError(JERR_INPUT_EMPTY));
    EXPECT_NE(set[1]->Picture->Graphic, source) << "the empty picture was loaded";
    ExpectWorkingPaneWhite();
    ExpectPanesUnchanged(3);
}

TEST_F(JpegLoad, ACutOffFileDecodesAsFarAsItsDataGoes)
{
    const QString whole = MakeJpeg(dir, "whole.jpg", SyntheticPhoto(193, 209), {"-sample", "1x1"});
    Load(whole);
    const QImage complete = CanvasImage(set[2]);
    const QByteArray bytes = ReadAll(whole);
    const QString cut = WriteFile(dir, "cut.jpg", bytes.left(bytes.size() * 6 / 10));

    EXPECT_NO_THROW(Load(cut));
    // The rows whose data is all there come out as from the whole file.
    const QImage top = CanvasImage(set[2]).copy(0, 0, 193, 48);
    EXPECT_EQ(Difference(top, complete.copy(0, 0, 193, 48)), "");
    EXPECT_NE(CanvasImage(set[2]), complete);
}

TEST_F(JpegLoad, AFileOfMoreThan500ScansIsRefusedAtTheDraw)
{
    const QString original = MakeJpeg(dir, "progressive.jpg", SyntheticPhoto(193, 209), {"-progressive"});
    const QByteArray progressive = ReadAll(original);
    Load(WriteFile(dir, "500.jpg", WithScans(progressive, 500)));
    EXPECT_EQ(Difference(CanvasImage(set[2]), DjpegDecode(original, kFloat)), "");

    LoadAPicture();
    const QString over = WriteFile(dir, "501.jpg", WithScans(progressive, 501));
    const QString message = ErrorOfLoad<EInvalidGraphic>(over);
    EXPECT_TRUE(message.contains(over)) << message.toStdString();
    EXPECT_TRUE(message.contains("more than 500 scans")) << message.toStdString();
    ExpectWorkingPaneWhite();
    ExpectPanesUnchanged(3);
}

// A picture whose scans libjpeg rejects: the draw raises libjpeg's error after
// the working pane was cleared; the source pane keeps the picture, every later
// decode raises the same error, and painting it shows an empty pane.
TEST_F(JpegLoad, AFailedDecodeIsRaisedAgainButNeverByARepaint)
{
    LoadAPicture();
    const QString broken = Patched("broken.jpg", SyntheticPhoto(193, 209), {"-progressive"}, [](JpegSegments& file) {
        QByteArray& scan = file.ScanHeader(0); // DC only
        scan[2 + 2 * int(scan[0])] = char(5);           // now claims AC coefficients too
    });
    EXPECT_EQ(ErrorOfLoad<EJPEG>(broken), JpegError(JERR_BAD_PROGRESSION));
    ExpectWorkingPaneWhite();
    ExpectPanesUnchanged(3);

    TGraphic* picture = set[1]->Picture->Graphic;
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture), nullptr);
    EXPECT_TRUE(picture->DecodedImageOrNull().isNull());
    EXPECT_NO_THROW(set[1]->grab());
    EXPECT_EQ(ErrorOf<EJPEG>([&] { picture->DecodedImage(); }), JpegError(JERR_BAD_PROGRESSION));
    Cancel();
    EXPECT_EQ(ErrorOf<EJPEG>([&] { Load(); }), JpegError(JERR_BAD_PROGRESSION));
    EXPECT_EQ(set[1]->Picture->Graphic, picture);
}
