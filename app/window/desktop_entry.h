// SPDX-License-Identifier: MIT
#pragma once
// What the window program does between reading its command line and ending:
// its identity to the desktop, the one window, and the picture it was given.

#include "app/window/form1.h"

// Names the program to Qt and the desktop: application name "prism", the
// version, the desktop entry "org.prism.prism" (org.prism.prism.desktop, named
// as the AppStream metainfo's id) and the window icon.
// The window's title stays as its form description gives it.
void SetApplicationIdentity();

// Once the window is shown, runs the Load command on the form with `file`, as if
// it had been chosen in the open dialog; an error goes to the message box as one
// from the Load button does.
void LoadOnceShown(TForm1& form, const String& file, bool inspect = false);

// The application object readies the platform, makes the one window, loads
// `file` into it once shown (none when empty) and runs the message loop. What
// escapes all of that is shown once; the result is 0 whatever happened.
// With `inspect`, the inspector opens on it once it is loaded.
int RunMainWindow(const String& file, bool inspect = false);
