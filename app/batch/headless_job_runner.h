// SPDX-License-Identifier: MIT
#pragma once
// The headless runner of picture jobs without a pane step (load, stats,
// counts): the picture is read and drawn into a working image as Load reads
// and draws it, outside any window, so that a job's figures are those of the
// window runner, made without widgets. Safe on any thread, one runner a thread.

#include "app/batch/picture_job.h"
#include "platform/graphics/decode_options.h"

class HeadlessJobRunner : public PictureJobRunner {
public:
    // Its loads decode as `options` say.
    explicit HeadlessJobRunner(DecodeOptions options = DecodeOptions()) : options_(std::move(options)) {}

    // Steps other than load, stats and counts fail with a sentence saying so.
    std::optional<StepFailure> RunSteps(const std::vector<BatchStep>& steps, const FieldsSink& sink) override;

private:
    DecodeOptions options_;
};

// How a headless single run of `steps` decodes, each picture's decode taking
// at most `memoryLimit` bytes: with no token to cancel by (nobody is at a
// screen) and no decode ahead (there is no start-up of a window for it to
// overlap); and, where no step needs the picture's own pixels (channels,
// region), through a ring of bands, keeping only the stretch to the working
// pane and the counts, so that a large picture is never held whole.
DecodeOptions HeadlessRunDecoding(const std::vector<BatchStep>& steps, qint64 memoryLimit);
