// SPDX-License-Identifier: MIT
#include "analysis/colour_spaces.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Converts one RGB sample, its components from 0 to 1, into the channels of each colour space, and
// keeps the table that names those channels and gives their ranges. ChannelValuesOf picks the
// conversion for a space, and UnitOfRange scales a value by the low and high of its
// ChannelDescription. Luma, YCbCr, HSV, HSL and CMYK work on the encoded samples as they are;
// relative luminance and L*a*b* first go through linearOf, whose lookup table is built on first
// use.
double LumaOf(const RgbSample& rgb)
{
    return 0.299 * rgb.red + 0.587 * rgb.green + 0.114 * rgb.blue;
}

// The straight piece and the power curve meet at about 0.00313 when encoded is 0.04045. A negative
// input takes the straight piece, so pow() gets no negative base.
double SrgbToLinear(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

namespace {

// The sRGB primaries and D65 white as XYZ (the rows give X, Y and Z).
constexpr double kXyzOfLinear[3][3] = {
    {0.412453, 0.357580, 0.180423},
    {0.212671, 0.715160, 0.072169},
    {0.019334, 0.119193, 0.950227},
};
// Each row of kXyzOfLinear sums to nearly the matching entry here, so white gives ratios close to
// 1 and its a* and b* land within 0.01 of 0.
constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};

// SrgbToLinear of a sample that is a whole number of 65535ths (every sample a
// picture gives: 8-bit levels are 257ths of those) from a table of the same
// values, the pow() done once; any other sample by the formula.
double linearOf(double encoded)
{
    // Initialised once even when several threads arrive together, as the language guarantees for a
    // local static, and only read afterwards.
    static const std::vector<double> table = [] {
        std::vector<double> t(65536);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = SrgbToLinear(static_cast<double>(i) / 65535.0);
        return t;
    }();
    const double scaled = encoded * 65535.0;
    // Keeps the index inside the table; a NaN fails both comparisons and goes to the formula.
    if (scaled >= 0 && scaled <= 65535.0) {
        const auto index = static_cast<std::size_t>(std::lround(scaled));
        // The product can be a hair off a whole number, so it is rounded and the division checked
        // exactly. The 8-bit level 128, as 128 / 255, finds index 32896, and 32896 / 65535 is the
        // same double.
        if (static_cast<double>(index) / 65535.0 == encoded)
            return table[index];
    }
    return SrgbToLinear(encoded);
}

// Hue in degrees from the samples and their extremes; 0 for greys.
double hueOf(const RgbSample& rgb, double most, double least)
{
    const double chroma = most - least;
    // Greys have no hue, and the divisions below need a chroma above 0.
    if (chroma <= 0)
        return 0;
    double sextant;
    // Exact comparison works because `most` is a copy of one of the three samples. On a tie either
    // branch agrees: yellow (1, 1, 0) gives 1 here and 2 - 1 in the green one.
    if (most == rgb.red)
        sextant = (rgb.green - rgb.blue) / chroma;
    else if (most == rgb.green)
        sextant = 2 + (rgb.blue - rgb.red) / chroma;
    else
        sextant = 4 + (rgb.red - rgb.green) / chroma;
    const double hue = sextant * 60;
    // Only the red branch goes below 0: (1, 0, 0.5) gives -0.5, so -30, which becomes 330.
    return hue < 0 ? hue + 360 : hue;
}

// Cube root with a straight piece near 0, where the root would be infinitely steep. Both give 6/29
// at the join, and t = 0 gives 4/29, which makes L* 116 * 4/29 - 16 = 0.
double labCurve(double t)
{
    constexpr double edge = 6.0 / 29.0;
    return t > edge * edge * edge ? std::cbrt(t) : t / (3 * edge * edge) + 4.0 / 29.0;
}

} // namespace

// The Y row of the matrix applied to linear light, so mid grey 0.5 gives about 0.214 where LumaOf
// gives 0.5.
double RelativeLuminanceOf(const RgbSample& rgb)
{
    const double* row = kXyzOfLinear[1];
    return row[0] * linearOf(rgb.red) + row[1] * linearOf(rgb.green) + row[2] * linearOf(rgb.blue);
}

HsvSample HsvOf(const RgbSample& rgb)
{
    const double most = std::max({rgb.red, rgb.green, rgb.blue});
    const double least = std::min({rgb.red, rgb.green, rgb.blue});
    return {hueOf(rgb, most, least), most > 0 ? (most - least) / most : 0, most};
}

HslSample HslOf(const RgbSample& rgb)
{
    const double most = std::max({rgb.red, rgb.green, rgb.blue});
    const double least = std::min({rgb.red, rgb.green, rgb.blue});
    const double lightness = (most + least) / 2;
    // The largest chroma possible at this lightness, 0 for black and white. For (1, 0.5, 0.5)
    // lightness is 0.75 and spread 0.5, so saturation is 1, where HsvOf gives 0.5.
    const double spread = 1 - std::abs(2 * lightness - 1);
    return {hueOf(rgb, most, least), spread > 0 ? (most - least) / spread : 0, lightness};
}

LabSample LabOf(const RgbSample& rgb)
{
    const double linear[3] = {linearOf(rgb.red), linearOf(rgb.green), linearOf(rgb.blue)};
    double f[3];
    for (int row = 0; row < 3; ++row) {
        const double* m = kXyzOfLinear[row];
        f[row] = labCurve((m[0] * linear[0] + m[1] * linear[1] + m[2] * linear[2]) / kWhite[row]);
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

// The weights of each difference sum to 0, so greys give about 0 and the range is -0.5 to 0.5,
// centred on 0.
YCbCrSample YCbCrOf(const RgbSample& rgb)
{
    return {LumaOf(rgb), -0.168736 * rgb.red - 0.331264 * rgb.green + 0.5 * rgb.blue,
            0.5 * rgb.red - 0.418688 * rgb.green - 0.081312 * rgb.blue};
}

CmykSample CmykOf(const RgbSample& rgb)
{
    const double black = 1 - std::max({rgb.red, rgb.green, rgb.blue});
    // Black is ink K alone; returning here also keeps `white` above 0 for the division.
    if (black >= 1)
        return {0, 0, 0, 1};
    const double white = 1 - black;
    // Never below 0: 1 - max and max - c can round to a hair under it.
    const auto share = [white](double c) { return std::max(0.0, (white - c) / white); };
    return {share(rgb.red), share(rgb.green), share(rgb.blue), black};
}

namespace {

constexpr ChannelDescription kRgbChannels[] = {{"R", "Red", 0, 1}, {"G", "Green", 0, 1}, {"B", "Blue", 0, 1}};
constexpr ChannelDescription kAlphaChannels[] = {{"A", "Alpha", 0, 1}};
constexpr ChannelDescription kLumaChannels[] = {{"Y", "Luma Y\u2032", 0, 1}};
constexpr ChannelDescription kLuminanceChannels[] = {{"Y", "Relative luminance", 0, 1}};
constexpr ChannelDescription kHsvChannels[] = {{"H", "Hue", 0, 360}, {"S", "Saturation", 0, 1}, {"V", "Value", 0, 1}};
constexpr ChannelDescription kHslChannels[] = {
    {"H", "Hue", 0, 360}, {"S", "Saturation", 0, 1}, {"L", "Lightness", 0, 1}};
constexpr ChannelDescription kLabChannels[] = {{"L", "L*", 0, 100}, {"a", "a*", -128, 127}, {"b", "b*", -128, 127}};
constexpr ChannelDescription kYCbCrChannels[] = {
    {"Y", "Y\u2032", 0, 1}, {"Cb", "Cb", -0.5, 0.5}, {"Cr", "Cr", -0.5, 0.5}};
constexpr ChannelDescription kCmykChannels[] = {
    {"C", "Cyan", 0, 1}, {"M", "Magenta", 0, 1}, {"Y", "Yellow", 0, 1}, {"K", "Black", 0, 1}};

// Rows must stay in the order of the ColourSpace enumerators, because DescriptionOf indexes by the
// enumerator's value.
const ColourSpaceDescription kSpaces[] = {
    {ColourSpace::Rgb, "rgb", "RGB", true, kRgbChannels},
    {ColourSpace::Alpha, "alpha", "Alpha", true, kAlphaChannels},
    {ColourSpace::Luma, "luma", "Luma (BT.601)", false, kLumaChannels},
    {ColourSpace::Luminance, "luminance", "Relative luminance (BT.709)", false, kLuminanceChannels},
    {ColourSpace::Hsv, "hsv", "HSV", false, kHsvChannels},
    {ColourSpace::Hsl, "hsl", "HSL", false, kHslChannels},
    {ColourSpace::Lab, "lab", "CIE L*a*b* (D65)", false, kLabChannels},
    {ColourSpace::YCbCr, "ycbcr", "YCbCr (JFIF)", false, kYCbCrChannels},
    {ColourSpace::Cmyk, "cmyk", "CMYK (naive)", false, kCmykChannels},
};

} // namespace

std::span<const ColourSpaceDescription> ColourSpaces()
{
    return kSpaces;
}

const ColourSpaceDescription& DescriptionOf(ColourSpace space)
{
    return kSpaces[static_cast<std::size_t>(space)];
}

// The match is exact and case-sensitive: "lab" is found, "Lab" gives nullopt.
std::optional<ColourSpace> ColourSpaceNamed(const QString& name)
{
    for (const ColourSpaceDescription& space : kSpaces)
        if (name == QLatin1String(space.name))
            return space.space;
    return std::nullopt;
}

// Values stand in the order of the space's channels in kSpaces, with unused places 0; alpha is
// read for ColourSpace::Alpha alone.
ChannelValues ChannelValuesOf(ColourSpace space, const RgbSample& rgb, double alpha)
{
    switch (space) {
    case ColourSpace::Rgb:
        return {rgb.red, rgb.green, rgb.blue, 0};
    case ColourSpace::Alpha:
        return {alpha, 0, 0, 0};
    case ColourSpace::Luma:
        return {LumaOf(rgb), 0, 0, 0};
    case ColourSpace::Luminance:
        return {RelativeLuminanceOf(rgb), 0, 0, 0};
    case ColourSpace::Hsv: {
        const HsvSample s = HsvOf(rgb);
        return {s.hue, s.saturation, s.value, 0};
    }
    case ColourSpace::Hsl: {
        const HslSample s = HslOf(rgb);
        return {s.hue, s.saturation, s.lightness, 0};
    }
    case ColourSpace::Lab: {
        const LabSample s = LabOf(rgb);
        return {s.lightness, s.a, s.b, 0};
    }
    case ColourSpace::YCbCr: {
        const YCbCrSample s = YCbCrOf(rgb);
        return {s.luma, s.blueDifference, s.redDifference, 0};
    }
    case ColourSpace::Cmyk: {
        const CmykSample s = CmykOf(rgb);
        return {s.cyan, s.magenta, s.yellow, s.black};
    }
    }
    return {};
}

// Needs high to differ from low. Hue 90 gives 0.25, and a* of 0 gives 128 / 255, about 0.502, as
// its range is -128 to 127; values outside the range are clamped to its ends.
double UnitOfRange(const ChannelDescription& channel, double value)
{
    return std::clamp((value - channel.low) / (channel.high - channel.low), 0.0, 1.0);
}
