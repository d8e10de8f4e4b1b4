// SPDX-License-Identifier: MIT
#pragma once
// prism-batch's "channels SPACE DIR": every channel of a colour space at full
// size, as grey PNG files, all or nothing like "export".

#include "analysis/channel_images.h"
#include "platform/graphics/graphic.h"

#include <optional>

// Writes DIR/SPACE-CHANNEL.png for every channel of the space, of the region
// (or of the whole picture), as ChannelImage makes them; the folder is made
// when missing. Raises, writing nothing, when there is no decoded picture,
// the region does not lie inside it, or a file cannot be written.
void WriteChannels(TGraphic* picture, ColourSpace space, const QString& folder, const std::optional<QRect>& region);
