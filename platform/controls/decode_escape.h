// SPDX-License-Identifier: MIT
#pragma once
// Escape stops a picture decode that runs long, in the window.

#include "platform/graphics/decode_cancellation.h"

#include <memory>

// Whether Escape was pressed since events were last handled. Handles the
// pending events on the way, but hands no input to the window: keys, clicks,
// drops and close requests that arrive meanwhile are dropped, so that no
// command can start inside the decode that asks. Repaints and timers run.
bool EscapePending();

// A token that makes a decode that runs long ask EscapePending now and then,
// for the decode options of a window's loads. Asked only on the calling
// thread, which must be the window's: it alone reads the window's input.
// A decode asks once it has run `firstAfter`, then every `interval`.
std::shared_ptr<const DecodeCancelToken>
EscapeCancelToken(std::chrono::milliseconds firstAfter = std::chrono::milliseconds(200),
                  std::chrono::milliseconds interval = std::chrono::milliseconds(50));
