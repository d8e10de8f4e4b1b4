// SPDX-License-Identifier: MIT
// The stretch of a decoded 24-megapixel picture (RGB888, as JPEG pictures
// decode) into the working pane's 193 x 209, beside Qt's smooth scaling of the
// same picture in two passes over strips in parallel (a fast scaler that
// truncates in each pass), in the same run; also the stretch on one thread,
// its rows pushed as a decoder would, and the small stretch of a kept-size pane.
#include "bench_support.h"
#include "platform/graphics/resample.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

const QSize kPane(193, 209);

const QImage& Photo()
{
    static const QImage photo = [] {
        QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888);
        QRandomGenerator random(42);
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width() * 3; ++x)
                row[x] = static_cast<uchar>((x / 3 + y) / 40 + random.bounded(64));
        }
        return image;
    }();
    return photo;
}

// Qt's smooth scaling along the rows a strip at a time on the thread pool,
// then along the columns.
QImage QtTwoPasses(const QImage& source, QSize size)
{
    constexpr int kStripRows = 32;
    QImage narrowed(size.width(), source.height(), QImage::Format_RGB32);
    uchar* const bits = narrowed.bits();
    const qsizetype line = narrowed.bytesPerLine();
    std::vector<int> tops;
    for (int top = 0; top < source.height(); top += kStripRows)
        tops.push_back(top);
    QtConcurrent::blockingMap(tops, [&](int top) {
        const int count = std::min(kStripRows, source.height() - top);
        const QImage view(source.constScanLine(top), source.width(), count, source.bytesPerLine(), source.format());
        const QImage rows = view.convertToFormat(QImage::Format_RGB32)
                                .scaled(size.width(), count, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < count; ++y)
            std::copy_n(rows.constScanLine(y), line, bits + (top + y) * line);
    });
    return narrowed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void QtSmoothTwoPasses(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QtTwoPasses(Photo(), kPane).constBits());
}

void ExactStretch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ResampleImage(Photo(), kPane).constBits());
}

void ExactStretchRowByRow(benchmark::State& state)
{
    const QImage& photo = Photo();
    for (auto _ : state) {
        TRowResampler rows(photo.size(), photo.format(), {}, kPane);
        for (int y = 0; y < photo.height(); ++y)
            rows.PushRow(photo.constScanLine(y));
        benchmark::DoNotOptimize(rows.Result().constBits());
    }
}

void ExactStretchOfAPane(benchmark::State& state)
{
    const QImage pane = Photo().copy(0, 0, 386, 418);
    for (auto _ : state)
        benchmark::DoNotOptimize(ResampleImage(pane, kPane).constBits());
}

void QtSmoothOfAPane(benchmark::State& state)
{
    const QImage pane = Photo().copy(0, 0, 386, 418);
    for (auto _ : state)
        benchmark::DoNotOptimize(QtTwoPasses(pane, kPane).constBits());
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Photo();
    benchmark::RegisterBenchmark("BM_QtSmoothTwoPasses", QtSmoothTwoPasses)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ExactStretch", ExactStretch)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ExactStretchRowByRow", ExactStretchRowByRow)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ExactStretchOfAHalvedPane", ExactStretchOfAPane)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_QtSmoothOfAHalvedPane", QtSmoothOfAPane)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    RatioReporter reporter("ratios to Qt's smooth scaling in two passes (target < 1):",
                           {{"stretch", "BM_ExactStretch", "BM_QtSmoothTwoPasses"},
                            {"stretch on one thread", "BM_ExactStretchRowByRow", "BM_QtSmoothTwoPasses"},
                            {"halved pane", "BM_ExactStretchOfAHalvedPane", "BM_QtSmoothOfAHalvedPane"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
