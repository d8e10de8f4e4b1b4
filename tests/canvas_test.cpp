// SPDX-License-Identifier: MIT
// Pixels, FillRect, StretchDraw and Draw on pane bitmaps.
#include "fixtures.h"
#include "platform/controls/image.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <atomic>
#include <thread>
#include <vector>

TEST(PaneCanvas, UntouchedPaneGivesWhiteBitmapOfItsOwnSize)
{
    TImage pane;
    pane.Width = 193;
    pane.Height = 209;
    EXPECT_EQ(pane.Picture->Graphic, nullptr);
    TCanvas* canvas = pane.Canvas;
    ASSERT_NE(pane.Picture->Graphic, nullptr);
    EXPECT_EQ(pane.Picture->Bitmap->Width, 193);
    EXPECT_EQ(pane.Picture->Bitmap->Height, 209);
    for (TColor v : PanePixels(&pane))
        ASSERT_EQ(v, clWhite);
    EXPECT_EQ(canvas, static_cast<TCanvas*>(pane.Canvas)) << "the same bitmap from then on";
}

// The white bitmap is made ready whenever an untouched pane changes size, and
// becomes the pane's picture only when the canvas is first asked for.
TEST(PaneCanvas, AnUntouchedPaneHoldsNothingUntilItsCanvasIsAskedForWhateverItsSizes)
{
    TImage pane;
    pane.Width = 7;
    pane.Height = 3;
    pane.resize(12, 5);
    EXPECT_EQ(pane.Picture->Graphic, nullptr);
    EXPECT_EQ(pane.Picture->BitmapOrNull(), nullptr);
    EXPECT_THROW(pane.Picture->SaveToFile(QStringLiteral("/nonexistent/untouched.bmp")), EInvalidGraphic);
    pane.Width = 9;
    TCanvas* canvas = pane.Canvas;
    ASSERT_NE(pane.Picture->BitmapOrNull(), nullptr);
    EXPECT_EQ(pane.Picture->Bitmap->Width, 9);
    EXPECT_EQ(pane.Picture->Bitmap->Height, 5);
    EXPECT_EQ(static_cast<TColor>(canvas->Pixels[8][4]), clWhite);
    pane.Width = 20;
    EXPECT_EQ(static_cast<TCanvas*>(pane.Canvas), canvas) << "a bitmap once made stays";
    EXPECT_EQ(pane.Picture->Bitmap->Width, 9);
}

// Asking for the canvas of a pane holding another graphic changes nothing.
TEST(PaneCanvas, APaneHoldingAnotherGraphicGivesACanvasOnNoPixels)
{
    struct Picture : TGraphic {
        int GetWidth() const override { return 2; }
        int GetHeight() const override { return 2; }
        QImage DecodedImage() override { return QImage(2, 2, QImage::Format_RGB32); }
    };
    TImage pane;
    pane.Width = 4;
    pane.Height = 4;
    auto picture = std::make_unique<Picture>();
    TGraphic* held = picture.get();
    pane.Picture->SetGraphic(std::move(picture));
    pane.Canvas->Pixels[1][1] = 0x123456;
    EXPECT_EQ(static_cast<TColor>(pane.Canvas->Pixels[1][1]), 0u);
    pane.Canvas->FillRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(pane.Picture->Graphic, held);
}

TEST(PaneCanvas, EveryValueWrittenReadsBackBitForBit)
{
    TImage pane;
    pane.Width = 193;
    pane.Height = 209;
    // 40,337 pixels, each given a value that differs from its neighbours in every channel.
    for (int y = 0; y < pane.Height; y++)
        for (int x = 0; x < pane.Width; x++)
            pane.Canvas->Pixels[x][y] = static_cast<TColor>((x * 2654435761u + y * 40503u) & 0xFFFFFF);
    for (int y = 0; y < pane.Height; y++)
        for (int x = 0; x < pane.Width; x++) {
            const TColor v = pane.Canvas->Pixels[x][y];
            ASSERT_EQ(v, (x * 2654435761u + y * 40503u) & 0xFFFFFF) << x << "," << y;
        }
}

TEST(PaneCanvas, ChannelMaskExpressionCompilesAndReadsAsWritten)
{
    TImage Image4;
    Image4.Width = 4;
    Image4.Height = 3;
    const TColor v = 0x123456;
    Image4.Canvas->Pixels[2][1] = v & 0x0000FF;
    EXPECT_EQ(static_cast<TColor>(Image4.Canvas->Pixels[2][1]), 0x000056u);
    Image4.Canvas->Pixels[0][0] = Image4.Canvas->Pixels[2][1];
    EXPECT_EQ(static_cast<TColor>(Image4.Canvas->Pixels[0][0]), 0x000056u);
}

TEST(PaneCanvas, OutOfRangeCoordinatesReadZeroAndWriteNothing)
{
    TImage pane;
    pane.Width = 5;
    pane.Height = 4;
    const std::vector<TColor> before = PanePixels(&pane);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {5, 0}, {0, 4}, {1 << 30, 2}, {2, -(1 << 30)}}) {
        pane.Canvas->Pixels[x][y] = 0x123456;
        EXPECT_EQ(static_cast<TColor>(pane.Canvas->Pixels[x][y]), 0u) << x << "," << y;
    }
    EXPECT_EQ(PanePixels(&pane), before);
}

// Bitmaps of every shape against the memory each keeps beyond its pixels: a
// write anywhere outside the bitmap, near it or at the edge of that memory,
// changes none of its pixels, and every read outside gives 0.
TEST(PaneCanvas, WritesOutsideABitmapOfAnyShapeChangeNothingAndReadsThereGiveZero)
{
    const struct {
        int width, height;
    } shapes[] = {{5, 4}, {193, 209}, {300, 300}, {300, 4}, {4, 300}, {1, 20000}, {20000, 1}, {0, 0}};
    for (const auto& shape : shapes) {
        TBitmap bitmap;
        bitmap.SetSize(shape.width, shape.height);
        const auto pattern = [](int x, int y) { return static_cast<TColor>((x * 7919 + y * 104729) & 0xFFFFFF); };
        for (int y = 0; y < shape.height; y++)
            for (int x = 0; x < shape.width; x++)
                bitmap.Canvas->Pixels[x][y] = pattern(x, y);
        // The whole of a pane-sized loop, as the commands run it, then the edges.
        for (int y = -3; y < 300; y++)
            for (int x = -3; x < 300; x++)
                if (x < 0 || y < 0 || x >= shape.width || y >= shape.height)
                    bitmap.Canvas->Pixels[x][y] = 0x123456;
        for (int x : {-1, 255, 256, 257, shape.width, shape.width + 1, 1 << 30})
            for (int y : {-1, 0, 255, 256, 257, shape.height, shape.height + 1, -(1 << 30)})
                if (x < 0 || y < 0 || x >= shape.width || y >= shape.height) {
                    bitmap.Canvas->Pixels[x][y] = 0x654321;
                    ASSERT_EQ(static_cast<TColor>(bitmap.Canvas->Pixels[x][y]), 0u)
                        << shape.width << "x" << shape.height << " at " << x << "," << y;
                }
        for (int y = -3; y < 300; y++)
            for (int x = -3; x < 300; x++)
                ASSERT_EQ(static_cast<TColor>(bitmap.Canvas->Pixels[x][y]),
                          x >= 0 && y >= 0 && x < shape.width && y < shape.height ? pattern(x, y) : 0u)
                    << shape.width << "x" << shape.height << " at " << x << "," << y;
        const QImage image = bitmap.DecodedImage();
        ASSERT_EQ(image.size(), QSize(shape.width, shape.height));
        for (int y = 0; y < shape.height; y += std::max(1, shape.height / 50))
            for (int x = 0; x < shape.width; x += std::max(1, shape.width / 50)) {
                const TColor v = pattern(x, y);
                ASSERT_EQ(image.pixel(x, y), qRgb(v & 0xFF, (v >> 8) & 0xFF, v >> 16)) << x << "," << y;
            }
    }
}

TEST(PaneCanvas, FillRectPaintsOnlyTheRectangleClippedToTheBitmap)
{
    TImage pane;
    pane.Width = 6;
    pane.Height = 5;
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            pane.Canvas->Pixels[x][y] = 0;
    pane.Canvas->FillRect(Rect(4, 3, 10, 10));
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(static_cast<TColor>(pane.Canvas->Pixels[x][y]), (x >= 4 && y >= 3) ? clWhite : 0u);
}

TEST(PaneCanvas, DrawCopiesABitmapExactly)
{
    TBitmap source;
    source.SetImage(SyntheticPhoto(193, 209));
    TImage pane;
    pane.Width = 193;
    pane.Height = 209;
    pane.Canvas->Draw(0, 0, &source);
    EXPECT_EQ(CanvasImage(&pane), AsRgb32(source.DecodedImage()));
}

// The room of kPixelRoom columns and rows is each bitmap's own, kept from its
// making: whatever bitmaps other threads make and free meanwhile (narrow and
// flat ones among them), every bitmap, however narrow or flat, reads 0 and
// keeps nothing outside itself, and inside its own pixels exactly what was
// written.
TEST(PaneCanvas, EachBitmapHasItsOwnPixelRoom)
{
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = {{193, 209}, {256, 256}, {1, 1}, {300, 3}, {20000, 1}, {1, 20000}, {0, 0}};
    std::atomic<bool> done = false;
    std::thread elsewhere([&done] {
        while (!done) {
            for (const QSize size : {QSize(20000, 1), QSize(1, 20000), QSize(193, 209)}) {
                TBitmap other;
                other.SetSize(size.width(), size.height());
            }
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TBitmap bitmap;
        bitmap.SetSize(c.width, c.height);
        TCanvas* canvas = bitmap.Canvas;
        const auto colour = [](int x, int y) { return TColor((x * 7 + y * 13) & 0xFFFFFF); };
        const int columns = std::max(c.width, kPixelRoom) + 2;
        const int rows = std::max(c.height, kPixelRoom) + 2;
        for (int y = -2; y < rows; ++y)
            for (int x = -2; x < columns; ++x)
                canvas->Pixels[x][y] = colour(x, y);
        for (int y = -2; y < rows; ++y) {
            for (int x = -2; x < columns; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < c.width && y < c.height;
                ASSERT_EQ(static_cast<TColor>(canvas->Pixels[x][y]), inside ? colour(x, y) : 0u) << x << ", " << y;
            }
        }
    }
    done = true;
    elsewhere.join();
}

// A bitmap drawn onto itself reads none of what the draw writes: where it
// lies, shifted down or right, or stretched, it gives what a draw of its copy
// gives.
TEST(PaneCanvas, ABitmapDrawnOntoItselfDrawsWhatItHeldBefore)
{
    const QImage photo = SyntheticPhoto(60, 40);
    for (const TRect& rect : {Rect(0, 0, 60, 40), Rect(0, 1, 60, 41), Rect(3, 0, 63, 40), Rect(5, 5, 35, 25)}) {
        SCOPED_TRACE(rect.Left * 1000 + rect.Top);
        TBitmap self;
        self.SetImage(photo);
        self.Canvas->StretchDraw(rect, &self);
        TBitmap copy;
        copy.SetImage(photo);
        TBitmap expected;
        expected.SetImage(photo);
        expected.Canvas->StretchDraw(rect, &copy);
        EXPECT_EQ(self.DecodedImage(), expected.DecodedImage());
    }
}

// A picture kept from a bitmap while the bitmap is painted on: were it to share
// the bitmap's pixels, the painter would move them and the canvas would go on
// writing memory the kept picture owns (freed once it is dropped).
TEST(PaneCanvas, APictureKeptFromABitmapShareNothingWithItsCanvas)
{
    TBitmap red;
    red.SetSize(2, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            red.Canvas->Pixels[x][y] = 0x0000FF;
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    QImage kept = bitmap.DecodedImage();
    bitmap.Canvas->StretchDraw(Rect(0, 0, 2, 2), &red);

    EXPECT_EQ(static_cast<TColor>(bitmap.Canvas->Pixels[0][0]), 0x0000FFu) << "through the canvas";
    EXPECT_EQ(bitmap.DecodedImage().pixel(0, 0), qRgb(255, 0, 0)) << "through the bitmap";
    EXPECT_EQ(kept.pixel(0, 0), qRgb(255, 255, 255)) << "the kept picture is as it was";

    kept = QImage();
    bitmap.Canvas->Pixels[0][0] = 0x00FF00;
    EXPECT_EQ(bitmap.DecodedImage().pixel(0, 0), qRgb(0, 255, 0)) << "a write after the picture is dropped";
}

TEST(PaneCanvas, AssignMakesAnIndependentCopy)
{
    TBitmap original;
    original.SetSize(3, 2);
    original.Canvas->Pixels[1][1] = 0x010203;
    TBitmap copy;
    copy.Assign(&original);
    original.Canvas->Pixels[1][1] = 0x0A0B0C;
    EXPECT_EQ(static_cast<TColor>(copy.Canvas->Pixels[1][1]), 0x010203u);
    EXPECT_EQ(copy.Width, 3);
    EXPECT_EQ(copy.Height, 2);
}

TEST(PaneCanvas, StretchDrawKeepsWhatIsUnderTransparentPixelsAndBlendsHalfTransparentOnes)
{
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(0, 0, 0, 0));     // fully transparent
    icon.setPixel(1, 0, qRgba(0, 0, 255, 128)); // half-transparent blue
    TBitmap under;
    under.SetSize(2, 1);
    under.Canvas->Pixels[0][0] = 0x00FF00;
    under.Canvas->Pixels[1][0] = 0x0000FF;
    struct Icon : TGraphic {
        QImage image;
        int GetWidth() const override { return image.width(); }
        int GetHeight() const override { return image.height(); }
        QImage DecodedImage() override { return image; }
    } graphic;
    graphic.image = icon;
    under.Canvas->StretchDraw(Rect(0, 0, 2, 1), &graphic);
    EXPECT_EQ(static_cast<TColor>(under.Canvas->Pixels[0][0]), 0x00FF00u);
    const TColor blended = under.Canvas->Pixels[1][0];
    EXPECT_NEAR(int(blended & 0xFF), 127, 2) << "red under, half covered";
    EXPECT_NEAR(int((blended >> 16) & 0xFF), 128, 2) << "blue over, half opaque";
}

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST(PaneCanvas, APaneRepaintsOnceByItselfAfterACommandNotOncePerPixel)
{
    TImage pane;
    pane.Width = 193;
    pane.Height = 209;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QTest::qWait(20);
    PaintCounter counter;
    pane.installEventFilter(&counter);

    for (int y = 0; y < pane.Height; y++)
        for (int x = 0; x < pane.Width; x++)
            pane.Canvas->Pixels[x][y] = 0x123456;
    EXPECT_EQ(counter.paints, 0) << "nothing repaints while the command runs";
    QTest::qWait(50);
    EXPECT_EQ(counter.paints, 1);
    QTest::qWait(50);
    EXPECT_EQ(counter.paints, 1) << "and nothing more until the next command";
    EXPECT_EQ(pane.grab().toImage().pixel(100, 100), qRgb(0x56, 0x34, 0x12));
}

// A pane notes that it handed out its canvas where the picture does not look by
// itself; the note belongs to the spare it was made for, and is cleared for the
// next one.
TEST(PaneCanvas, TheNoteOfAHandedOutCanvasRevealsOnlyTheSpareItWasFor)
{
    TImage pane;
    pane.Width = 5;
    pane.Height = 4;
    pane.Canvas->Pixels[0][0] = 0x010203;
    ASSERT_NE(pane.Picture->Graphic, nullptr);
    pane.Picture->SetGraphic(nullptr); // before the event loop has run
    EXPECT_EQ(pane.Picture->Graphic, nullptr) << "the new spare is untouched";
    QTest::qWait(10);
    EXPECT_EQ(pane.Picture->Graphic, nullptr);
    pane.Height = 6;
    EXPECT_EQ(static_cast<TColor>(pane.Canvas->Pixels[4][5]), clWhite);
    ASSERT_NE(pane.Picture->Graphic, nullptr);
    EXPECT_EQ(pane.Picture->Bitmap->Height, 6);
}

// Windows' worth of untouched panes made and closed in turns: each pane asked
// for, and only it, holds a bitmap, also once the event loop has run, however
// many panes came and went before.
TEST(PaneCanvas, AmongManyUntouchedPanesOnlyThoseAskedForHoldABitmap)
{
    std::vector<std::unique_ptr<TImage>> kept;
    for (int turn = 0; turn < 4; turn++) {
        std::vector<std::unique_ptr<TImage>> panes;
        for (int i = 0; i < 40; i++) {
            panes.push_back(std::make_unique<TImage>());
            panes.back()->Width = 3;
            panes.back()->Height = 2;
        }
        for (std::size_t i = 0; i < panes.size(); i += 3)
            static_cast<void>(static_cast<TColor>(panes[i]->Canvas->Pixels[0][0]));
        for (int round = 0; round < 2; round++) {
            for (std::size_t i = 0; i < panes.size(); i++)
                EXPECT_EQ(panes[i]->Picture->Graphic != nullptr, i % 3 == 0) << "turn " << turn << ", pane " << i;
            QTest::qWait(10);
        }
        for (std::size_t i = 0; i < panes.size(); i += 3)
            kept.push_back(std::move(panes[i])); // the rest close
    }
}

// Any number of untouched panes may wait with a white bitmap ready: none holds
// it as its picture before its canvas is asked for, and asking one reveals
// only that one's, which it then shows.
TEST(PaneCanvas, HoweverManyPanesWaitUntouchedOnlyThoseAskedForHoldABitmap)
{
    std::vector<std::unique_ptr<TImage>> panes;
    for (int i = 0; i < 100; i++) {
        panes.push_back(std::make_unique<TImage>());
        panes.back()->Width = 2;
        panes.back()->Height = 2;
    }
    for (std::size_t i = 0; i < panes.size(); i++)
        ASSERT_EQ(panes[i]->Picture->Graphic, nullptr) << "pane " << i;
    panes[70]->Canvas->Pixels[1][1] = 0x0A0B0C;
    QTest::qWait(10);
    for (std::size_t i = 0; i < panes.size(); i++)
        EXPECT_EQ(panes[i]->Picture->Graphic != nullptr, i == 70) << "pane " << i;
    EXPECT_EQ(static_cast<TColor>(panes[70]->Picture->Bitmap->Canvas->Pixels[1][1]), 0x0A0B0Cu);
}
