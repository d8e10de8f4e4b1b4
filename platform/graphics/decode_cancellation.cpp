// SPDX-License-Identifier: MIT
#include "platform/graphics/decode_cancellation.h"

#include <condition_variable>
#include <exception>
#include <mutex>

// Lets the thread that made a token stop a long decode by asking its question at timed intervals.
// DecodeCancellation does the timing and remembers a yes. RunCancellably polls it on the calling
// thread while a helper thread does the work, and passes the answer on through the stop flag.
DecodeCancelToken::DecodeCancelToken(DecodeCancelQuery query, std::chrono::milliseconds firstAfter,
                                     std::chrono::milliseconds interval)
    : query_(std::move(query)), firstAfterMs_(firstAfter.count()), intervalMs_(interval.count()),
      owner_(std::this_thread::get_id())
{}

bool DecodeCancelToken::Ask() const noexcept
{
    if (!query_)
        return false;
    try {
        return query_();
    } catch (...) {
        // A question that fails cannot stop the decode.
        return false;
    }
}

bool RunCancellably(const DecodeCancelToken* token, const std::function<void(const std::atomic<bool>& stop)>& work)
{
    std::atomic<bool> stop{false};
    if (!token || !token->AskedHere()) {
        work(stop);
        return false;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            work(stop);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set under the mutex that guards the wait's check of done, so the notification cannot
        // fall between that check and the sleep and be missed.
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_one();
    });
    DecodeCancellation cancellation(token);
    // Asked before the first wait, so that a question due at once sees what
    // is pending when the work starts.
    const auto finished = [&](std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex);
        return ended.wait_for(lock, wait, [&] { return done; });
    };
    bool cancelled = false;
    while (true) {
        if (!cancelled && cancellation.Cancelled()) {
            cancelled = true;
            stop = true;
        }
        if (finished(std::chrono::milliseconds(10)))
            break;
        if (cancelled)
            token->Ask(); // the window keeps repainting and dropping input until the work ends
    }
    helper.join();
    // Once stopped, the work may fail because of the flag, so its exception is dropped and the
    // caller only learns of the stop.
    if (failure && !cancelled)
        std::rethrow_exception(failure);
    return cancelled;
}

DecodeCancellation::DecodeCancellation(const DecodeCancelToken* token)
    : token_(token && token->AskedHere() ? token : nullptr)
{
    if (token_) {
        nextQuestionAt_ = token_->FirstAfterMs();
        clock_.start();
    }
}

bool DecodeCancellation::Cancelled() noexcept
{
    if (cancelled_)
        return true;
    if (!token_ || clock_.elapsed() < nextQuestionAt_)
        return false;
    cancelled_ = token_->Ask();
    // Counted from when the answer came, not from when it was due: with an interval of 50 ms, a
    // question asked at 200 and answered at 230 is next due at 280.
    nextQuestionAt_ = clock_.elapsed() + token_->IntervalMs();
    return cancelled_;
}
