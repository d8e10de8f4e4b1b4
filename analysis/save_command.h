// SPDX-License-Identifier: MIT
#pragma once
// The Save command: writes the output pane to the chosen name plus ".jpg".

#include "analysis/panes.h"
#include "platform/controls/dialogs.h"

// Writes Image3 as a Windows bitmap (BMP) file named the dialog's FileName with
// ".jpg" appended, whatever the name already ends with. Raises "There is no
// picture to save." before the dialog opens while Image3 holds no picture. An
// existing file or symbolic link (even a dangling one) of that name is replaced
// only when the user says so; an
// existing folder, device or pipe of that name is refused. The file is written
// whole or not at all; a failure raises, naming the file and the reason.
void SaveOutput(const Panes& panes, TSavePictureDialog* SavePictureDialog1);
