// SPDX-License-Identifier: MIT
// The Load command over the panes, with its dialog answered by the test.
#include "analysis/load_command.h"
#include "fixtures.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Each test sets the dialog's answer with Choose or Cancel before it calls Load, then reads the
// panes back through `set`. The PNG helper encodes in memory and leaves the writing to WriteFile,
// whose result is the path given to Choose.
class LoadCommand : public LoadTest {
protected:
    QString Png(const QString& name, const QImage& image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return WriteFile(dir, name, bytes);
    }
};

// A TColor holds red in its low byte, then green, then blue, so a one-byte mask keeps one channel:
// 0x1EC80A & 0x00FF00 is 0x00C800.
std::vector<TColor> Masked(const std::vector<TColor>& pixels, TColor mask)
{
    std::vector<TColor> result;
    for (TColor v : pixels)
        result.push_back(v & mask);
    return result;
}

} // namespace

TEST_F(LoadCommand, CancelBeforeAnyPictureGivesWhiteAndThreeSolidChannels)
{
    Cancel();
    Load();
    EXPECT_EQ(set[1]->Picture->Graphic, nullptr);
    // ASSERT_EQ ends the test at the first wrong pixel; EXPECT_EQ would report a failure for every
    // one of them.
    for (int pane : {2, 3})
        for (TColor v : PanePixels(set[pane]))
            ASSERT_EQ(v, clWhite);
    const TColor solid[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int channel = 0; channel < 3; ++channel)
        for (TColor v : PanePixels(set[4 + channel]))
            ASSERT_EQ(v, solid[channel]);
    for (int pane : {7, 8, 9})
        EXPECT_EQ(set[pane]->Picture->Graphic, nullptr) << "histogram panes are not touched";
}

TEST_F(LoadCommand, PaneSizedPictureReachesEveryPaneExactly)
{
    // The picture has the pane's own size and PNG loses nothing, so the comparison can be exact,
    // with no tolerance for scaling.
    const QImage photo = SyntheticPhoto(193, 209);
    Choose(Png("photo.png", photo));
    Load();
    EXPECT_EQ(CanvasImage(set[2]), photo);
    const std::vector<TColor> working = PanePixels(set[2]);
    EXPECT_EQ(PanePixels(set[3]), working);
    EXPECT_EQ(PanePixels(set[4]), Masked(working, 0x0000FF));
    EXPECT_EQ(PanePixels(set[5]), Masked(working, 0x00FF00));
    EXPECT_EQ(PanePixels(set[6]), Masked(working, 0xFF0000));
}

TEST_F(LoadCommand, AnySizeFillsTheWholeWorkingPane)
{
    // Halved on both axes: each 2 x 2 block of one colour gives that colour.
    QImage blocks(386, 418, QImage::Format_RGB32);
    const QImage small = SyntheticPhoto(193, 209);
    for (int y = 0; y < 418; ++y)
        for (int x = 0; x < 386; ++x)
            blocks.setPixel(x, y, small.pixel(x / 2, y / 2));
    Choose(Png("blocks.png", blocks));
    Load();
    EXPECT_EQ(CanvasImage(set[2]), small);

    // Stretched unevenly: no white left anywhere.
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(qRgb(10, 200, 30));
    Choose(Png("square.png", square));
    Load();
    // Red 10, green 200 and blue 30 are 0x0A, 0xC8 and 0x1E, which TColor orders as blue, green,
    // red.
    for (TColor v : PanePixels(set[2]))
        ASSERT_EQ(v, 0x1EC80Au);
}

TEST_F(LoadCommand, CancelAfterANegativeRederivesThePositive)
{
    const QImage photo = SyntheticPhoto(193, 209);
    Choose(Png("photo.png", photo));
    Load();
    const std::vector<TColor> positive = PanePixels(set[3]);
    // Subtracting from 0xFFFFFF inverts each channel without a borrow between bytes: 0x1EC80A
    // becomes 0xE137F5. Only pane 3 is changed, so the cancelled Load has to bring its positive
    // back.
    for (int y = 0; y < set[3]->Height; y++)
        for (int x = 0; x < set[3]->Width; x++)
            set[3]->Canvas->Pixels[x][y] = 0xFFFFFF - set[3]->Canvas->Pixels[x][y];
    Cancel();
    Load();
    EXPECT_EQ(PanePixels(set[3]), positive);
}

TEST_F(LoadCommand, TransparentPixelsLeaveTheWhiteOfTheClearedPane)
{
    QImage icon(193, 209, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, so a load that ignored alpha would leave black at
    // (5, 5), outside the opaque block, instead of white.
    icon.fill(Qt::transparent);
    for (int y = 50; y < 100; ++y)
        for (int x = 20; x < 80; ++x)
            icon.setPixel(x, y, qRgba(0, 0, 0, 255));
    Choose(Png("icon.png", icon));
    Load();
    EXPECT_EQ(static_cast<TColor>(set[2]->Canvas->Pixels[5][5]), clWhite);
    EXPECT_EQ(static_cast<TColor>(set[2]->Canvas->Pixels[30][60]), clBlack);
}

TEST_F(LoadCommand, AFileThatCannotBeReadChangesNoPane)
{
    Choose(Png("photo.png", SyntheticPhoto(193, 209)));
    Load();
    // The snapshot starts at pane 2, hence the index pane - 2 below.
    std::vector<std::vector<TColor>> before;
    for (int pane = 2; pane <= 6; ++pane)
        before.push_back(PanePixels(set[pane]));
    // Compared by address: a failed load must keep the same graphic object, not put an equal one
    // in its place.
    TGraphic* source = set[1]->Picture->Graphic;

    // One file has no picture extension, the other has one but no PNG data. Both are checked
    // against the same snapshot.
    for (const QString& bad : {WriteFile(dir, "notes.txt", "hello"), WriteFile(dir, "broken.png", "not a png")}) {
        Choose(bad);
        EXPECT_THROW(Load(), EInvalidGraphic) << bad.toStdString();
        EXPECT_EQ(set[1]->Picture->Graphic, source);
        for (int pane = 2; pane <= 6; ++pane)
            EXPECT_EQ(PanePixels(set[pane]), before[pane - 2]) << pane;
    }
}
