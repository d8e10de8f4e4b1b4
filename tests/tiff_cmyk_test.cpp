// SPDX-License-Identifier: MIT
// TIFFs of CMYK in 16-bit samples, which Qt's reader refused as damaged, read
// by Prism's reader on libtiff: every layout the format gives them (one strip
// or many, planes of their own, tiles of either, deflated or not, either byte
// order, a fifth sample of alpha), written by tifffile and checked pixel
// for pixel against numpy's conversion of the samples tifffile reads back;
// cut files refused as damaged; and the estimate of a picture of the largest
// size in one strip, which the default limit admits now that no strip is
// decoded whole.
#include "fixtures.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_limits.h"

#include <QFile>
#include <QRgba64>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Writes NAME.tif by the given tifffile arguments over samples `s` (rows,
// columns, 4 or 5, or planes first), and NAME.rgb: the expected 16-bit red,
// green and blue of each pixel, native order.
constexpr const char* kWriter = R"(
import sys, numpy as np, tifffile
folder, name, layout = sys.argv[1:4]
rng = np.random.default_rng(len(name))
h, w = 37, 53
samples = 5 if layout == 'alpha' else 4
s = rng.integers(0, 65536, (h, w, samples), dtype=np.uint16)
s[0, 0, :4] = 0; s[0, 1, :4] = 65535; s[0, 2, :4] = [65535, 0, 32768, 1]
options = {'photometric': 'separated'}
data = s
if layout == 'planes':
    data = np.ascontiguousarray(np.moveaxis(s, 2, 0)); options['planarconfig'] = 'separate'
elif layout == 'rows':
    options['rowsperstrip'] = 5
elif layout == 'deflate':
    options['compression'] = 'zlib'; options['predictor'] = True
elif layout == 'deflate-strips':
    options['compression'] = 'zlib'; options['rowsperstrip'] = 8
elif layout == 'big-endian':
    options['byteorder'] = '>'
elif layout == 'tiles':
    options['tile'] = (16, 32)
elif layout == 'tiled-planes':
    data = np.ascontiguousarray(np.moveaxis(s, 2, 0)); options['planarconfig'] = 'separate'
    options['tile'] = (16, 16)
elif layout == 'alpha':
    options['extrasamples'] = ['unassalpha']
tifffile.imwrite(folder + '/' + name + '.tif', data, **options)
back = tifffile.imread(folder + '/' + name + '.tif')
if layout in ('planes', 'tiled-planes'):
    back = np.moveaxis(back, 0, 2)
assert (back == s).all()
c = back[..., :4].astype(np.uint64)
white = 65535 - c[..., 3:4]
rgb = ((65535 - c[..., :3]) * white + 32767) // 65535
rgb.astype(np.uint16).tofile(folder + '/' + name + '.rgb')
)";

class Cmyk16Tiffs : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(Cmyk16Tiffs, EveryLayoutIsReadAsNumpyConvertsItsSamples)
{
    for (const char* layout :
         {"one-strip", "rows", "planes", "deflate", "deflate-strips", "big-endian", "tiles", "tiled-planes", "alpha"}) {
        SCOPED_TRACE(layout);
        RunProgram(PYTHON_PROGRAM, {"-c", kWriter, dir.path(), layout, layout});
        const QString path = dir.filePath(QString::fromLatin1(layout) + ".tif");
        QFile expectedFile(dir.filePath(QString::fromLatin1(layout) + ".rgb"));
        ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
        const QByteArray expected = expectedFile.readAll();
        TPicture picture;
        picture.LoadFromFile(path);
        ASSERT_TRUE(picture.Graphic);
        const QImage image = picture.Graphic->DecodedImage();
        ASSERT_EQ(image.size(), QSize(53, 37));
        ASSERT_EQ(expected.size(), 53 * 37 * 3 * 2);
        const auto* rgb = reinterpret_cast<const quint16*>(expected.constData());
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x, rgb += 3) {
                const QRgba64 p = image.pixelColor(x, y).rgba64();
                wrong += p.red() != rgb[0] || p.green() != rgb[1] || p.blue() != rgb[2] || p.alpha() != 65535;
            }
        EXPECT_EQ(wrong, 0);
        const PictureKind kind = picture.Graphic->Kind();
        EXPECT_EQ(kind.format, "tiff");
        EXPECT_EQ(kind.depth, 16);
        EXPECT_FALSE(kind.alpha);
        ASSERT_TRUE(picture.Graphic->Levels());
        EXPECT_TRUE(picture.Graphic->Levels()->completeness.Complete());
        EXPECT_TRUE(picture.Graphic->Levels()->fullDepth);
    }
}

// Cut inside its samples, or just before their end: refused as damaged, as Qt's reader
// refuses the TIFFs it reads.
TEST_F(Cmyk16Tiffs, ACutFileIsRefusedAsDamaged)
{
    for (const char* layout : {"one-strip", "deflate", "tiles"}) {
        SCOPED_TRACE(layout);
        RunProgram(PYTHON_PROGRAM, {"-c", kWriter, dir.path(), layout, layout});
        QFile whole(dir.filePath(QString::fromLatin1(layout) + ".tif"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // tifffile writes the directory first, the samples after it.
        for (const qsizetype keep : {bytes.size() / 2, bytes.size() - 7}) {
            const QString path = WriteFile(dir, QStringLiteral("cut.tif"), bytes.left(keep));
            TPicture picture;
            try {
                picture.LoadFromFile(path);
                ADD_FAILURE() << "a file cut to " << keep << " bytes was read";
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message,
                          QStringLiteral("Cannot load \"%1\": its TIF picture data is damaged or cut short.").arg(path));
            }
        }
    }
}

// The header of a 16384 x 16384 CMYK TIFF of 16-bit samples, in one strip or
// in tiles of `tile` pixels a side, and a few bytes: the estimate reads no
// samples.
QByteArray LargeCmykHeader(quint32 tile = 0)
{
    QByteArray header("II*\0", 4);
    const auto put16 = [&header](quint16 v) { header.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xFFFF));
        put16(quint16(v >> 16));
    };
    put32(8);
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    std::vector<Entry> entries = {{256, 4, 1, 16384}, {257, 4, 1, 16384}, {258, 3, 1, 16}, {259, 3, 1, 8},
                                  {262, 3, 1, 5},     {277, 3, 1, 4},     {284, 3, 1, 1},  {339, 3, 1, 1}};
    if (tile) {
        entries.push_back({322, 4, 1, tile});
        entries.push_back({323, 4, 1, tile});
        entries.push_back({324, 4, 1, 300});
        entries.push_back({325, 4, 1, 64});
    } else {
        entries.push_back({273, 4, 1, 300});
        entries.push_back({278, 4, 1, 16384});
        entries.push_back({279, 4, 1, 64});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    put16(quint16(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);
    }
    put32(0);
    return header + QByteArray(364 - header.size(), '\0');
}

// A 16384 x 16384 CMYK TIFF of one strip: the picture of 16-bit RGB, the
// file and the rows, within the default limit; through libtiff's RGBA
// interface the strip alone, decoded whole, was 2 GiB more. A tile is
// decoded whole: one tile of the whole picture is counted, and refused.
TEST_F(Cmyk16Tiffs, TheLargestPictureInOneStripIsWithinTheDefaultLimit)
{
    const qint64 picture = 16384LL * 16384 * 8;
    const qint64 need = EstimateDecodeMemory(WriteFile(dir, QStringLiteral("large.tif"), LargeCmykHeader()));
    EXPECT_GE(need, picture);
    EXPECT_LE(need, picture + (64LL << 20) + 364);
    EXPECT_LE(need, kDefaultDecodeMemoryLimit);
    const qint64 tiles = EstimateDecodeMemory(WriteFile(dir, QStringLiteral("tiles.tif"), LargeCmykHeader(256)));
    EXPECT_EQ(tiles, need + 256LL * 256 * 8);
    const QString oneTile = WriteFile(dir, QStringLiteral("one-tile.tif"), LargeCmykHeader(16384));
    EXPECT_GE(EstimateDecodeMemory(oneTile), 2 * picture);
    TPicture refused;
    try {
        refused.LoadFromFile(oneTile);
        ADD_FAILURE() << "a tile of the whole picture was decoded";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message.indexOf(QStringLiteral("a picture may take")), -1) << error.Message.toStdString();
    }
}

} // namespace
