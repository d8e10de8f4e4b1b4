// SPDX-License-Identifier: MIT
#pragma once
// Escape stops a picture decode that runs long, in the window.

// Whether Escape was pressed since events were last handled. Handles the
// pending events on the way, but hands no input to the window: keys, clicks,
// drops and close requests that arrive meanwhile are dropped, so that no
// command can start inside the decode that asks. Repaints and timers run.
bool EscapePending();

// Makes every decode that runs long ask EscapePending now and then
// (SetDecodeCancelQuery).
void CancelDecodesOnEscape();
