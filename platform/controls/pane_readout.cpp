// SPDX-License-Identifier: MIT
#include "platform/controls/pane_readout.h"

// As the virtual defined out of line, this anchors the class's vtable.
TPaneReadout::~TPaneReadout() = default;
