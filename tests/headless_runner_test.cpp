// SPDX-License-Identifier: MIT
// The headless runner's decodes: a picture decoded through bands (a ring on
// threads, or one band on the calling thread) gives the very line and counts
// that it gives decoded whole, whatever its size, subsampling and colours.
#include "app/batch/headless_job_runner.h"
#include "app/batch/json_line.h"
#include "app/batch/prism_batch_modules.h"
#include "app/each/batch_worker.h"
#include "fixtures.h"

#include <QColorSpace>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The line and the counts file of "load FILE stats counts CSV", run as `options` say.
struct RunOutput {
    QByteArray line;
    QByteArray counts;
    QString failure;
};

RunOutput RunStatsAndCounts(const QTemporaryDir& dir, const QString& file, const DecodeOptions& options)
{
    const QString csv = dir.filePath("counts.csv");
    QFile::remove(csv);
    const std::vector<BatchStep> steps = {
        {BatchStep::Kind::Load, file}, {BatchStep::Kind::Stats, {}}, {BatchStep::Kind::Counts, csv}};
    RunOutput output;
    HeadlessJobRunner runner(options);
    const std::optional<StepFailure> failure =
        runner.RunSteps(steps, [&](const QString& loaded, const QByteArray& fields) {
            PictureJobResult result;
            result.ok = true;
            result.fields = fields;
            output.line = PictureLine(loaded, result);
        });
    if (failure)
        output.failure = failure->message;
    output.counts = ReadAll(csv);
    return output;
}

// Keeps the process on the first processor it may use, for one scope.
class OnOneProcessor {
public:
    explicit OnOneProcessor(bool pinned)
    {
        if (!pinned || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        EXPECT_TRUE(pinned_);
    }
    ~OnOneProcessor()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

// A JPEG file that ImageMagick writes from the picture, with its options.
QString MagickJpeg(const QTemporaryDir& dir, const QString& name, const QImage& picture, const QStringList& options)
{
    const QString png = WritePng(dir, name + ".png", picture);
    const QString jpeg = dir.filePath(name);
    RunProgram(CONVERT_PROGRAM, QStringList{png} + options + QStringList{jpeg});
    return jpeg;
}

TEST(HeadlessRunner, APictureDecodedThroughBandsGivesTheLineItGivesDecodedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Heights that end inside a band of 16 rows and inside the ring, one on
    // the ring's end, one shorter than a band and the ring; large pictures,
    // which are where a load keeps only the stretch, and smaller ones.
    const QString cut = MakeJpeg(dir, "whole-cut.jpg", SyntheticPhoto(1200, 1000), {"-sample", "2x2"});
    const QByteArray cutBytes = ReadAll(cut);
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const struct {
        const char* what;
        QString file;
    } cases[] = {
        {"4:2:0, 1301 x 851", MakeJpeg(dir, "420.jpg", SyntheticPhoto(1301, 851), {"-sample", "2x2"})},
        {"4:2:0, 2400 x 1757: the stretch and the count on two threads",
         MakeJpeg(dir, "large.jpg", SyntheticPhoto(2400, 1757), {"-sample", "2x2"})},
        {"4:2:2, 1536 x 1000", MakeJpeg(dir, "422.jpg", SyntheticPhoto(1536, 1000), {"-sample", "2x1"})},
        {"4:4:4, 1024 x 1024", MakeJpeg(dir, "444.jpg", SyntheticPhoto(1024, 1024), {"-sample", "1x1"})},
        {"greyscale, 1024 x 1031", MakeJpeg(dir, "grey.jpg", SyntheticPhoto(1024, 1031, true), {"-grayscale"})},
        {"progressive, 1280 x 960", MakeJpeg(dir, "progressive.jpg", SyntheticPhoto(1280, 960), {"-progressive"})},
        {"a strip 17 rows high", MakeJpeg(dir, "strip.jpg", SyntheticPhoto(65000, 17), {"-sample", "2x2"})},
        {"CMYK, 1200 x 901",
         MagickJpeg(dir, "cmyk.jpg", SyntheticPhoto(1200, 901), {"-colorspace", "CMYK", "-quality", "90"})},
        {"an Adobe RGB profile, 1100 x 1000",
         WriteFile(dir, "adobe.jpg",
                   WithJpegSegment(ReadAll(MakeJpeg(dir, "plain.jpg", SyntheticPhoto(1100, 1000), {"-sample", "2x2"})),
                                   0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + adobe))},
        {"data ending early", WriteFile(dir, "cut.jpg", cutBytes.left(cutBytes.size() * 6 / 10))},
        {"under a megapixel: through the ring, whole on one thread",
         MakeJpeg(dir, "medium.jpg", SyntheticPhoto(700, 450), {"-sample", "2x2"})},
        {"a small picture, kept whole", MakeJpeg(dir, "small.jpg", SyntheticPhoto(300, 200), {"-sample", "2x2"})},
    };
    DecodeOptions whole;
    DecodeOptions ring =
        HeadlessRunDecoding({{BatchStep::Kind::Load, {}}, {BatchStep::Kind::Stats, {}}}, whole.memoryLimit);
    ASSERT_TRUE(ring.onlyStretches);
    ASSERT_NE(ring.threads, 1);
    DecodeOptions oneBand = ring;
    oneBand.threads = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunOutput expected = RunStatsAndCounts(dir, c.file, whole);
        ASSERT_EQ(expected.failure, "");
        ASSERT_FALSE(expected.line.isEmpty());
        ASSERT_FALSE(expected.counts.isEmpty());
        const struct {
            const char* way;
            DecodeOptions options;
            bool oneProcessor;
        } ways[] = {
            {"a ring of bands", ring, false},
            // Where the thread beside the decode runs only when the decoder
            // lets it, the decoder fills the ring and takes bands itself.
            {"a ring of bands, on one processor", ring, true},
            {"one band", oneBand, false},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.way);
            const OnOneProcessor pinned(way.oneProcessor);
            const RunOutput banded = RunStatsAndCounts(dir, c.file, way.options);
            EXPECT_EQ(banded.failure, "");
            EXPECT_EQ(banded.line, expected.line);
            EXPECT_EQ(banded.counts, expected.counts);
        }
    }
}

// Only steps that need no pixels of the picture at its own size let the run
// keep the stretch alone: channels and region read them.
TEST(HeadlessRunner, DecodesThroughBandsOnlyWhereNoStepNeedsThePicturesOwnPixels)
{
    const BatchStep load{BatchStep::Kind::Load, "f.jpg"};
    const struct {
        const char* what;
        std::vector<BatchStep> steps;
        bool banded;
    } cases[] = {
        {"stats", {load, {BatchStep::Kind::Stats, {}}}, true},
        {"counts and full-depth counts",
         {load, {BatchStep::Kind::Counts, "c.csv"}, {BatchStep::Kind::CountsFull, "f.csv"}},
         true},
        {"the load alone", {load}, true},
        {"channels", {load, {BatchStep::Kind::Stats, {}}, {BatchStep::Kind::Channels, "out"}}, false},
        {"a region", {load, {BatchStep::Kind::Region, {}, ColourSpace::Rgb, QRect(0, 0, 2, 2)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodeOptions options = HeadlessRunDecoding(c.steps, 12345);
        EXPECT_EQ(options.onlyStretches, c.banded);
        EXPECT_EQ(options.memoryLimit, 12345);
        EXPECT_EQ(options.cancel, nullptr);
        EXPECT_EQ(options.ahead, nullptr);
    }
}

// The words for which the launcher goes to the window module at once are the
// worker's option and the steps that need a window, every one of them.
TEST(HeadlessRunner, TheLaunchersWindowWordsAreTheStepsThatNeedAWindow)
{
    const QStringList allSteps = {"load",       "reload", "negative", "histogram", "save",   "export",
                                  "screenshot", "stats",  "counts",   "channels",  "region", "counts-full"};
    QStringList windowWords;
    for (const char* word : kPrismBatchWindowWords)
        windowWords << word;
    EXPECT_TRUE(windowWords.contains(kBatchWorkerOption));
    for (const QString& word : allSteps) {
        SCOPED_TRACE(word.toStdString());
        const std::optional<BatchStepShape> shape = BatchStepShapeOf(word);
        ASSERT_TRUE(shape);
        QStringList arguments = {"load", "f.jpg", word};
        if (word == "channels")
            arguments << "rgb";
        if (word == "region")
            arguments << "0"
                      << "0"
                      << "1"
                      << "1";
        if (shape->takesArgument)
            arguments << "out";
        QString error;
        const std::optional<BatchRun> run = ParseBatchArguments(arguments, error);
        ASSERT_TRUE(run) << error.toStdString();
        EXPECT_EQ(NeedsWindow(run->steps), windowWords.contains(word));
    }
}

} // namespace
