// SPDX-License-Identifier: MIT
#include "platform/graphics/decode_cancellation.h"

DecodeCancelToken::DecodeCancelToken(DecodeCancelQuery query, std::chrono::milliseconds firstAfter,
                                     std::chrono::milliseconds interval)
    : query_(std::move(query)), firstAfterMs_(firstAfter.count()), intervalMs_(interval.count()),
      owner_(std::this_thread::get_id())
{
}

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
    nextQuestionAt_ = clock_.elapsed() + token_->IntervalMs();
    return cancelled_;
}
