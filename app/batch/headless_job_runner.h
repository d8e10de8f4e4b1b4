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
