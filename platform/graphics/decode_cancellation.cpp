// SPDX-License-Identifier: MIT
#include "platform/graphics/decode_cancellation.h"

namespace {

struct Installed {
    DecodeCancelQuery query;
    qint64 firstAfterMs = 200;
    qint64 intervalMs = 50;
};

thread_local bool neverAsked = false;

Installed& installed()
{
    static Installed question;
    return question;
}

} // namespace

void SetDecodeCancelQuery(DecodeCancelQuery query, std::chrono::milliseconds firstAfter,
                          std::chrono::milliseconds interval)
{
    installed() = {std::move(query), firstAfter.count(), interval.count()};
}

void DecodeWithoutCancellingOnThisThread()
{
    neverAsked = true;
}

DecodeCancellation::DecodeCancellation() : nextQuestionAt_(neverAsked ? 0 : installed().firstAfterMs)
{
    clock_.start();
}

bool DecodeCancellation::Cancelled() noexcept
{
    if (cancelled_)
        return true;
    if (neverAsked)
        return false;
    const Installed& question = installed();
    if (!question.query || clock_.elapsed() < nextQuestionAt_)
        return false;
    try {
        cancelled_ = question.query();
    } catch (...) {
        // A question that fails cannot stop the decode.
    }
    nextQuestionAt_ = clock_.elapsed() + question.intervalMs;
    return cancelled_;
}
