// SPDX-License-Identifier: MIT
// The panes at a device pixel ratio of 2 (this binary runs with
// QT_SCALE_FACTOR=2): every pane pixel shows as a sharp 2 x 2 block of device
// pixels holding exactly the pane's colour, never a blend of its neighbours.
#include "app/window/form1.h"
#include "fixtures.h"
#include "panel_fit.h"
#include "platform/controls/application.h"
#include "platform/graphics/resample.h"

#include <QApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// The device pixels of the pane's 2 x 2 blocks that differ from the pane pixel
// they show, counted.
int BlurredBlocks(const QImage& screen, TImage* pane, const QImage& expected)
{
    const QPoint origin = pane->pos() * 2;
    int blurred = 0;
    for (int y = 0; y < expected.height(); y++) {
        for (int x = 0; x < expected.width(); x++) {
            const QRgb want = expected.pixel(x, y) | 0xFF000000;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++)
                    if ((screen.pixel(origin.x() + 2 * x + dx, origin.y() + 2 * y + dy) | 0xFF000000) != want)
                        ++blurred;
        }
    }
    return blurred;
}

TEST(HiDpi, PanesShowEachPixelAsASharpBlock)
{
    TForm1 form(nullptr);
    form.show();
    ASSERT_EQ(form.devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 is not in effect";
    QTemporaryDir dir;
    // A source larger than the pane, so that Image1 is scaled and Image2 is not.
    const QImage photo = SyntheticPhoto(500, 380);
    form.OpenPictureDialog1->Chooser = [path = WritePng(dir, "photo.png", photo)](String& name) {
        name = path;
        return true;
    };
    form.Button1->click();
    form.Button3->click();
    QCoreApplication::processEvents();

    const QPixmap grabbed = form.grab();
    ASSERT_EQ(grabbed.devicePixelRatio(), 2.0);
    const QImage screen = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), form.size() * 2);

    for (TImage* pane : {form.Image2, form.Image3, form.Image4, form.Image7, form.Image9}) {
        SCOPED_TRACE(pane->Name.operator String().toStdString());
        EXPECT_EQ(BlurredBlocks(screen, pane, CanvasImage(pane)), 0);
    }
    // The source is scaled to the pane's 193 x 209 pixels, each then a block.
    const QImage scaled = ResampleImage(form.Image1->Picture->Graphic->DecodedImage(), QSize(193, 209));
    EXPECT_EQ(BlurredBlocks(screen, form.Image1, scaled), 0);
}

TEST(HiDpi, NothingInTheStatisticsPanelIsCutOff)
{
    TForm1 form(nullptr);
    form.show();
    ASSERT_EQ(form.devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 is not in effect";
    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    ASSERT_NE(panel, nullptr);
    QTemporaryDir dir;
    ShowLongestTexts(form, *panel, dir);
    EXPECT_EQ(PanelMisfits(*panel, form), "");
}

} // namespace
