// SPDX-License-Identifier: MIT
// JPEG pictures through the Load command: decoded pixels against djpeg and
// ImageMagick, libjpeg's errors, hostile headers, and the quantised paths.
#include "analysis/load_command.h"
#include "fixtures.h"
#include "platform/graphics/decode_cancellation.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/jpeg/jpeg_decompressor.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/jpeg/jpeg_markers.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/resample.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <jerror.h>
#include <set>
#include <thread>
#include <utility>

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
    const int existing = static_cast<int>(
        std::count_if(file.segments.begin(), file.segments.end(), [](const auto& s) { return s.marker == 0xDA; }));
    for (int i = existing; i < scans; ++i)
        file.segments.insert(file.segments.begin() + second + 1, repeated.begin(), repeated.end());
    return file.Join();
}

QByteArray Segment(quint8 marker, const QByteArray& payload)
{
    QByteArray segment(2, char(0xFF));
    segment[1] = char(marker);
    const qsizetype length = payload.size() + 2;
    return segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
}

// How many scans djpeg starts on the file: its trace names each one.
qint64 DjpegScans(const QString& path)
{
    QProcess djpeg;
    djpeg.start(DJPEG_PROGRAM, {"-verbose", "-outfile", "/dev/null", path});
    djpeg.waitForFinished(-1);
    return djpeg.readAllStandardError().count("Start Of Scan");
}

// A token that asks `query` at once and on every call, bound to this thread.
std::shared_ptr<const DecodeCancelToken> AskingAtOnce(DecodeCancelQuery query)
{
    return std::make_shared<const DecodeCancelToken>(std::move(query), std::chrono::milliseconds(0),
                                                     std::chrono::milliseconds(0));
}

// Puts a question in the decode options for one scope.
class CancelQuery {
public:
    CancelQuery(DecodeOptions& options, DecodeCancelQuery query) : options_(options), saved_(options.cancel)
    {
        options.cancel = AskingAtOnce(std::move(query));
    }
    ~CancelQuery() { options_.cancel = saved_; }

private:
    DecodeOptions& options_;
    std::shared_ptr<const DecodeCancelToken> saved_;
};

// Sets the display depth in the decode options for one scope.
class DisplayDepth {
public:
    DisplayDepth(DecodeOptions& options, int bits) : options_(options), saved_(options.displayBitsPerPixel)
    {
        options.displayBitsPerPixel = bits;
    }
    ~DisplayDepth() { options_.displayBitsPerPixel = saved_; }

private:
    DecodeOptions& options_;
    int saved_;
};

// Rewrites the file in place with `bytes` (of its own size): the same inode,
// its modification time put back afterwards, as rsync --inplace -t leaves it.
void RewriteInPlaceKeepingTheTime(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = FileNameBytes(path);
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    ASSERT_EQ(before.st_size, bytes.size());
    const int descriptor = ::open(name.constData(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    ::close(descriptor);
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Waits until the file system's clock has passed the change time of `path`,
// so that a change made from now on gives it another one.
void LetTheChangeTimePass(const QString& path)
{
    struct stat file {};
    ASSERT_EQ(::stat(FileNameBytes(path).constData(), &file), 0);
    const QByteArray probe = FileNameBytes(path) + ".clock";
    for (;;) {
        const int descriptor = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
        ASSERT_EQ(::utimensat(AT_FDCWD, probe.constData(), nullptr, 0), 0);
        struct stat now {};
        ASSERT_EQ(::stat(probe.constData(), &now), 0);
        if (now.st_ctim.tv_sec > file.st_ctim.tv_sec ||
            (now.st_ctim.tv_sec == file.st_ctim.tv_sec && now.st_ctim.tv_nsec > file.st_ctim.tv_nsec))
            return;
        QThread::msleep(1);
    }
}

// Two JPEG files of one size in bytes whose pictures differ: the smaller is
// padded with a comment segment after its start-of-image marker.
std::pair<QByteArray, QByteArray> TwoJpegsOfOneSize(const QByteArray& first, const QByteArray& second)
{
    const qsizetype size = std::max(first.size(), second.size()) + 8;
    const auto padded = [size](const QByteArray& jpeg) {
        const qsizetype length = size - jpeg.size() - 2; // the marker's two bytes not counted
        QByteArray comment("\xFF\xFE", 2);
        comment += char(length >> 8);
        comment += char(length & 0xFF);
        comment += QByteArray(length - 2, 'x');
        return jpeg.left(2) + comment + jpeg.mid(2);
    };
    return {padded(first), padded(second)};
}

class JpegLoad : public LoadTest {
protected:
    using LoadTest::Load;
    void Load(const QString& path)
    {
        Choose(path);
        Load();
    }

    // The message of the error `action` raises, checking its class.
    template <class E> QString ErrorOf(const std::function<void()>& action)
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
    template <class E> QString ErrorOfLoad(const QString& path)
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

// A patch that makes a file's frame header declare width x height pixels.
auto declaring(int width, int height)
{
    return [width, height](JpegSegments& file) {
        QByteArray& frame = file.FrameHeader();
        PutBigEndian16(frame, 1, height);
        PutBigEndian16(frame, 3, width);
    };
}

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

// Large pictures of other sizes are stretched while they decode: the working pane
// must hold the stretch of what djpeg decodes, cut-off files and quantised
// pictures included, as the stretch of the whole decoded picture gives it.
TEST_F(JpegLoad, APictureStretchedWhileItDecodesIsTheStretchOfWhatDjpegDecodes)
{
    struct Case {
        const char* name;
        QImage picture;
        QStringList cjpegOptions;
        QStringList djpegOptions;
        double keptShare; // of the file's bytes
    };
    const std::vector<Case> cases = {
        {"colour.jpg", SyntheticPhoto(1301, 851), {"-sample", "2x2"}, kFloat, 1.0},
        {"grown.jpg", SyntheticPhoto(90, 150), {"-sample", "1x1"}, kFloat, 1.0},
        {"greyscale.jpg", SyntheticPhoto(1024, 1031, true), {"-grayscale"}, kFloatQuantised, 1.0},
        {"progressive.jpg", SyntheticPhoto(1280, 960), {"-progressive"}, kFloat, 1.0},
        {"cut.jpg", SyntheticPhoto(640, 2000), {"-sample", "1x1"}, kFloat, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = MakeJpeg(dir, QStringLiteral("whole-") + c.name, c.picture, c.cjpegOptions);
        const QByteArray bytes = ReadAll(whole);
        const QString path = WriteFile(dir, c.name, bytes.left(static_cast<qsizetype>(bytes.size() * c.keptShare)));
        Load(path);
        // djpeg refuses a cut-off file: there the decoded picture itself, which
        // the other tests hold to djpeg's, is the reference.
        const QImage decoded =
            c.keptShare < 1 ? set[1]->Picture->Graphic->DecodedImage() : DjpegDecode(path, c.djpegOptions);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(Difference(CanvasImage(set[2]), AsRgb32(ResampleImage(decoded, QSize(193, 209)))), "");
    }
}

// Where pictures keep only their stretch, a large one's working pane holds the
// same stretch of what djpeg decodes, its levels are the same counts, and
// asking for its pixels afterwards decodes it again, whole; decoded ahead too.
TEST_F(JpegLoad, APictureKeptOnlyAsItsStretchDecodesWholeWhenItsPixelsAreAskedFor)
{
    const QString path = MakeJpeg(dir, "large.jpg", SyntheticPhoto(1301, 851), {"-sample", "2x2"});
    const QImage expected = DjpegDecode(path, kFloat);
    const RgbLevelCounts counts = CountLevels(expected);
    options.onlyStretches = true;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "decoded ahead" : "decoded by the load");
        options.ahead.reset();
        if (ahead) {
            DecodeOptions early = options;
            early.stretchSizes = {QSize(193, 209)};
            options.ahead = std::make_shared<DecodeAhead>(path, early);
        }
        Load(path);
        TGraphic* picture = set[1]->Picture->Graphic;
        EXPECT_EQ(Difference(CanvasImage(set[2]), AsRgb32(ResampleImage(expected, QSize(193, 209)))), "");
        ASSERT_NE(picture->Levels(), nullptr);
        EXPECT_EQ(picture->Levels()->counts, counts);
        EXPECT_FALSE(picture->StretchedImage(QSize(193, 209)).isNull());
        EXPECT_EQ(Difference(AsRgb32(picture->StretchedImage(QSize(100, 100))),
                             AsRgb32(ResampleImage(expected, QSize(100, 100)))),
                  "")
            << "another size: the stretch of the whole picture";
        EXPECT_EQ(Difference(picture->DecodedImage(), expected), "");
        EXPECT_EQ(picture->Levels()->counts, counts);
    }
}

// Loads with other options in one process, in either order, each decode as
// their own options say: full pixels kept or only the stretch (asking for the
// pixels then decodes again), quantised for an 8-bit display or not.
TEST_F(JpegLoad, EachLoadDecodesAsItsOwnOptionsSayInEitherOrder)
{
    const QString path = MakeJpeg(dir, "large.jpg", SyntheticPhoto(1301, 851), {"-sample", "2x2"});
    const QSize working(193, 209);
    struct Way {
        const char* name;
        DecodeOptions options;
        bool quantised;
        bool pixelsKept;
    };
    std::vector<Way> ways(3);
    ways[0] = {"full pixels", {}, false, true};
    ways[1] = {"only the stretch, on one thread", {}, false, false};
    ways[1].options.threads = 1;
    ways[1].options.onlyStretches = true;
    ways[2] = {"an 8-bit display", {}, true, true};
    ways[2].options.displayBitsPerPixel = 8;
    const QImage full = DjpegDecode(path, kFloat);
    const QImage quantised = DjpegDecode(path, kFloatQuantised);
    for (const bool reversed : {false, true}) {
        std::vector<Way> order = ways;
        if (reversed)
            std::reverse(order.begin(), order.end());
        std::vector<std::unique_ptr<TPicture>> pictures;
        std::vector<std::shared_ptr<int>> decodesAsked;
        for (Way& way : order) {
            way.options.stretchSizes = {working};
            auto asked = std::make_shared<int>(0);
            way.options.cancel = AskingAtOnce([asked] { return ++*asked, false; });
            pictures.push_back(std::make_unique<TPicture>());
            pictures.back()->LoadFromFile(path, way.options);
            decodesAsked.push_back(asked);
        }
        for (size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(std::string(order[i].name) + (reversed ? ", reversed" : ""));
            TGraphic* picture = pictures[i]->Graphic;
            const QImage& expected = order[i].quantised ? quantised : full;
            EXPECT_EQ(Difference(AsRgb32(picture->StretchedImage(working)), AsRgb32(ResampleImage(expected, working))),
                      "");
            const int askedByTheStretch = *decodesAsked[i];
            EXPECT_GT(askedByTheStretch, 0);
            EXPECT_EQ(Difference(picture->DecodedImage(), expected), "");
            EXPECT_EQ(*decodesAsked[i] == askedByTheStretch, order[i].pixelsKept) << "decoded again for its pixels";
        }
    }
}

// A picture decoded ahead of its load is taken over only as it would have been
// loaded: the same file unchanged, and failures met again by the load itself.
TEST_F(JpegLoad, APictureDecodedAheadIsTheOneTheLoadWouldDecode)
{
    const QString path = MakeJpeg(dir, "ahead.jpg", SyntheticPhoto(800, 600), {"-sample", "2x2"});
    Load(path);
    const QImage normal = CanvasImage(set[2]);

    options.ahead = std::make_shared<DecodeAhead>(path, options);
    Load(path);
    EXPECT_EQ(Difference(CanvasImage(set[2]), normal), "");
    EXPECT_EQ(Difference(set[1]->Picture->Graphic->DecodedImage(), DjpegDecode(path, kFloat)), "");

    // Rewritten between the decode ahead and the load: the load reads it anew.
    options.ahead = std::make_shared<DecodeAhead>(path, options);
    options.ahead->Wait();
    const QString other = MakeJpeg(dir, "other.jpg", SyntheticPhoto(800, 600, true), {"-sample", "2x2"});
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(other, path));
    Load(path);
    EXPECT_EQ(Difference(set[1]->Picture->Graphic->DecodedImage(), DjpegDecode(path, kFloatQuantised)), "");

    // The decode ahead never asks whether to stop: the question reads the
    // window's input, which only the window's thread may.
    {
        std::atomic<int> askedElsewhere = 0;
        const Qt::HANDLE mainThread = QThread::currentThreadId();
        const CancelQuery query(options, [&] {
            if (QThread::currentThreadId() != mainThread)
                ++askedElsewhere;
            return false;
        });
        options.ahead = std::make_shared<DecodeAhead>(path, options);
        Load(path);
        EXPECT_EQ(askedElsewhere, 0);
    }

    // A file that fails ahead fails at its own load and draw, as without it.
    const QString empty = WriteFile(dir, "empty.jpg", {});
    options.ahead = std::make_shared<DecodeAhead>(empty, options);
    EXPECT_EQ(ErrorOfLoad<EJPEG>(empty), QStringLiteral("JPEG error #%1").arg(JERR_INPUT_EMPTY));
    ExpectWorkingPaneWhite();
}

// The decode ahead checks the very file the load opens, by its change time
// too: a file rewritten after it was read ahead is read anew by the load,
// whether it was rewritten in place at its size with its modification time
// put back, or its name is not UTF-8 and another file holds that name's
// U+FFFD spelling.
TEST_F(JpegLoad, AFileChangedAfterItsDecodeAheadIsReadAnew)
{
    const auto [before, after] =
        TwoJpegsOfOneSize(ReadAll(MakeJpeg(dir, "before.jpg", SyntheticPhoto(800, 600), {"-sample", "2x2"})),
                          ReadAll(MakeJpeg(dir, "after.jpg", SyntheticPhoto(800, 600, true), {"-sample", "2x2"})));
    struct Case {
        const char* name;
        QByteArray fileName; // its bytes
        bool inPlace;
    };
    const std::vector<Case> cases = {
        {"rewritten in place, the modification time put back", "in-place.jpg", true},
        {"a name that is not UTF-8, beside its U+FFFD spelling", "caf\xe9.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = FileNameFromBytes(FileNameBytes(dir.path()) + '/' + c.fileName);
        const auto write = [](const QString& name, const QByteArray& bytes) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        };
        // Qt's own file classes spell the name with U+FFFD: that file stays as it was.
        write(QFile::decodeName(FileNameBytes(path)), before);
        const int descriptor = ::open(FileNameBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, before.constData(), size_t(before.size())), before.size());
        ::close(descriptor);

        options.ahead = std::make_shared<DecodeAhead>(path, options);
        options.ahead->Wait();
        LetTheChangeTimePass(path);
        if (c.inPlace) {
            RewriteInPlaceKeepingTheTime(path, after);
        } else {
            ASSERT_EQ(::unlink(FileNameBytes(path).constData()), 0);
            const int again = ::open(FileNameBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(again, 0);
            ASSERT_EQ(::write(again, after.constData(), size_t(after.size())), after.size());
            ::close(again);
        }
        Load(path);
        const QString copy = WriteFile(dir, "expected.jpg", after);
        EXPECT_EQ(Difference(set[1]->Picture->Graphic->DecodedImage(), DjpegDecode(copy, kFloatQuantised)), "");
    }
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
    const DisplayDepth depth(options, 8);
    for (const char* sampling : {"2x2", "1x1"}) {
        const QString path = MakeJpeg(dir, QStringLiteral("colour-%1.jpg").arg(sampling), SyntheticPhoto(193, 209),
                                      {"-sample", sampling});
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
        {"tables only",
         Patched("tables.jpg", grey, {"-grayscale"},
                 [](JpegSegments& file) {
                     std::erase_if(file.segments,
                                   [](const JpegSegments::Segment& s) { return s.marker != 0xDB && s.marker != 0xC4; });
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
        {"65,500 x 65,500 progressive",
         Patched("huge-progressive.jpg", small, {"-progressive"}, declaring(65500, 65500)), "65,500 x 65,500"},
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

// The 256-megapixel limit, checked on the header: a picture of exactly 16,384 x
// 16,384 loads (its pixels are decoded only when drawn), one pixel more on
// either side is refused.
TEST_F(JpegLoad, TheSizeLimitAdmitsExactly16384By16384)
{
    const QImage small = SyntheticPhoto(16, 16);
    const QString atTheLimit = Patched("limit.jpg", small, {}, declaring(16384, 16384));
    TPicture picture;
    ASSERT_NO_THROW(picture.LoadFromFile(atTheLimit));
    EXPECT_EQ(picture.Graphic->Width, 16384);
    EXPECT_EQ(picture.Graphic->Height, 16384);

    for (auto [width, height] : {std::pair{16385, 16384}, {16384, 16385}}) {
        const QString over =
            Patched(QStringLiteral("over-%1x%2.jpg").arg(width).arg(height), small, {}, declaring(width, height));
        TPicture refused;
        try {
            refused.LoadFromFile(over);
            ADD_FAILURE() << width << " x " << height << " loaded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_TRUE(error.Message.contains("larger than the 268,435,456 pixels")) << error.Message.toStdString();
        }
        EXPECT_EQ(refused.Graphic, nullptr);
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
    TImage empty;
    empty.Width = int(set[1]->Width);
    empty.Height = int(set[1]->Height);
    const QImage emptyPane = empty.grab().toImage();
    ASSERT_NE(set[1]->grab().toImage(), emptyPane) << "the good picture shows";
    const QString broken = Patched("broken.jpg", SyntheticPhoto(193, 209), {"-progressive"}, [](JpegSegments& file) {
        QByteArray& scan = file.ScanHeader(0); // DC only
        scan[2 + 2 * int(scan[0])] = char(5);  // now claims AC coefficients too
    });
    EXPECT_EQ(ErrorOfLoad<EJPEG>(broken), JpegError(JERR_BAD_PROGRESSION));
    ExpectWorkingPaneWhite();
    ExpectPanesUnchanged(3);

    TGraphic* picture = set[1]->Picture->Graphic;
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture), nullptr);
    EXPECT_TRUE(picture->DecodedImageOrNull().isNull());
    EXPECT_EQ(set[1]->grab().toImage(), emptyPane) << "painting it shows an empty pane, and raises nothing";
    EXPECT_EQ(ErrorOf<EJPEG>([&] { picture->DecodedImage(); }), JpegError(JERR_BAD_PROGRESSION));
    Cancel();
    EXPECT_EQ(ErrorOf<EJPEG>([&] { Load(); }), JpegError(JERR_BAD_PROGRESSION));
    EXPECT_EQ(set[1]->Picture->Graphic, picture);
}

// Scans as libjpeg meets them, against djpeg's own trace: markers in other
// segments, stuffed bytes and restart markers in the coded data, and whatever
// follows the end of the image do not count.
TEST_F(JpegLoad, ScansAreCountedAsDjpegMeetsThem)
{
    const QImage photo = SyntheticPhoto(64, 48);
    const QByteArray progressive = ReadAll(MakeJpeg(dir, "progressive.jpg", photo, {"-progressive"}));
    QByteArray commented = progressive;
    commented.insert(2, Segment(0xFE, QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10)));
    QByteArray trailing = progressive + Segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    QByteArray filled = progressive;
    filled.insert(filled.indexOf("\xFF\xDA", 3), QByteArray(3, char(0xFF))); // fill bytes before a scan
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"baseline", MakeJpeg(dir, "baseline.jpg", photo)},
        {"progressive", MakeJpeg(dir, "p.jpg", photo, {"-progressive"})},
        {"progressive, restart every MCU", MakeJpeg(dir, "restart.jpg", photo, {"-progressive", "-restart", "1B"})},
        {"baseline, restart every MCU", MakeJpeg(dir, "restart-baseline.jpg", photo, {"-restart", "1B"})},
        {"greyscale progressive",
         MakeJpeg(dir, "grey.jpg", SyntheticPhoto(64, 48, true), {"-grayscale", "-progressive"})},
        {"arithmetic progressive", MakeJpeg(dir, "arith.jpg", photo, {"-arithmetic", "-progressive"})},
        {"a scan header in a comment", WriteFile(dir, "commented.jpg", commented)},
        {"a scan after the end", WriteFile(dir, "trailing.jpg", trailing)},
        {"fill bytes", WriteFile(dir, "filled.jpg", filled)},
        {"cut off", WriteFile(dir, "cut.jpg", progressive.left(progressive.size() / 2))},
        {"100 empty scans", WriteFile(dir, "empty-scans.jpg", EmptyScans(64, 48, 3, 100))},
        {"100 empty scans, restart interval 1", WriteFile(dir, "empty-restart.jpg", EmptyScans(64, 48, 3, 100, 1))},
    };
    for (const auto& c : cases) {
        const qint64 expected = DjpegScans(c.path);
        EXPECT_GT(expected, 0) << c.name;
        EXPECT_EQ(CountJpegScans(ReadAll(c.path)), expected) << c.name;
    }
    EXPECT_EQ(CountJpegScans(QByteArray("no JPEG file at all")), 0);
    EXPECT_EQ(CountJpegScans(QByteArray()), 0);
}

// Scans times pixels: every real photograph of up to 256 megapixels passes,
// with room to spare; what a hostile file asks for does not.
TEST(JpegDecodeWork, TheBudgetLetsPhotographsThroughAndStopsFloods)
{
    const struct {
        const char* name;
        qint64 scans, width, height;
        bool allowed;
    } cases[] = {
        {"progressive colour at 256 megapixels", 10, 16384, 16384, true},
        {"progressive CMYK at 256 megapixels", 18, 16384, 16384, true},
        {"50 scans at 256 megapixels", 50, 16384, 16384, true},
        {"51 scans at 256 megapixels", 51, 16384, 16384, false},
        {"500 scans at 26.8 megapixels", 500, 5000, 5368, true},
        {"500 scans at 26.9 megapixels", 500, 5000, 5369, false},
        {"500 scans on a pane", 500, 193, 209, true},
        {"498 scans at 16,000 x 16,000", 498, 16000, 16000, false},
        {"a billion scans of one pixel", 1000000000, 1, 1, true},
        {"no scans", 0, 65500, 65500, true},
        {"four scans at 65,500 x 65,500", 4, 65500, 65500, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JpegDecodeWorkAllowed(c.scans, c.width, c.height), c.allowed) << c.name;
}

// Files of a few kilobytes whose empty scans over a huge declared size once
// kept a core busy for a minute and took gigabytes: refused at load, from their
// markers alone, before anything of their size exists.
TEST_F(JpegLoad, FloodsOfEmptyScansAreRefusedAtLoad)
{
    LoadAPicture();
    const struct {
        const char* name;
        QByteArray file;
        const char* says;
    } cases[] = {
        {"498 scans over 16,000 x 16,000", EmptyScans(16000, 16000, 3, 498), "498 scans over 16,000 x 16,000"},
        {"restart interval 1", EmptyScans(16000, 16000, 3, 498, 1), "498 scans over 16,000 x 16,000"},
        {"CMYK", EmptyScans(16000, 16000, 4, 498), "498 scans over 16,000 x 16,000"},
        {"51 scans at 256 megapixels", EmptyScans(16384, 16384, 1, 51), "51 scans over 16,384 x 16,384"},
    };
    for (const auto& c : cases) {
        EXPECT_LT(c.file.size(), 8 * 1024) << c.name;
        const QString path = WriteFile(dir, QStringLiteral("%1.jpg").arg(c.name), c.file);
        const QString message = ErrorOfLoad<EInvalidGraphic>(path);
        EXPECT_EQ(message, QStringLiteral("Cannot load \"%1\": its %2 pixels ask for more decoding work than Prism "
                                          "allows.")
                               .arg(path, QLatin1String(c.says)))
            << c.name;
        EXPECT_EQ(set[1]->Picture->Graphic, source) << c.name;
        ExpectPanesUnchanged(2);
    }
    // At the budget, the picture loads (its decode is another matter).
    TPicture picture;
    EXPECT_NO_THROW(picture.LoadFromFile(WriteFile(dir, "50.jpg", EmptyScans(16384, 16384, 1, 50))));
    EXPECT_EQ(picture.Graphic->Width, 16384);
}

// The conversion of Adobe's inverted CMYK, exactly: each channel times K over
// 255, rounded to the nearest level (ImageMagick's own reading differs by the
// IDCT's levels, which a comparison of pictures has to allow for).
TEST(InvertedCmykToRgb, EachChannelIsItsValueTimesKOver255Rounded)
{
    const struct {
        unsigned char cmyk[4];
        unsigned char rgb[3];
    } rows[] = {
        {{0, 0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255, 255}, {255, 255, 255}},
        {{255, 128, 0, 255}, {255, 128, 0}},
        {{1, 2, 3, 128}, {1, 1, 2}},             // 0.502, 1.004, 1.506
        {{128, 127, 64, 1}, {1, 0, 0}},          // 0.502, 0.498, 0.251
        {{200, 100, 50, 77}, {60, 30, 15}},      // 60.39, 30.20, 15.10
        {{254, 253, 129, 254}, {253, 252, 128}}, // 253.00, 252.01, 128.49
        {{191, 170, 85, 3}, {2, 2, 1}},          // 2.247, 2.0, 1.0
    };
    for (const auto& row : rows) {
        unsigned char rgb[3] = {};
        InvertedCmykToRgb(row.cmyk, rgb, 1);
        EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(row.rgb, row.rgb + 3))
            << int(row.cmyk[0]) << " " << int(row.cmyk[1]) << " " << int(row.cmyk[2]) << " " << int(row.cmyk[3]);
    }

    // Every value against every K, a whole row at a time.
    std::vector<unsigned char> cmyk;
    for (int k = 0; k < 256; ++k)
        for (int v = 0; v < 256; ++v)
            cmyk.insert(cmyk.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(255 - v),
                                     static_cast<unsigned char>(v / 2), static_cast<unsigned char>(k)});
    std::vector<unsigned char> rgb(cmyk.size() / 4 * 3);
    InvertedCmykToRgb(cmyk.data(), rgb.data(), static_cast<unsigned>(cmyk.size() / 4));
    int wrong = 0;
    for (size_t i = 0; i < cmyk.size() / 4; ++i)
        for (int channel = 0; channel < 3; ++channel)
            wrong += rgb[i * 3 + channel] != std::lround(cmyk[i * 4 + channel] * cmyk[i * 4 + 3] / 255.0);
    EXPECT_EQ(wrong, 0);
}

// libjpeg's memory limit: what a picture of its size needs passes it, and a
// file whose whole-image buffers need more is refused with libjpeg's code,
// rather than allocated.
TEST_F(JpegLoad, LibjpegRefusesWhatPassesItsMemoryLimit)
{
    const QByteArray file =
        ReadAll(MakeJpeg(dir, "p.jpg", SyntheticPhoto(1024, 768), {"-progressive", "-sample", "1x1"}));
    const long coefficients = 1024L * 768 * 3 * 2;
    {
        JpegDecompressor jpeg(file);
        ASSERT_TRUE(jpeg.ReadHeader());
        const long limit = LibjpegMemoryLimit(jpeg.Info());
        EXPECT_GE(limit, coefficients + 1024L * 768 * 3) << "the coefficients and the quantiser's buffer";
        EXPECT_LE(limit, coefficients * 2 + (80L << 20));
        EXPECT_TRUE(jpeg.Start(true, limit)) << jpeg.ErrorCode();
    }
    for (bool quantise : {false, true}) {
        JpegDecompressor jpeg(file);
        ASSERT_TRUE(jpeg.ReadHeader());
        EXPECT_FALSE(jpeg.Start(quantise, coefficients / 2));
        EXPECT_EQ(jpeg.ErrorCode(), JERR_NO_BACKING_STORE);
        EXPECT_FALSE(jpeg.TooManyScans());
    }
}

// A decode the person cancels ends the command as a failed decode does: the
// working pane is white, the later panes keep what they held, the source pane
// keeps the picture, and every later draw raises the same message.
TEST_F(JpegLoad, ACancelledDecodeEndsTheCommandAsAFailedOneDoes)
{
    for (const char* kind : {"progressive", "baseline"}) {
        SCOPED_TRACE(kind);
        LoadAPicture();
        const QString path = MakeJpeg(dir, QStringLiteral("%1.jpg").arg(kind), SyntheticPhoto(193, 209),
                                      kind == std::string("progressive") ? QStringList{"-progressive"} : QStringList{});
        int asked = 0;
        const CancelQuery cancel(options, [&asked] { return ++asked > 0; });
        const QString message = QStringLiteral("Loading \"%1\" was cancelled.").arg(path);
        EXPECT_EQ(ErrorOfLoad<EInvalidGraphic>(path), message);
        EXPECT_EQ(asked, 1) << "asked until it said yes";
        ExpectWorkingPaneWhite();
        ExpectPanesUnchanged(3);
        TGraphic* picture = set[1]->Picture->Graphic;
        ASSERT_NE(dynamic_cast<TJPEGImage*>(picture), nullptr);
        EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { picture->DecodedImage(); }), message);
        EXPECT_EQ(asked, 1) << "not decoded again";
    }
}

// While a decode asks whether to stop, the window may repaint the very picture
// being decoded: that draws nothing, and the decode goes on to its end.
TEST_F(JpegLoad, ARepaintWhileTheDecodeAsksDrawsNothing)
{
    const QString path = MakeJpeg(dir, "p.jpg", SyntheticPhoto(193, 209), {"-progressive"});
    int asked = 0;
    bool repaintDrewNothing = true;
    const CancelQuery repaint(options, [&] {
        ++asked;
        if (TGraphic* picture = set[1]->Picture->Graphic)
            repaintDrewNothing = repaintDrewNothing && picture->DecodedImageOrNull().isNull();
        return false;
    });
    Load(path);
    EXPECT_GT(asked, 10);
    EXPECT_TRUE(repaintDrewNothing);
    EXPECT_EQ(Difference(CanvasImage(set[2]), DjpegDecode(path, kFloat)), "");
}
