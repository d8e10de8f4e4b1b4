// SPDX-License-Identifier: MIT
#pragma once
// Scaling a picture to a pane, each axis on its own, in exact arithmetic.
//
// Along an axis that shrinks, every target pixel is the area average of the
// source pixels it covers, each weighted by its fractional coverage; along one
// that grows, a linear interpolation between the two nearest source pixel
// centres (centres aligned, edges clamped); along one that keeps its length, a
// copy. Both axes are worked in integers over a common denominator, so the
// result is the exact two-dimensional value rounded once to the nearest level,
// ties to even: no pass truncates, and noise keeps its mean.

#include <QImage>
#include <QList>
#include <QSize>
#include <memory>

// Scales `source` to exactly `size`. Deterministic, whatever the number of
// threads. Returns Format_RGB32 for opaque sources and Format_ARGB32_Premultiplied
// (premultiplied channels averaged) for the others, null when `source` or
// `size` is empty or the result cannot be allocated. Works through the source
// a strip of rows at a time: nothing the size of the source is allocated.
QImage ResampleImage(const QImage& source, QSize size);

// The same stretch fed one source row at a time, top to bottom, so that a
// decoder can hand over its rows as it produces them. Gives exactly what
// ResampleImage gives for the whole picture.
class TRowResampler {
public:
    // Rows of a picture of `sourceSize` pixels in `format` (with `colorTable`
    // for an indexed one) become a picture of `targetSize`. Valid() is false
    // when a size is empty or the result cannot be allocated.
    TRowResampler(QSize sourceSize, QImage::Format format, const QList<QRgb>& colorTable, QSize targetSize);
    ~TRowResampler();
    TRowResampler(const TRowResampler&) = delete;
    TRowResampler& operator=(const TRowResampler&) = delete;

    bool Valid() const;

    // The next source row, in the format given; rows past the last are ignored.
    void PushRow(const uchar* row);

    // Source rows pushed so far.
    int RowsPushed() const;

    // The stretched picture, complete once every source row has been pushed;
    // rows not reached yet are transparent black.
    const QImage& Result() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Stretches the rows of a picture being decoded, as the decoder completes them,
// into memory of its own: on a thread of its own, or, for a decode on one
// thread, on the decoder's thread as it reports them. Finish gives the stretch;
// a stretch not finished is dropped.
class TStretchAlongside {
public:
    // `first` and `stride` address the rows the decoder fills, top to bottom,
    // of a picture of `size` in `format`. With `ownThread`, the stretch runs on
    // a thread of its own.
    TStretchAlongside(const uchar* first, qsizetype stride, QSize size, QImage::Format format,
                      const QList<QRgb>& colorTable, QSize target, bool ownThread);
    ~TStretchAlongside();
    TStretchAlongside(const TStretchAlongside&) = delete;
    TStretchAlongside& operator=(const TStretchAlongside&) = delete;

    // Whether a picture of `size` is large enough to be stretched alongside.
    static bool Worthwhile(QSize size);

    // Rows [0, rows) hold their final pixels.
    void RowsReady(int rows) noexcept;

    // Every row is final (whether or not the decoder reported it): waits for the
    // stretch and gives it (null when it could not be allocated).
    QImage Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};
