// SPDX-License-Identifier: MIT
#include "app/each/thread_executor.h"

#include "app/batch/headless_job_runner.h"
#include "app/each/batch_worker.h"
#include "platform/graphics/picture_memory.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

DecodeOptions SetUpThreadDecoding(int threadsPerJob, const std::vector<BatchStep>& steps)
{
    // The process's own settings, set once here.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    DecodeOptions options;
    if (threadsPerJob == 1) {
        options.threads = 1;
        KeepFreedHeapBuffersInProcess();
    }
    KeepOnlyStretchesWhereTheyServe(steps, options);
    return options;
}

ThreadExecutor::ThreadExecutor(size_t count, DecodeOptions options) : options_(std::move(options))
{
    if (::pipe2(told_, O_CLOEXEC | O_NONBLOCK) != 0) {
        told_[0] = told_[1] = -1;
        return; // no pipe to be told on: no thread either
    }
    for (size_t i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            break; // as many as could be had
        }
    }
}

ThreadExecutor::~ThreadExecutor()
{
    Finish();
    for (int& descriptor : told_) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
}

bool ThreadExecutor::Submit(size_t index, const PictureJob& job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.emplace_back(index, job);
    }
    handedOut_.notify_one();
    return true;
}

void ThreadExecutor::Wait(int wake)
{
    pollfd watched[] = {{wake, POLLIN, 0}, {told_[0], POLLIN, 0}};
    ::poll(watched, 2, 1000);
}

std::vector<std::pair<size_t, PictureJobResult>> ThreadExecutor::TakeFinished()
{
    char bytes[256];
    while (told_[0] >= 0 && ::read(told_[0], bytes, sizeof bytes) > 0) {
    }
    const std::lock_guard lock(mutex_);
    return std::exchange(finished_, {});
}

void ThreadExecutor::AllHandedOut()
{
    // The threads keep their freed buffers for their next picture
    // (SetUpThreadDecoding): there is none now.
    if (options_.threads == 1)
        GiveBackFreedHeapBuffersFromNowOn();
}

void ThreadExecutor::Finish()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    handedOut_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void ThreadExecutor::Serve()
{
    // One picture at a time on this thread: the next one decodes into the last
    // one's pages, already faulted in, instead of fresh ones the kernel must
    // zero (with a picture's share of several cores, a whole bitmap a picture).
    DecodeOptions options = options_;
    const auto memory = std::make_shared<PictureMemoryPool>();
    options.memory = memory;
    // No cancellation token: nobody at a screen can stop these pictures.
    HeadlessJobRunner runner(options);
    for (;;) {
        std::pair<size_t, PictureJob> job;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return ending_ || !jobs_.empty(); };
            // The next picture comes a moment after a result when there is
            // work; when it does not (a memory cap holds it back, the run is
            // ending), the memory kept for it goes back rather than sit
            // outside the cap.
            if (!handedOut_.wait_for(lock, std::chrono::milliseconds(20), ready)) {
                lock.unlock();
                memory->Release();
                lock.lock();
                handedOut_.wait(lock, ready);
            }
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        PictureJobResult result = RunPictureJob(job.second, runner);
        {
            const std::lock_guard lock(mutex_);
            finished_.emplace_back(job.first, std::move(result));
        }
        const char byte = 1;
        (void)!::write(told_[1], &byte, 1);
    }
}
