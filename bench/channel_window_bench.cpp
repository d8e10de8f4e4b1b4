// SPDX-License-Identifier: MIT
// The inspector's view: the time of one 1920 x 1080 frame of a 24-megapixel
// (6000 x 4000) and of a 256-megapixel (16384 x 15625) RGB picture, at fit,
// 1/4, 1/2, 1:1, 4x and 32x, in colour and as the CIE L* channel (the dearest
// to shade), each frame panned a little from the last so nothing is reused.
// Ends with the ratios 256 MP / 24 MP at every zoom, then the memory the view
// keeps beside each picture (its pyramid, once every level has been drawn, and
// a frame) against the picture's own: the budget is the picture x 4/3, what
// the screen shows and 64 MiB. Last, the one-off costs a person waits for once:
// the first fit frame of a fresh pyramid (its halvings made), the first L*
// frame (its shade table made) and the whole picture's L* figures that a
// change of channel computes. The colour frames at fit, 1:1 and 4x are timed
// again with the picture turned by EXIF orientation 6, against the upright.
#include "analysis/channel_view.h"
#include "bench_support.h"

#include "analysis/channel_figures.h"
#include "analysis/picture_orientation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr QSize kView(1920, 1080);

// Gradients and a fine texture, written straight into the rows.
QImage MakePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uchar>(x * 255 / width);
            row[3 * x + 1] = static_cast<uchar>(y * 255 / height);
            row[3 * x + 2] = static_cast<uchar>((x ^ y) * 13);
        }
    }
    return image;
}

struct Subject {
    QImage picture;
    std::unique_ptr<ViewPyramid> pyramid;
};
Subject subjects[2]; // 24 MP, 256 MP

double FitZoom(const QSize& picture)
{
    return std::min(double(kView.width()) / picture.width(), double(kView.height()) / picture.height());
}

void Frame(benchmark::State& state, int subject, double zoom, bool channel, int orientation = 1)
{
    Subject& s = subjects[subject];
    const QSize shown = ShownSizeOf(s.picture.size(), orientation);
    const double z = zoom == 0 ? FitZoom(shown) : zoom;
    ViewStyle style;
    style.colour = !channel;
    style.space = ColourSpace::Lab;
    style.markHigh = channel;
    // About the picture's middle, panned a pixel a frame.
    QPointF origin(shown.width() / 2.0 - kView.width() / 2.0 / z, shown.height() / 2.0 - kView.height() / 2.0 / z);
    DrawView(*s.pyramid, ViewGeometry{z, origin, orientation}, style,
             kView); // any level it needs is made before timing
    for (auto _ : state) {
        origin += QPointF(1 / z, 0.5 / z);
        const QImage frame = DrawView(*s.pyramid, ViewGeometry{z, origin, orientation}, style, kView);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QSize sizes[2] = {{6000, 4000}, {16384, 15625}};
    const char* names[2] = {"24MP", "256MP"};
    for (int i = 0; i < 2; ++i) {
        subjects[i].picture = MakePicture(sizes[i].width(), sizes[i].height());
        if (subjects[i].picture.isNull()) {
            std::fprintf(stderr, "no memory for the %s picture\n", names[i]);
            return 1;
        }
        subjects[i].pyramid = std::make_unique<ViewPyramid>(subjects[i].picture);
    }
    struct Zoom {
        const char* name;
        double zoom; // 0: fit
    };
    const Zoom zooms[] = {{"fit", 0}, {"quarter", 0.25}, {"half", 0.5}, {"one", 1}, {"four", 4}, {"thirtytwo", 32}};
    std::vector<RatioReporter::Ratio> ratios;
    for (const bool channel : {false, true})
        for (const Zoom& zoom : zooms) {
            std::string base = std::string(channel ? "L_" : "colour_") + zoom.name;
            for (int i = 0; i < 2; ++i)
                benchmark::RegisterBenchmark(
                    ("BM_Frame_" + base + "_" + names[i]).c_str(),
                    [i, zoom, channel](benchmark::State& state) { Frame(state, i, zoom.zoom, channel); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.5);
            ratios.push_back({base, "BM_Frame_" + base + "_256MP", "BM_Frame_" + base + "_24MP"});
        }
    for (const Zoom& zoom : {zooms[0], zooms[3], zooms[4]})
        for (int i = 0; i < 2; ++i) {
            const std::string name = std::string("BM_Frame_colour_") + zoom.name + "_" + names[i];
            benchmark::RegisterBenchmark((name + "_turned").c_str(),
                                         [i, zoom](benchmark::State& state) { Frame(state, i, zoom.zoom, false, 6); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
            ratios.push_back(
                {std::string("turned / upright colour_") + zoom.name + "_" + names[i], name + "_turned", name});
        }
    RatioReporter reporter("ratio 256 MP / 24 MP frame (and turned / upright):", ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const qint64 frame = qint64(kView.width()) * kView.height() * 4;
    std::printf("\nmemory beside the picture (every pyramid level made, one frame):\n");
    for (int i = 0; i < 2; ++i) {
        ViewPyramid& pyramid = *subjects[i].pyramid;
        for (int n = 0; n < pyramid.LevelCount(); ++n)
            pyramid.Level(n);
        const double picture = subjects[i].picture.sizeInBytes();
        const double extra = pyramid.ExtraBytes() + frame;
        const double budget = picture / 3 + frame + 64.0 * 1024 * 1024;
        std::printf("  %s: picture %.1f MiB, pyramid %.1f MiB (%.3f of the picture), frame %.1f MiB; "
                    "beside the picture %.1f MiB of a budget of %.1f MiB\n",
                    names[i], picture / 1048576, pyramid.ExtraBytes() / 1048576.0, pyramid.ExtraBytes() / picture,
                    frame / 1048576.0, extra / 1048576, budget / 1048576);
    }
    std::printf("\none-off costs (once a picture or a channel):\n");
    for (int i = 0; i < 2; ++i) {
        ViewPyramid fresh(subjects[i].picture);
        ViewStyle lab;
        lab.colour = false;
        lab.space = ColourSpace::Lab;
        QElapsedTimer timer;
        timer.start();
        DrawView(fresh, ViewGeometry{FitZoom(subjects[i].picture.size()), QPointF()}, ViewStyle(), kView);
        const qint64 fit = timer.restart();
        DrawView(fresh, ViewGeometry{1, QPointF()}, lab, kView);
        const qint64 shades = timer.restart();
        const ChannelRegionFigures figures =
            FiguresOfChannel(subjects[i].picture, WholeOf(subjects[i].picture), ColourSpace::Lab, 0);
        const qint64 whole = timer.elapsed();
        std::printf(
            "  %s: first fit frame %lld ms, first L* frame %lld ms, whole picture's L* figures %lld ms (%llu pixels)\n",
            names[i], static_cast<long long>(fit), static_cast<long long>(shades), static_cast<long long>(whole),
            static_cast<unsigned long long>(figures.pixels));
    }
    return 0;
}
