// SPDX-License-Identifier: MIT
// Negative, the histogram command and the channel split of Load, each beside a
// plain loop doing the same arithmetic over a raw array of the same 193 x 209
// pixels, in the same run. Ends with the ratio command / plain loop of each pair.
#include "analysis/histogram_command.h"
#include "analysis/load_command.h"
#include "analysis/negative_command.h"
#include "bench_support.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 193;
constexpr int kHeight = 209;
constexpr int kChart = 256;

// Every level of every channel, in a pattern that defeats nothing and favours nothing.
TColor PhotoPixel(int x, int y)
{
    const std::uint32_t r = (x * 255) / (kWidth - 1);
    const std::uint32_t g = (y * 255) / (kHeight - 1);
    const std::uint32_t b = ((x / 16 + y / 16) % 2) ? 220 : 30;
    return r | g << 8 | b << 16;
}

std::vector<TColor> Photo()
{
    std::vector<TColor> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            pixels[y * kWidth + x] = PhotoPixel(x, y);
    return pixels;
}

// Panes whose source holds a pane-sized bitmap of the photo, and whose channel
// panes hold its split, as after a Load.
class LoadedPanes : public BenchPanes {
public:
    LoadedPanes()
    {
        auto source = std::make_unique<TBitmap>();
        source->SetSize(kWidth, kHeight);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                source->Canvas->Pixels[x][y] = PhotoPixel(x, y);
        panes().Image1->Picture->SetGraphic(std::move(source));
        TOpenPictureDialog cancelled;
        cancelled.Chooser = [](String&) { return false; };
        LoadAndSplit(panes(), &cancelled);
    }
};

// ---- Negative ----

void NegativeCommand(benchmark::State& state)
{
    LoadedPanes set;
    for (auto _ : state)
        MakeNegative(set.panes());
}

void NegativePlain(benchmark::State& state)
{
    std::vector<TColor> output = Photo();
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                output[y * kWidth + x] = 0xFFFFFF - output[y * kWidth + x];
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

// ---- Histogram ----

void HistogramCommand(benchmark::State& state)
{
    LoadedPanes set;
    for (auto _ : state)
        DrawChannelHistograms(set.panes());
}

void HistogramPlain(benchmark::State& state)
{
    const std::vector<TColor> photo = Photo();
    std::array<std::vector<TColor>, 3> channels;
    std::array<std::vector<TColor>, 3> charts;
    const TColor masks[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int c = 0; c < 3; c++) {
        for (TColor v : photo)
            channels[c].push_back(v & masks[c]);
        charts[c].resize(kChart * kChart);
    }
    for (auto _ : state) {
        for (auto& chart : charts)
            std::fill(chart.begin(), chart.end(), 0xFFFFFF);
        for (int c = 0; c < 3; c++) {
            std::array<std::uint32_t, 256> counts{};
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    counts[(channels[c][y * kWidth + x] >> (8 * c)) & 0xFF] += 1;
            std::uint32_t largest = 0;
            for (std::uint32_t count : counts)
                largest = std::max(largest, count);
            const std::uint32_t divisor = largest >> 8;
            std::array<std::uint32_t, 256> heights{};
            for (int level = 0; level < 256; level++)
                heights[level] = divisor ? counts[level] / divisor : largest ? counts[level] * 256 / largest : 0;
            for (int y = kChart - 1; y >= 0; y--)
                for (int x = 0; x < kChart; x++)
                    if (heights[x] >= static_cast<std::uint32_t>(kChart - y))
                        charts[c][y * kChart + x] = masks[c];
        }
        for (auto& chart : charts)
            benchmark::DoNotOptimize(chart.data());
        benchmark::ClobberMemory();
    }
}

// ---- Load's split ----
// The whole command with its dialog cancelled, so no file is read: clear the
// working pane, draw the pane-sized source into it (an exact copy), copy it into
// the output pane and the snapshot, split. Its plain loop does the same: a fill,
// three copies and the split.

void LoadCommand(benchmark::State& state)
{
    LoadedPanes set;
    TOpenPictureDialog cancelled;
    cancelled.Chooser = [](String&) { return false; };
    for (auto _ : state)
        LoadAndSplit(set.panes(), &cancelled);
}

void SplitPlain(const std::vector<TColor>& snapshot, std::array<std::vector<TColor>, 3>& channels)
{
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const TColor v = snapshot[y * kWidth + x];
            channels[0][y * kWidth + x] = v & 0x0000FF;
            channels[1][y * kWidth + x] = v & 0x00FF00;
            channels[2][y * kWidth + x] = v & 0xFF0000;
        }
}

void LoadPlain(benchmark::State& state)
{
    const std::vector<TColor> source = Photo();
    std::vector<TColor> working(source.size()), output(source.size()), snapshot(source.size());
    std::array<std::vector<TColor>, 3> channels;
    for (auto& channel : channels)
        channel.resize(source.size());
    for (auto _ : state) {
        std::fill(working.begin(), working.end(), 0xFFFFFF);
        benchmark::DoNotOptimize(working.data());
        std::copy(source.begin(), source.end(), working.begin());
        std::copy(working.begin(), working.end(), output.begin());
        std::copy(working.begin(), working.end(), snapshot.begin());
        SplitPlain(snapshot, channels);
        for (auto& channel : channels)
            benchmark::DoNotOptimize(channel.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

// The split alone: the command's own loop, copied here because the command does
// not expose it, run over the real panes.
void SplitLoopOverPanes(benchmark::State& state)
{
    LoadedPanes set;
    const Panes panes = set.panes();
    TImage* Image4 = panes.Image4;
    TImage* Image5 = panes.Image5;
    TImage* Image6 = panes.Image6;
    const auto snapshot = std::make_unique<TBitmap>();
    snapshot->Assign(panes.Image2->Picture->Bitmap);
    for (auto _ : state) {
        TCanvas* const red = Image4->Canvas;
        TCanvas* const green = Image5->Canvas;
        TCanvas* const blue = Image6->Canvas;
        for (int y = 0; y < Image4->Height; y++) {
            for (int x = 0; x < Image4->Width; x++) {
                const TColor v = snapshot->Canvas->Pixels[x][y];
                red->Pixels[x][y] = v & 0x0000FF;
                green->Pixels[x][y] = v & 0x00FF00;
                blue->Pixels[x][y] = v & 0xFF0000;
            }
        }
        benchmark::ClobberMemory();
    }
}

void SplitLoopPlain(benchmark::State& state)
{
    const std::vector<TColor> snapshot = Photo();
    std::array<std::vector<TColor>, 3> channels;
    for (auto& channel : channels)
        channel.resize(snapshot.size());
    for (auto _ : state) {
        SplitPlain(snapshot, channels);
        for (auto& channel : channels)
            benchmark::DoNotOptimize(channel.data());
        benchmark::ClobberMemory();
    }
}

struct Pair {
    const char* name;
    void (*command)(benchmark::State&);
    void (*plain)(benchmark::State&);
};

const Pair kPairs[] = {
    {"Negative", NegativeCommand, NegativePlain},
    {"Histogram", HistogramCommand, HistogramPlain},
    {"Load", LoadCommand, LoadPlain},              // the whole command, dialog cancelled
    {"Split", SplitLoopOverPanes, SplitLoopPlain}, // its split loop alone
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // panes are widgets
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string(pair.name) + "/command").c_str(), pair.command);
        benchmark::RegisterBenchmark((std::string(pair.name) + "/plain").c_str(), pair.plain);
    }
    benchmark::Initialize(&argc, argv);
    std::vector<RatioReporter::Ratio> ratios;
    for (const Pair& pair : kPairs)
        ratios.push_back({pair.name, std::string(pair.name) + "/command", std::string(pair.name) + "/plain"});
    RatioReporter reporter("ratio command / plain loop (target <= 2):", std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
