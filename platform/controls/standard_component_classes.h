// SPDX-License-Identifier: MIT
#pragma once
// The classes every form description may name, and the registry descriptions
// are read with.

#include "platform/controls/component_classes.h"

// Registers TControl and TForm to inherit from, then TImage, TButton, TEdit,
// TOpenPictureDialog and TSavePictureDialog.
void RegisterStandardComponentClasses(ComponentClasses& classes);

// The registry form descriptions are read with: the standard classes, registered
// on first use, and every class registered into it since.
ComponentClasses& FormComponentClasses();
