// SPDX-License-Identifier: MIT
#pragma once
// What the benchmarks share: a photo-like 24-megapixel JPEG made at start-up, a
// bare libjpeg-turbo decode of it with Load's settings, and a console report
// that ends with the ratios between benchmarks of the same run.

#include "analysis/panes.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;

struct BenchPhoto {
    QString path;
    QByteArray bytes; // empty when the photo could not be made
};

// A kPhotoWidth x kPhotoHeight 4:2:0 JPEG of quality 90, made with cjpeg in `dir`
// from gradients, ripples, hard edges and noise, so that the coder meets texture
// everywhere, as in a photo. Written row by row: no full-size image is held.
BenchPhoto MakeBenchPhoto(const QTemporaryDir& dir);

// Decodes `jpeg` as Load does (full size, float IDCT, block smoothing, fancy
// upsampling, one pass, a row per call) into `pixels`, resized as needed.
void BareDecode(const QByteArray& jpeg, std::vector<unsigned char>& pixels);

// The benchmark body of a bare decode of `jpeg`, into a buffer reused for
// every decode.
void RunBareDecodes(benchmark::State& state, const QByteArray& jpeg);

// The nine panes at the window's sizes, fresh, without a window.
class BenchPanes {
public:
    BenchPanes();
    Panes panes() const;

private:
    std::array<std::unique_ptr<TImage>, 9> images_;
};

// The console report, then one line per ratio: the real time of `numerator` over
// that of `denominator` (the median when benchmarks are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string label;
        std::string numerator;
        std::string denominator;
    };
    RatioReporter(std::string heading, std::vector<Ratio> ratios);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::string heading_;
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
};
