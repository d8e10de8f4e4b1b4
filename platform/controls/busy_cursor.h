// SPDX-License-Identifier: MIT
#pragma once
// The busy cursor over a command that runs long.

#include <QElapsedTimer>

// Held while a handler runs: once it has run 200 ms, the wait cursor is shown
// until it ends. The cursor can change only when the event loop runs, which a
// command does while the decoder looks for Escape; while a dialog or message box
// of the command waits for the user, the cursor stays as it is. Nested holders
// share the outermost one's cursor.
class BusyCursorWhileRunning {
public:
    BusyCursorWhileRunning();
    ~BusyCursorWhileRunning();
    BusyCursorWhileRunning(const BusyCursorWhileRunning&) = delete;
    BusyCursorWhileRunning& operator=(const BusyCursorWhileRunning&) = delete;

    // How long a command runs before the wait cursor shows.
    static constexpr int kDelayMs = 200;
};
