// SPDX-License-Identifier: MIT
#pragma once
// A decode that runs long can be stopped by the person at the screen. Pictures
// know nothing of windows: the window's thread makes a token bound to its
// question and hands it in with the decode options; decoders ask it now and
// then while they work.

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Whether the person wants the decode that runs stopped. It may look at pending
// input; it must not raise.
using DecodeCancelQuery = std::function<bool()>;

// The question, bound to the thread that made the token: asked only by a decode
// running on that thread, so that a decode on any other thread (one ahead of
// the window, a thread of "each") never looks at the window's input, whether
// or not its maker thought of it. A decode asks once it has run `firstAfter`,
// then every `interval`, so that short decodes never ask.
class DecodeCancelToken {
public:
    explicit DecodeCancelToken(DecodeCancelQuery query,
                               std::chrono::milliseconds firstAfter = std::chrono::milliseconds(200),
                               std::chrono::milliseconds interval = std::chrono::milliseconds(50));

    // Whether the calling thread is the one that may ask.
    bool AskedHere() const { return std::this_thread::get_id() == owner_; }
    // The question's answer; false when it raised.
    bool Ask() const noexcept;
    qint64 FirstAfterMs() const { return firstAfterMs_; }
    qint64 IntervalMs() const { return intervalMs_; }

private:
    DecodeCancelQuery query_;
    qint64 firstAfterMs_;
    qint64 intervalMs_;
    std::thread::id owner_;
};

// For readers that cannot be asked as they go (Qt's): runs `work` on a helper
// thread while the calling thread waits for it, asking the token as a decode
// would (DecodeCancellation), so that the window repaints and drops input
// meanwhile. Once the question says stop, `stop` is set, which the work may
// look at (a device that then fails its reads), and the calling thread waits
// for the work to end, still asking, its answers no longer counting. Returns
// whether the question said stop; an exception of the work is raised again
// here. Without a token, or off the token's thread, the work runs on the
// calling thread and is never stopped.
bool RunCancellably(const DecodeCancelToken* token, const std::function<void(const std::atomic<bool>& stop)>& work);

// One decode's view of the token, from its start. A decoder calls Cancelled as
// often as it likes (every row, every scan); the question is asked at most once
// an interval, and never without a token or off the token's thread. Plain
// data, safe across libjpeg's longjmp.
class DecodeCancellation {
public:
    // `token` (may be null) must outlive this.
    explicit DecodeCancellation(const DecodeCancelToken* token = nullptr);
    // True from the first time the question said so.
    bool Cancelled() noexcept;

private:
    const DecodeCancelToken* token_;
    QElapsedTimer clock_;
    qint64 nextQuestionAt_ = 0;
    bool cancelled_ = false;
};
