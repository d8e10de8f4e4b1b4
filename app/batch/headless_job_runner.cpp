// SPDX-License-Identifier: MIT
#include "app/batch/headless_job_runner.h"

#include "analysis/load_command.h"
#include "app/batch/batch_statistics.h"
#include "app/batch/report_images.h"
#include "app/batch/channel_export.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/picture.h"

#include <algorithm>
#include <memory>

// Runs picture steps in order without a window, on a source picture and a working image that live
// for one call. A load replaces both, and the later steps read them together with the current
// region. The first step that throws ends the run and becomes the returned StepFailure; what
// earlier steps wrote or sent to the sink stays.
std::optional<StepFailure> HeadlessJobRunner::RunSteps(const std::vector<BatchStep>& steps, const FieldsSink& sink)
{
    // As the source and working panes of a fresh window hold them.
    auto source = std::make_unique<TPicture>();
    auto working = std::make_unique<TBitmap>();
    std::optional<QRect> region; // of the steps after a region step
    // Captures by reference and computes anew at each call, so it sees the panes of the latest
    // load and the region set by then.
    const auto figures = [&] { return RequireStatistics(source->Graphic, working.get(), region); };
    for (const BatchStep& step : steps) {
        try {
            switch (step.kind) {
            case BatchStep::Kind::Load:
                source = std::make_unique<TPicture>();
                working = std::make_unique<TBitmap>();
                LoadWithoutPanes(step.argument, *source, *working, kWorkingPaneWidth, kWorkingPaneHeight, options_);
                break;
            case BatchStep::Kind::Stats: {
                const PictureStatistics statistics = figures();
                sink(statistics.fileName, StatisticsFields(statistics));
                break;
            }
            case BatchStep::Kind::Counts:
                WriteFileSafely(step.argument, CountsCsv(figures()));
                break;
            case BatchStep::Kind::CountsFull:
                WriteFileSafely(step.argument, FullDepthCountsCsv(figures()));
                break;
            case BatchStep::Kind::ReportImages:
                WriteReportImages(step.argument, working->DecodedImage(), figures());
                break;
            case BatchStep::Kind::Channels:
                WriteChannels(source->Graphic, step.space, step.argument, region);
                break;
            case BatchStep::Kind::Region:
                RequireRegionOfPicture(source->Graphic, step.region);
                // Set only after the check has passed. A later load does not clear it, so it also
                // applies to the next picture.
                region = step.region;
                break;
            default:
                throw Exception(QStringLiteral("The step needs a window."));
            }
        } catch (...) {
            return StepFailure{BatchStepFile(step), MessageOfCurrentException(), {}};
        }
    }
    return std::nullopt;
}

DecodeOptions HeadlessRunDecoding(const std::vector<BatchStep>& steps, qint64 memoryLimit)
{
    DecodeOptions options;
    options.memoryLimit = memoryLimit;
    // True when no step is channels or region: load and stats give true, load, region and stats
    // give false. The runner given these options must therefore run this same list of steps.
    options.onlyStretches = std::none_of(steps.begin(), steps.end(), [](const BatchStep& step) {
        return step.kind == BatchStep::Kind::Channels || step.kind == BatchStep::Kind::Region;
    });
    return options;
}
