// SPDX-License-Identifier: MIT
#pragma once
// Runs each picture on a thread of this process with the headless runner,
// touching no widget: for jobs without a pane step. A result made is told on
// a pipe, for the scheduler's wait. When fewer threads can be started than
// asked for, it runs with those it has.

#include "app/each/picture_executor.h"
#include "platform/graphics/decode_options.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ThreadExecutor : public PictureExecutor {
public:
    // Up to `count` threads.
    // Every picture decodes as `options` say.
    ThreadExecutor(size_t count, DecodeOptions options);
    ~ThreadExecutor() override;

    size_t Capacity() const override { return threads_.size(); }
    bool Submit(size_t index, const PictureJob& job) override;
    void Wait(int wake) override;
    std::vector<std::pair<size_t, PictureJobResult>> TakeFinished() override;
    void AllHandedOut() override;
    void Finish() override;
    QString PlacesName() const override { return QStringLiteral("threads"); }
    QString NoPlaceMessage() const override { return QStringLiteral("Cannot start a thread."); }

private:
    void Serve();

    const DecodeOptions options_;
    int told_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable handedOut_;
    std::deque<std::pair<size_t, PictureJob>> jobs_;
    std::vector<std::pair<size_t, PictureJobResult>> finished_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

// How pictures on threads decode: as worker processes of `threadsPerJob`
// threads each would (setting the process's own thread pool and heap once).
DecodeOptions SetUpThreadDecoding(int threadsPerJob, const std::vector<BatchStep>& steps);
