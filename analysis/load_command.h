// SPDX-License-Identifier: MIT
#pragma once
// The Load command: asks for a picture, puts it into the source pane and derives
// the working, output and channel panes from it.

#include "analysis/panes.h"
#include "platform/controls/dialogs.h"
#include "platform/graphics/decode_options.h"

// A cancelled dialog re-derives the panes from whatever the source pane holds.
// A file that cannot be read raises before any pane changes; a picture that
// cannot be decoded raises after the working pane was cleared to white. The
// picture is decoded as `options` say, stretched alongside to the working
// pane's size besides the sizes they name.
void LoadAndSplit(const Panes& panes, TOpenPictureDialog* OpenPictureDialog1, const DecodeOptions& options);
// With the options nobody chose: on threads as cores allow, nothing kept
// between pictures, no cancelling, a 24-bit display.
void LoadAndSplit(const Panes& panes, TOpenPictureDialog* OpenPictureDialog1);

// The Load command with the file already chosen (a file dropped on the window):
// exactly as if the dialog had been confirmed with that file.
void LoadAndSplitFile(const Panes& panes, const String& fileName, const DecodeOptions& options = DecodeOptions());

// What Load makes of `fileName` in the source and working panes, made without
// panes, so that threads (which may touch no widget) can make it side by side:
// the picture read into `source` as the source pane reads it, and drawn into
// `working`, a white image of width x height, as Load draws it into the
// working pane. Raises what Load raises.
void LoadWithoutPanes(const String& fileName, TPicture& source, TBitmap& working, int width, int height,
                      const DecodeOptions& options = DecodeOptions());
