// SPDX-License-Identifier: MIT
#include "platform/controls/pixel_levels_readout.h"

#include "platform/controls/image.h"
#include "platform/graphics/bitmap.h"

#include <QLocale>
#include <algorithm>

namespace {

// Turns a pane pixel into text giving the matching picture pixel's coordinates and its red, green
// and blue levels. A bitmap of exactly the pane's size is read through its canvas; any other
// picture is decoded, and the point mapped through the stretch if there is one. Both ways yield
// one packed colour, which is unpacked in one place. The class has no fields, so a single const
// instance can serve many panes.
class PixelLevels : public TPaneReadout {
public:
    String TextAt(TImage& pane, int x, int y) const override
    {
        try {
            TPicture* picture = pane.Picture;
            TGraphic* graphic = picture->GetGraphic();
            // The size tests also keep the stretch divisions below from dividing by zero.
            if (!graphic || graphic->Empty() || pane.PaneWidth() <= 0 || pane.PaneHeight() <= 0)
                return {};
            TColor value = 0;
            int pictureX = x;
            int pictureY = y;
            if (TBitmap* bitmap = picture->BitmapOrNull();
                bitmap && bitmap->Width == pane.PaneWidth() && bitmap->Height == pane.PaneHeight()) {
                // Exactly what the commands read through the canvas.
                value = bitmap->Canvas->Pixels[x][y];
            } else {
                const QImage image = graphic->DecodedImageOrNull();
                if (image.isNull())
                    return {};
                // A 50-pixel-wide image in a 200-wide pane: x 199 gives 199.5 * 50 / 200 = 49.875,
                // hence column 49, the last.
                const bool stretched = pane.Stretch;
                // The picture pixel under the pane pixel's centre.
                pictureX = stretched ? static_cast<int>((x + 0.5) * image.width() / pane.PaneWidth()) : x;
                pictureY = stretched ? static_cast<int>((y + 0.5) * image.height() / pane.PaneHeight()) : y;
                // Without stretch a small picture leaves part of the pane bare, and points there
                // have no pixel to tell about.
                if (pictureX >= image.width() || pictureY >= image.height())
                    return {};
                pictureX = std::clamp(pictureX, 0, image.width() - 1);
                pictureY = std::clamp(pictureY, 0, image.height() - 1);
                const QRgb rgb = image.pixel(pictureX, pictureY);
                // Red goes into the lowest byte, as the unpacking below expects: 200, 100, 50
                // become 0x3264C8.
                value = static_cast<TColor>(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
            }
            // Numbers as the window writes them everywhere: by its locale.
            const QLocale locale = pane.locale();
            return QStringLiteral("x %1, y %2: red %3, green %4, blue %5")
                .arg(locale.toString(pictureX))
                .arg(locale.toString(pictureY))
                .arg(locale.toString(value & 0xFF))
                .arg(locale.toString((value >> 8) & 0xFF))
                .arg(locale.toString((value >> 16) & 0xFF));
        } catch (...) {
            // Whatever was thrown above ends as empty text, since TextAt must never raise.
            return {};
        }
    }
};

} // namespace

std::shared_ptr<const TPaneReadout> PixelLevelsReadout()
{
    static const auto readout = std::make_shared<const PixelLevels>();
    return readout;
}
