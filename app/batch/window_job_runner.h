// SPDX-License-Identifier: MIT
#pragma once
// The window runner of picture jobs: the steps click the buttons of a fresh
// TForm1 that is never shown, with the dialogs answered from the steps'
// arguments, so they run exactly the code the window runs; export and
// screenshot write what its panes show as PNG files. Needs the widget
// application, and runs on its thread.

#include "app/batch/picture_job.h"
#include "platform/graphics/decode_options.h"

class WindowJobRunner : public PictureJobRunner {
public:
    // Takes the reports of failures (Application->OnException) for as long as
    // it lives. `force` lets save replace existing files; every window it makes
    // loads as `options` say.
    WindowJobRunner(bool force, DecodeOptions options);
    ~WindowJobRunner() override;

    WindowJobRunner(const WindowJobRunner&) = delete;
    WindowJobRunner& operator=(const WindowJobRunner&) = delete;

    // On a window made for this call and freed at its end.
    std::optional<StepFailure> RunSteps(const std::vector<BatchStep>& steps, const FieldsSink& sink) override;

private:
    bool force_;
    DecodeOptions options_;
    const BatchStep* running_ = nullptr;
    std::optional<StepFailure> failure_;
};
