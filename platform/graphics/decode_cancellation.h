// SPDX-License-Identifier: MIT
#pragma once
// A decode that runs long can be stopped by the person at the screen. Pictures
// know nothing of windows: the window layer installs the question, and decoders
// ask it now and then while they work.

#include <QElapsedTimer>
#include <chrono>
#include <functional>

// Whether the person wants the decode that runs stopped. It may look at pending
// input; it must not raise.
using DecodeCancelQuery = std::function<bool()>;

// Installs the question every decoder asks (an empty one: decodes run to their
// end). A decode asks it once it has run `firstAfter`, then every `interval`, so
// that short decodes never ask.
void SetDecodeCancelQuery(DecodeCancelQuery query,
                          std::chrono::milliseconds firstAfter = std::chrono::milliseconds(200),
                          std::chrono::milliseconds interval = std::chrono::milliseconds(50));

// Decodes on the calling thread never ask the question, which looks at the
// window's input: for a thread that decodes ahead of the window.
void DecodeWithoutCancellingOnThisThread();

// One decode's view of the question, from its start. A decoder calls Cancelled
// as often as it likes (every row, every scan); the installed question is asked
// at most once an interval. Plain data, safe across libjpeg's longjmp.
class DecodeCancellation {
public:
    DecodeCancellation();
    // True from the first time the question said so.
    bool Cancelled() noexcept;

private:
    QElapsedTimer clock_;
    qint64 nextQuestionAt_;
    bool cancelled_ = false;
};
