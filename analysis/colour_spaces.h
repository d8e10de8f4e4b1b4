// SPDX-License-Identifier: MIT
#pragma once
// The colour spaces the inspector and prism-batch's "channels" step show a
// picture in, each written once as a plain function of one pixel's samples.
// Samples come in 0 to 1, as stored: sRGB-encoded red, green and blue and
// unassociated alpha. Every formula and range is given here; the ranges are
// also the affine maps by which a channel is written as a 16-bit grey picture.

#include <QString>

#include <array>
#include <optional>
#include <span>

struct RgbSample {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Luma Y' (ITU-R BT.601 weights over the encoded samples, as JPEG stores it):
// Y' = 0.299 R + 0.587 G + 0.114 B, 0 to 1.
double LumaOf(const RgbSample& rgb);

// One sRGB-encoded sample decoded to linear light (IEC 61966-2-1):
// c / 12.92 up to 0.04045, ((c + 0.055) / 1.055)^2.4 above; 0 to 1.
double SrgbToLinear(double encoded);

// Relative luminance Y (the samples decoded to linear light, then ITU-R BT.709
// weights, as the Y row of the sRGB to XYZ matrix): 0.212671 R + 0.715160 G +
// 0.072169 B, 0 to 1.
double RelativeLuminanceOf(const RgbSample& rgb);

// Hue, saturation and value (hexcone model): V = max, S = (max - min) / max
// (0 for black), H in degrees 0 to 360 (red 0, green 120, blue 240; 0 for
// greys, where S is 0 and the hue has no meaning). S and V 0 to 1.
struct HsvSample {
    double hue = 0;
    double saturation = 0;
    double value = 0;
};
HsvSample HsvOf(const RgbSample& rgb);

// Hue, saturation and lightness (double hexcone): L = (max + min) / 2,
// S = (max - min) / (1 - |2L - 1|) (0 for greys), H as for HSV. S and L 0 to 1.
struct HslSample {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
};
HslSample HslOf(const RgbSample& rgb);

// CIE 1976 L*a*b* of sRGB, D65 white (Xn 0.95047, Yn 1, Zn 1.08883): linear
// light, XYZ by the sRGB primaries' matrix, then L* = 116 f(Y/Yn) - 16,
// a* = 500 (f(X/Xn) - f(Y/Yn)), b* = 200 (f(Y/Yn) - f(Z/Zn)) with f(t) = t^(1/3)
// above (6/29)^3 and t / (3 (6/29)^2) + 4/29 below. L* 0 to 100; a* and b* are
// given the range -128 to 127 (what sRGB reaches lies within it: a* about -86
// to 98, b* about -108 to 94).
struct LabSample {
    double lightness = 0;
    double a = 0;
    double b = 0;
};
LabSample LabOf(const RgbSample& rgb);

// Y'CbCr as JFIF stores it (ITU-R BT.601, full range): Y' as LumaOf, 0 to 1;
// Cb = -0.168736 R - 0.331264 G + 0.5 B and Cr = 0.5 R - 0.418688 G -
// 0.081312 B, -0.5 to 0.5 (an 8-bit JPEG stores 255 Y', 128 + 255 Cb and
// 128 + 255 Cr).
struct YCbCrSample {
    double luma = 0;
    double blueDifference = 0;
    double redDifference = 0;
};
YCbCrSample YCbCrOf(const RgbSample& rgb);

// Naive CMYK, with no press profile: K = 1 - max(R, G, B), C = (1 - R - K) /
// (1 - K), M and Y alike with G and B; C, M and Y 0 for black. All 0 to 1.
struct CmykSample {
    double cyan = 0;
    double magenta = 0;
    double yellow = 0;
    double black = 0;
};
CmykSample CmykOf(const RgbSample& rgb);

// The spaces by which a picture's channels can be shown and written.
enum class ColourSpace { Rgb, Alpha, Luma, Luminance, Hsv, Hsl, Lab, YCbCr, Cmyk };

struct ChannelDescription {
    const char* name;  // as in file names: "R", "H", "L", "a", "Cb", ...
    const char* title; // as the inspector shows it: "Red", "Hue", "L*", ...
    double low;        // the channel's range, in its own units
    double high;
};

struct ColourSpaceDescription {
    ColourSpace space;
    const char* name;  // as prism-batch writes it: "rgb", "lab", ...
    const char* title; // "RGB", "CIE L*a*b*", ...
    bool stored;       // its channels are stored samples (R, G, B, alpha), not derived
    std::span<const ChannelDescription> channels;
};

// Every space, in the order above.
std::span<const ColourSpaceDescription> ColourSpaces();
const ColourSpaceDescription& DescriptionOf(ColourSpace space);
// By its prism-batch name; nullopt for none.
std::optional<ColourSpace> ColourSpaceNamed(const QString& name);

// The most channels a space has (CMYK's four).
constexpr std::size_t kMostChannels = 4;
using ChannelValues = std::array<double, kMostChannels>;

// The pixel's value in every channel of the space, in the channels' order and
// units; `alpha` is used by the alpha space alone.
ChannelValues ChannelValuesOf(ColourSpace space, const RgbSample& rgb, double alpha);

// A channel's value mapped affinely from its range onto 0 to 1, clamped:
// (value - low) / (high - low). How a channel is drawn in grey and written
// as a 16-bit picture (times 65535, rounded).
double UnitOfRange(const ChannelDescription& channel, double value);
