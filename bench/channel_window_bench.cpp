// SPDX-License-Identifier: MIT
// The inspector's view: the time of one 1920 x 1080 frame of a 24-megapixel
// (6000 x 4000) and of a 256-megapixel (16384 x 15625) RGB picture, at fit,
// 1/4, 1/2, 1:1, 4x and 32x, in colour and as a channel of every space, each
// frame panned a little from the last so nothing is reused. The frames of the
// two pictures take turns, so that whatever else the machine does falls on
// both alike, and each case gives the median (and the least) of many frames:
// a frame must take at most 16 ms at 24 MP, and at 256 MP at most 1.2 times
// as long. The colour frames at fit, 1:1 and 4x are timed again with the
// picture turned by EXIF orientation 6, in turn with the upright. Then every
// channel of a picture of noise at 1:1, the dearest content for the shades'
// tables; the memory the view keeps beside an 8-bit and a 16-bit picture (its
// pyramid, once every level has been drawn, and a frame) against the budget
// of the picture x 4/3, what the screen shows and 64 MiB. Last, the one-off
// costs a person waits for once: the first fit frame of a fresh pyramid (its
// halvings made), the first L* frame (its shades made) and the whole
// picture's L* figures that a change of channel computes.
//   channel_window_bench [FRAMES]   FRAMES a case and picture, 41 unless given
#include "analysis/channel_view.h"
#include "bench_support.h"

#include "analysis/channel_figures.h"
#include "analysis/picture_orientation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr QSize kView(1920, 1080);

// Gradients and a fine texture, written straight into the rows.
QImage MakePicture(int width, int height, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, format);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int r = x * 255 / width, g = y * 255 / height, b = ((x ^ y) * 13) & 255;
            if (format == QImage::Format_RGBX64) {
                auto* p = reinterpret_cast<quint16*>(row) + 4 * x;
                p[0] = static_cast<quint16>(r * 257 + (x & 255));
                p[1] = static_cast<quint16>(g * 257);
                p[2] = static_cast<quint16>(b * 257);
                p[3] = 65535;
            } else {
                row[3 * x] = static_cast<uchar>(r);
                row[3 * x + 1] = static_cast<uchar>(g);
                row[3 * x + 2] = static_cast<uchar>(b);
            }
        }
    }
    return image;
}

struct Subject {
    QImage picture;
    std::unique_ptr<ViewPyramid> pyramid;
    QPointF origin;
};

double FitZoom(const QSize& picture)
{
    return std::min(double(kView.width()) / picture.width(), double(kView.height()) / picture.height());
}

// The frame's pixels that show the picture (the rest is background).
double ShownPixels(const QSize& picture, double zoom, QPointF origin)
{
    const auto along = [zoom](int view, double from, int size) {
        int count = 0;
        for (int i = 0; i < view; ++i) {
            const double at = from + (i + 0.5) / zoom;
            count += at >= 0 && at < size;
        }
        return count;
    };
    return double(along(kView.width(), origin.x(), picture.width())) *
           along(kView.height(), origin.y(), picture.height());
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Shown {
    const char* name;
    bool colour;
    ColourSpace space;
    std::size_t channel;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const QSize sizes[2] = {{6000, 4000}, {16384, 15625}};
    const char* names[2] = {"24MP", "256MP"};
    Subject subjects[2];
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
    const Zoom zooms[] = {{"fit", 0}, {"1/4", 0.25}, {"1/2", 0.5}, {"1:1", 1}, {"4x", 4}, {"32x", 32}};
    const Shown shown[] = {
        {"colour", true, ColourSpace::Rgb, 0},   {"R", false, ColourSpace::Rgb, 0},
        {"Y'", false, ColourSpace::Luma, 0},     {"luminance", false, ColourSpace::Luminance, 0},
        {"H", false, ColourSpace::Hsv, 0},       {"S (HSV)", false, ColourSpace::Hsv, 1},
        {"S (HSL)", false, ColourSpace::Hsl, 1}, {"L*", false, ColourSpace::Lab, 0},
        {"a*", false, ColourSpace::Lab, 1},      {"b*", false, ColourSpace::Lab, 2},
        {"Cr", false, ColourSpace::YCbCr, 2},    {"C", false, ColourSpace::Cmyk, 0},
        {"K", false, ColourSpace::Cmyk, 3},
    };

    std::printf("frame times, ms: the median (and the least) of %d frames a case and picture, the two pictures' "
                "frames in turn\n",
                frames);
    std::printf("(ratio: of the medians, and of the least; \"a pixel\": the ratio of the medians a picture pixel "
                "shown, where the 24 MP picture does not fill the view)\n");
    std::printf("%-10s %-4s %15s %15s %7s %7s %8s\n", "shown", "zoom", names[0], names[1], "ratio", "least", "a pixel");
    double slowest = 0, worstRatio = 0, worstFairRatio = 0;
    std::string slowestCase, worstRatioCase, worstFairCase;
    for (const Shown& what : shown) {
        ViewStyle style;
        style.colour = what.colour;
        style.space = what.space;
        style.channel = what.channel;
        style.markHigh = true;
        for (const Zoom& zoom : zooms) {
            std::vector<double> times[2];
            double zooms[2], pixels[2];
            for (int i = 0; i < 2; ++i) {
                Subject& s = subjects[i];
                zooms[i] = zoom.zoom == 0 ? FitZoom(s.picture.size()) : zoom.zoom;
                // About the picture's middle; any level it needs is made before timing.
                s.origin = QPointF(s.picture.width() / 2.0 - kView.width() / 2.0 / zooms[i],
                                   s.picture.height() / 2.0 - kView.height() / 2.0 / zooms[i]);
                DrawView(*s.pyramid, ViewGeometry{zooms[i], s.origin}, style, kView);
                pixels[i] = ShownPixels(s.picture.size(), zooms[i], s.origin);
            }
            for (int f = 0; f < frames; ++f)
                for (int i = 0; i < 2; ++i) {
                    Subject& s = subjects[i];
                    s.origin += QPointF(1 / zooms[i], 0.5 / zooms[i]); // panned a pixel a frame
                    QElapsedTimer timer;
                    timer.start();
                    const QImage frame = DrawView(*s.pyramid, ViewGeometry{zooms[i], s.origin}, style, kView);
                    benchmark::DoNotOptimize(frame.constBits());
                    times[i].push_back(timer.nsecsElapsed() / 1e6);
                }
            const double median[2] = {Median(times[0]), Median(times[1])};
            const double least[2] = {*std::min_element(times[0].begin(), times[0].end()),
                                     *std::min_element(times[1].begin(), times[1].end())};
            const double ratio = median[1] / median[0];
            const double perPixel = ratio * pixels[0] / pixels[1];
            std::printf("%-10s %-4s %7.2f (%5.2f) %7.2f (%5.2f) %7.3f %7.3f", what.name, zoom.name, median[0], least[0],
                        median[1], least[1], ratio, least[1] / least[0]);
            if (pixels[0] < pixels[1])
                std::printf(" %8.3f", perPixel);
            std::printf("\n");
            const std::string label = std::string(what.name) + " at " + zoom.name;
            if (median[0] > slowest)
                slowest = median[0], slowestCase = label;
            if (ratio > worstRatio)
                worstRatio = ratio, worstRatioCase = label;
            if (std::min(ratio, perPixel) > worstFairRatio)
                worstFairRatio = std::min(ratio, perPixel), worstFairCase = label;
        }
    }
    std::printf("slowest 24 MP frame: %.2f ms (%s); highest ratio 256 MP / 24 MP: %.3f (%s); a pixel shown: "
                "%.3f (%s)\n",
                slowest, slowestCase.c_str(), worstRatio, worstRatioCase.c_str(), worstFairRatio,
                worstFairCase.c_str());

    // The colour frames of the picture turned by EXIF orientation 6, where a
    // frame's row runs down the stored columns, each in turn with an upright.
    std::printf("\ncolour frames turned by EXIF orientation 6, median (least) of %d frames, ms:\n", frames);
    std::printf("%-6s %-4s %15s %15s %7s %7s\n", "", "zoom", "upright", "turned", "ratio", "least");
    double worstTurned = 0;
    for (int i = 0; i < 2; ++i)
        for (const Zoom& zoom : {zooms[0], zooms[3], zooms[4]}) {
            Subject& s = subjects[i];
            const int orientations[2] = {1, 6};
            std::vector<double> times[2];
            double scales[2];
            QPointF origins[2];
            for (int t = 0; t < 2; ++t) {
                const QSize turned = ShownSizeOf(s.picture.size(), orientations[t]);
                scales[t] = zoom.zoom == 0 ? FitZoom(turned) : zoom.zoom;
                origins[t] = QPointF(turned.width() / 2.0 - kView.width() / 2.0 / scales[t],
                                     turned.height() / 2.0 - kView.height() / 2.0 / scales[t]);
                DrawView(*s.pyramid, ViewGeometry{scales[t], origins[t], orientations[t]}, ViewStyle(), kView);
            }
            for (int f = 0; f < frames; ++f)
                for (int t = 0; t < 2; ++t) {
                    origins[t] += QPointF(1 / scales[t], 0.5 / scales[t]);
                    QElapsedTimer timer;
                    timer.start();
                    const QImage frame =
                        DrawView(*s.pyramid, ViewGeometry{scales[t], origins[t], orientations[t]}, ViewStyle(), kView);
                    benchmark::DoNotOptimize(frame.constBits());
                    times[t].push_back(timer.nsecsElapsed() / 1e6);
                }
            const double median[2] = {Median(times[0]), Median(times[1])};
            const double least[2] = {*std::min_element(times[0].begin(), times[0].end()),
                                     *std::min_element(times[1].begin(), times[1].end())};
            std::printf("%-6s %-4s %7.2f (%5.2f) %7.2f (%5.2f) %7.3f %7.3f\n", names[i], zoom.name, median[0], least[0],
                        median[1], least[1], median[1] / median[0], least[1] / least[0]);
            worstTurned = std::max(worstTurned, median[1] / median[0]);
        }
    std::printf("highest ratio turned / upright: %.3f\n", worstTurned);

    // Noise in every sample, the dearest content for tables: no two
    // neighbours alike.
    {
        QImage noise(sizes[0], QImage::Format_RGB888);
        quint32 seed = 1;
        for (int y = 0; y < noise.height(); ++y) {
            uchar* row = noise.scanLine(y);
            for (int x = 0; x < noise.width() * 3; ++x) {
                seed = seed * 1103515245u + 12345u;
                row[x] = static_cast<uchar>(seed >> 23);
            }
        }
        ViewPyramid pyramid(noise);
        std::printf("\na 24 MP picture of noise, median (least) of %d frames at 1:1, ms:", frames);
        for (const Shown& what : shown) {
            ViewStyle style;
            style.colour = what.colour;
            style.space = what.space;
            style.channel = what.channel;
            QPointF origin(1000, 1000);
            DrawView(pyramid, ViewGeometry{1, origin}, style, kView);
            std::vector<double> times;
            for (int f = 0; f < frames; ++f) {
                origin += QPointF(1, 0.5);
                QElapsedTimer timer;
                timer.start();
                const QImage shownFrame = DrawView(pyramid, ViewGeometry{1, origin}, style, kView);
                benchmark::DoNotOptimize(shownFrame.constBits());
                times.push_back(timer.nsecsElapsed() / 1e6);
            }
            std::printf("%s %s %.2f (%.2f)", &what == shown ? "" : ",", what.name, Median(times),
                        *std::min_element(times.begin(), times.end()));
        }
        std::printf("\n");
    }

    const qint64 frame = qint64(kView.width()) * kView.height() * 4;
    std::printf("\nmemory beside the picture (every pyramid level made, one frame):\n");
    const auto memory = [&](const char* name, const QImage& picture) {
        ViewPyramid pyramid(picture);
        ViewStyle lab;
        lab.colour = false;
        lab.space = ColourSpace::Lab;
        for (int n = 0; n < pyramid.LevelCount(); ++n)
            DrawView(pyramid, ViewGeometry{1.0 / (1 << n), QPointF()}, lab, kView);
        const double bytes = picture.sizeInBytes();
        const double extra = pyramid.ExtraBytes() + frame;
        const double budget = bytes / 3 + frame + 64.0 * 1024 * 1024;
        std::printf("  %s: picture %.1f MiB, pyramid and shades %.1f MiB (%.3f of the picture), frame %.1f MiB; "
                    "beside the picture %.1f MiB of a budget of %.1f MiB%s\n",
                    name, bytes / 1048576, pyramid.ExtraBytes() / 1048576.0, pyramid.ExtraBytes() / bytes,
                    frame / 1048576.0, extra / 1048576, budget / 1048576, extra <= budget ? "" : " (over)");
    };
    memory("24MP 8-bit", subjects[0].picture);
    memory("256MP 8-bit", subjects[1].picture);
    {
        const QImage deep = MakePicture(sizes[0].width(), sizes[0].height(), QImage::Format_RGBX64);
        memory("24MP 16-bit", deep);
    }
    {
        const QImage deep = MakePicture(sizes[0].width(), sizes[0].height(), QImage::Format_RGBX64)
                                .convertToFormat(QImage::Format_RGBA64);
        memory("24MP 16-bit with alpha", deep);
    }
    {
        const QImage grey =
            MakePicture(sizes[0].width(), sizes[0].height()).convertToFormat(QImage::Format_Grayscale16);
        memory("24MP 16-bit grey", grey);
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
