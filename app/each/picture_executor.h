// SPDX-License-Identifier: MIT
#pragma once
// What runs the pictures of an "each" run for its scheduler: worker processes
// (worker_executor.h) or threads of this process (thread_executor.h). The
// scheduler hands out jobs, waits, and takes the results as they come, in any
// order; how many may be in work at once is the executor's to say.

#include "app/batch/picture_job.h"

#include <QString>
#include <utility>
#include <vector>

class PictureExecutor {
public:
    virtual ~PictureExecutor() = default;

    // How many pictures it can have in work at once: of those asked for, as
    // many as could be had; 0 when none could (then nothing can be submitted).
    // May fall while the run goes on, never rise.
    virtual size_t Capacity() const = 0;

    // Hands out picture `index` while fewer than Capacity() are in work. False
    // when it could not be taken after all (Capacity() then says fewer): the
    // picture is still the caller's.
    virtual bool Submit(size_t index, const PictureJob& job) = 0;

    // Waits until a picture is finished, `wake` is readable, or a second has passed.
    virtual void Wait(int wake) = 0;

    // The pictures finished since the last call, with their results.
    virtual std::vector<std::pair<size_t, PictureJobResult>> TakeFinished() = 0;

    // Every picture has been handed out: what runs them may make ready to end
    // as each finishes its last one.
    virtual void AllHandedOut() {}

    // Lets the pictures in work finish, then ends what runs them.
    virtual void Finish() = 0;

    // What each place a picture runs in is, in the plural: "threads", "worker processes".
    virtual QString PlacesName() const = 0;

    // The message of every picture when Capacity() is 0.
    virtual QString NoPlaceMessage() const = 0;
};
