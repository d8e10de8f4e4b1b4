// SPDX-License-Identifier: MIT
// The colour spaces against scikit-image, Python's colorsys and numpy
// (tests/oracles/colour_spaces.py), over every 8-bit level step of 17 in each
// channel, greys, primaries and random 16-bit samples: each value within one
// unit of its range at 16 bits, hue only where the saturation is above 0.
#include "analysis/colour_spaces.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<RgbSample> Samples()
{
    std::vector<RgbSample> samples;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
                samples.push_back({r / 255.0, g / 255.0, b / 255.0});
    for (int level = 0; level < 256; ++level) // greys, and the sRGB curve's knee among them
        samples.push_back({level / 255.0, level / 255.0, level / 255.0});
    std::mt19937 random(21);
    std::uniform_int_distribution<int> sample(0, 65535);
    for (int i = 0; i < 2000; ++i)
        samples.push_back({sample(random) / 65535.0, sample(random) / 65535.0, sample(random) / 65535.0});
    return samples;
}

struct Expected {
    ColourSpace space;
    std::size_t firstColumn; // in the oracle's line
};

// The oracle's columns: luma, luminance, H S V, H S L, L* a* b*, Y' Cb Cr, C M Y K.
constexpr Expected kColumns[] = {
    {ColourSpace::Luma, 0}, {ColourSpace::Luminance, 1}, {ColourSpace::Hsv, 2},   {ColourSpace::Hsl, 5},
    {ColourSpace::Lab, 8},  {ColourSpace::YCbCr, 11},    {ColourSpace::Cmyk, 14},
};

TEST(ColourSpaces, AgreeWithIndependentImplementations)
{
    const std::vector<RgbSample> samples = Samples();
    QByteArray input;
    for (const RgbSample& s : samples)
        input += QByteArray::number(s.red, 'g', 17) + ' ' + QByteArray::number(s.green, 'g', 17) + ' ' +
                 QByteArray::number(s.blue, 'g', 17) + '\n';
    const ProgramResult oracle = RunToEnd(PYTHON_PROGRAM, {COLOUR_SPACES_ORACLE}, {}, input);
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err.toStdString();
    const QList<QByteArray> lines = oracle.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(samples.size()));
    int failures = 0;
    for (std::size_t i = 0; i < samples.size() && failures < 20; ++i) {
        const QList<QByteArray> words = lines[static_cast<qsizetype>(i)].split(' ');
        ASSERT_EQ(words.size(), 18);
        for (const Expected& column : kColumns) {
            const ColourSpaceDescription& space = DescriptionOf(column.space);
            const ChannelValues values = ChannelValuesOf(column.space, samples[i], 1);
            for (std::size_t c = 0; c < space.channels.size(); ++c) {
                const ChannelDescription& channel = space.channels[c];
                const double expected = words[static_cast<qsizetype>(column.firstColumn + c)].toDouble();
                const bool hue = channel.name == std::string_view("H");
                if (hue && values[1] <= 1e-9)
                    continue; // a grey's hue means nothing
                double difference = std::abs(values[c] - expected);
                if (hue)
                    difference = std::min(difference, 360 - difference);
                const double unit = (channel.high - channel.low) / 65535;
                if (difference > unit) {
                    ++failures;
                    ADD_FAILURE() << space.name << "-" << channel.name << " of (" << samples[i].red << ", "
                                  << samples[i].green << ", " << samples[i].blue << "): " << values[c] << ", expected "
                                  << expected;
                }
            }
        }
    }
}

// Values whose exactness follows from the formulas: the ends of every range.
TEST(ColourSpaces, GiveTheirRangesAtTheirEnds)
{
    const RgbSample black{0, 0, 0}, white{1, 1, 1}, red{1, 0, 0}, blue{0, 0, 1};
    EXPECT_DOUBLE_EQ(LumaOf(white), 1);
    EXPECT_DOUBLE_EQ(RelativeLuminanceOf(black), 0);
    EXPECT_NEAR(RelativeLuminanceOf(white), 1, 1e-6);
    EXPECT_NEAR(LabOf(white).lightness, 100, 1e-3);
    EXPECT_DOUBLE_EQ(LabOf(black).lightness, 0);
    EXPECT_DOUBLE_EQ(YCbCrOf(blue).blueDifference, 0.5);
    EXPECT_DOUBLE_EQ(YCbCrOf(red).redDifference, 0.5);
    EXPECT_EQ(HsvOf(blue).hue, 240);
    EXPECT_EQ(HslOf(red).saturation, 1);
    EXPECT_EQ(CmykOf(black).black, 1);
    EXPECT_EQ(CmykOf(black).cyan, 0);
    EXPECT_EQ(CmykOf(red).cyan, 0);
    EXPECT_EQ(CmykOf(red).magenta, 1);
}

TEST(ColourSpaces, AreNamedAndMappedOntoTheirRanges)
{
    for (const ColourSpaceDescription& space : ColourSpaces()) {
        EXPECT_EQ(ColourSpaceNamed(QString::fromLatin1(space.name)), space.space);
        EXPECT_EQ(&DescriptionOf(space.space), &space);
        for (const ChannelDescription& channel : space.channels) {
            EXPECT_EQ(UnitOfRange(channel, channel.low), 0);
            EXPECT_EQ(UnitOfRange(channel, channel.high), 1);
            EXPECT_EQ(UnitOfRange(channel, channel.high + 1), 1);
            EXPECT_DOUBLE_EQ(UnitOfRange(channel, (channel.low + channel.high) / 2), 0.5);
        }
    }
    EXPECT_EQ(ColourSpaceNamed(QStringLiteral("xyz")), std::nullopt);
    EXPECT_EQ(ChannelValuesOf(ColourSpace::Alpha, {1, 1, 1}, 0.25)[0], 0.25);
}

} // namespace
