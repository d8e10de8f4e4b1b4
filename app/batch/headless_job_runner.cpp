// SPDX-License-Identifier: MIT
#include "app/batch/headless_job_runner.h"

#include "analysis/load_command.h"
#include "app/batch/batch_statistics.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/picture.h"

#include <memory>

std::optional<StepFailure> HeadlessJobRunner::RunSteps(const std::vector<BatchStep>& steps, const FieldsSink& sink)
{
    // As the source and working panes of a fresh window hold them.
    auto source = std::make_unique<TPicture>();
    auto working = std::make_unique<TBitmap>();
    const auto figures = [&] {
        const std::optional<PictureStatistics> statistics = StatisticsOfPicture(source->Graphic, working.get());
        if (!statistics)
            throw NoStatistics(NoStatisticsReason(source->Graphic));
        return *statistics;
    };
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
            default:
                throw Exception(QStringLiteral("The step needs a window."));
            }
        } catch (...) {
            return StepFailure{BatchStepFile(step), MessageOfCurrentException(), {}};
        }
    }
    return std::nullopt;
}
