// SPDX-License-Identifier: MIT
// Float pictures brought to 8 bits for their counts and their stretch: Prism's
// converter against Qt's convertToFormat, the baseline, on the same 24
// megapixels of float RGB, in the same run, and the whole count that goes
// through Prism's. Ends with the ratio Prism / Qt.
#include "bench_support.h"
#include "platform/graphics/float_samples.h"
#include "platform/graphics/level_counts.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>

namespace {

QImage floatPicture;

// Bands of 64 rows on Qt's thread pool, as the counts convert them (Qt's
// converter parts each band again over threads of its own).
template <typename Convert>
void ConvertBands(benchmark::State& state, Convert convert)
{
    constexpr int kRows = 64;
    std::vector<int> tops;
    for (int top = 0; top < floatPicture.height(); top += kRows)
        tops.push_back(top);
    for (auto _ : state) {
        QtConcurrent::blockingMap(tops, [&](int top) {
            const int rows = std::min(kRows, floatPicture.height() - top);
            const QImage view(floatPicture.constScanLine(top), floatPicture.width(), rows,
                              floatPicture.bytesPerLine(), floatPicture.format());
            benchmark::DoNotOptimize(convert(view).constBits());
        });
    }
}

void QtConversion(benchmark::State& state)
{
    ConvertBands(state, [](const QImage& view) { return view.convertToFormat(QImage::Format_RGB32); });
}

void PrismConversion(benchmark::State& state)
{
    ConvertBands(state, [](const QImage& view) { return ConvertedFloatRows(view, QImage::Format_RGB32); });
}

void CountLevelsOfFloat(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CountLevels(floatPicture).Pixels());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    floatPicture = QImage(kPhotoWidth, kPhotoHeight, QImage::Format_RGBX32FPx4);
    QRandomGenerator random(24);
    for (int y = 0; y < floatPicture.height(); ++y) {
        auto* samples = reinterpret_cast<float*>(floatPicture.scanLine(y));
        for (int i = 0; i < floatPicture.width() * 4; ++i)
            samples[i] = (i & 3) == 3 ? 1.0f : float(random.generateDouble() * 1.1 - 0.05);
    }
    benchmark::RegisterBenchmark("BM_QtConversion", QtConversion)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PrismConversion", PrismConversion)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CountLevelsOfFloat", CountLevelsOfFloat)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RatioReporter reporter("ratio Prism / Qt's conversion of float rows:",
                           {{"conversion", "BM_PrismConversion", "BM_QtConversion"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
