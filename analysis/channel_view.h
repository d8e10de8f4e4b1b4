// SPDX-License-Identifier: MIT
#pragma once
// What the inspector draws: the picture at any zoom, in colour or as one
// channel of any colour space (grey or tinted), with its clipped pixels
// marked. A frame is drawn from the visible part alone, so its time depends
// on the view's size, not the picture's: at or above 1:1 from the picture's
// own pixels (nearest, as sharp squares), below it from a pyramid of
// box-filtered halvings kept beside the picture, at most a third of its size.

#include "analysis/colour_spaces.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <vector>

// How a frame shades a derived channel (made in channel_view.cpp).
class ChannelShades;

// The picture and its halvings. Level 0 is the picture itself, shared, not
// copied, in every format the view reads directly: grey (8 or 16 bits,
// or indexed in greys), RGB888, RGB32, ARGB32 (premultiplied or not),
// RGBA8888, indexed colour and 16-bit RGB(A); a picture of another format is
// converted once to the nearest 8-bit one. Level n is level n - 1 halved, each
// pixel the mean of a 2 x 2 block (of the 1 or 2 pixels there are at an odd
// edge), made on first use and kept, at 8 bits a sample whatever level 0's
// depth (the screen shows no more): grey, RGB888, or ARGB32 with alpha.
class ViewPyramid {
public:
    explicit ViewPyramid(const QImage& picture);

    QSize Size() const { return levels_.front().size(); }
    bool Grey() const { return halvingFormat_ == QImage::Format_Grayscale8; }
    // The level of that number, made now when it was not yet; the last level
    // is 1 pixel high or wide.
    const QImage& Level(int number);
    int LevelCount() const { return count_; }
    // The bytes of the levels above 0 made so far (and of level 0 when it is a
    // converted copy), and of the shades' tables.
    qint64 ExtraBytes() const;

    // The shades of a derived channel (a few small tables, see DrawView), made
    // on first use for the channel and kept until another is asked for.
    std::shared_ptr<const ChannelShades> ShadesOf(ColourSpace space, std::size_t channel);

private:
    std::vector<QImage> levels_;
    QImage::Format halvingFormat_ = QImage::Format_RGB888; // of the levels above 0
    std::shared_ptr<const ChannelShades> shades_;
    int count_ = 1;
    bool converted_ = false;
    std::mutex making_;
};

// Where the view looks: `zoom` screen pixels a picture pixel, and the picture
// point at the view's top left corner. Points are of the picture as shown,
// turned by its EXIF `orientation` (analysis/picture_orientation.h); the
// pyramid keeps it as stored.
struct ViewGeometry {
    double zoom = 1;
    QPointF origin;
    int orientation = 1;

    // The picture point under the view's pixel centre (x + 0.5, y + 0.5).
    QPointF PictureAt(QPointF viewPoint) const { return origin + viewPoint / zoom; }
};

// What is drawn, and how.
struct ViewStyle {
    bool colour = true; // the picture as it is; else one channel
    ColourSpace space = ColourSpace::Rgb;
    std::size_t channel = 0;
    bool tinted = false;   // a channel in its own colour (R red, C cyan, ...), else grey
    bool markLow = false;  // pixels at the bottom of the channel's range (any channel, in colour)
    bool markHigh = false; // at the top
    QRgb lowMark = qRgb(0, 96, 255);
    QRgb highMark = qRgb(255, 0, 0);
    QRgb background = qRgb(128, 128, 128); // where there is no picture
};

// The colour a channel is tinted in: R, G and B their own, C, M, Y of CMYK
// theirs; white (grey) for the others.
QRgb ChannelTint(ColourSpace space, std::size_t channel);

// Draws a frame of `viewSize` pixels, the picture turned as the geometry's
// orientation says. Transparent pixels show on white, as the panes show them.
// Below 1:1 the level whose scale is the largest power of two not above
// 1 / zoom is sampled, nearest. A sample of 16 bits is shown at its nearest
// 8-bit level, but at 0 or 255 only when it is 0 or 65535, so that the
// clipping marks at 1:1 and above are the figures'. A channel's shade is 0 at
// the bottom of its range, 255 at its top (the first and last of the 65536
// levels the figures count), the rest rounded to 1 to 254, within a shade of
// the exact value: a derived channel's is looked up in a few tables small
// enough to stay in the processor's caches rather than converted (the linear
// channels Y', Cb, Cr and luminance, and L*, a*, b*, sum each sample's share
// into 16-bit levels of the channel or of X, Y and Z, and look those up), or
// worked out in a few operations (hue, saturation, lightness, CMYK). Rows are
// drawn in bands on Qt's thread pool.
QImage DrawView(ViewPyramid& pyramid, const ViewGeometry& geometry, const ViewStyle& style, QSize viewSize);
