// SPDX-License-Identifier: MIT
#pragma once
// Widgets that show a picture and read one point of it, as assistive
// technology sees them: an image (not a bare widget) whose description starts
// with what it reads now.

#include "platform/graphics/exceptions.h"

class QWidget;

class AccessibleImage {
public:
    virtual ~AccessibleImage();

    // What the widget reads now (at its keyboard cursor, say); empty when nothing.
    virtual String CurrentReadout() const = 0;

    // Makes every widget that is also an AccessibleImage appear as one; once is
    // enough, more calls do nothing.
    static void Register();
    // Tells assistive technology that the widget's readout has changed.
    static void ReadoutChanged(QWidget* widget);
};
