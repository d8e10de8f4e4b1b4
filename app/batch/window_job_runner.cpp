// SPDX-License-Identifier: MIT
#include "app/batch/window_job_runner.h"

#include "app/batch/batch_statistics.h"
#include "app/batch/channel_export.h"
#include "app/batch/made_folders.h"
#include "app/batch/report_images.h"
#include "app/window/form1.h"
#include "platform/controls/application.h"
#include "platform/controls/confirm.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A question about replacing a file that nobody was there to answer: its
// message is the window's question, and --force would have answered yes.
class EReplaceRefused : public Exception {
public:
    using Exception::Exception;
};

// The window's client area as it would show, drawn at one device pixel per
// pixel whatever scaling the environment asks for.
QImage DrawWindow(QWidget& window)
{
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(window.palette().color(QPalette::Window));
    window.render(&image);
    return image;
}

// The panes by the names of their roles.
std::vector<std::pair<TImage*, QString>> NamedPanes(const TForm1& form)
{
    return {
        {form.Image1, QStringLiteral("source.png")},         {form.Image2, QStringLiteral("working.png")},
        {form.Image3, QStringLiteral("output.png")},         {form.Image4, QStringLiteral("red.png")},
        {form.Image5, QStringLiteral("green.png")},          {form.Image6, QStringLiteral("blue.png")},
        {form.Image7, QStringLiteral("red-histogram.png")},  {form.Image8, QStringLiteral("green-histogram.png")},
        {form.Image9, QStringLiteral("blue-histogram.png")},
    };
}

// Every pane that holds a picture, cut out of the drawn window so that each file
// is exactly what its pane shows there; all are drawn and encoded before the
// first file is written.
void ExportPanes(TForm1& form, const QString& folder)
{
    const QImage window = DrawWindow(form);
    std::vector<std::pair<QString, QByteArray>> encoded;
    for (const auto& [pane, name] : NamedPanes(form)) {
        const TGraphic* graphic = pane->Picture->Graphic;
        if (!graphic || graphic->Empty())
            continue;
        const QRect shown(pane->mapTo(&form, QPoint(0, 0)), pane->size());
        const QString fileName = QDir(folder).filePath(name);
        encoded.emplace_back(fileName, EncodePng(window.copy(shown), fileName));
    }
    MadeFolders made(folder, QStringLiteral("export"));
    FileWriteSet files;
    for (const auto& [fileName, content] : encoded)
        files.Add(fileName, content);
    files.Commit();
    made.Keep();
}

void WriteScreenshot(TForm1& form, const QString& fileName)
{
    WriteFileSafely(fileName, EncodePng(DrawWindow(form), fileName));
}

class BatchRunner {
public:
    BatchRunner(TForm1& form, bool force) : form_(form)
    {
        // With nobody to ask, --force answers yes; otherwise the question ends
        // the step as its failure, so nothing is replaced silently.
        SetQuestionAnswerer([force](const String& question) {
            if (!force)
                throw EReplaceRefused(question);
            return true;
        });
    }

    ~BatchRunner() { SetQuestionAnswerer(nullptr); }

    // Runs the step. Its failure goes to Application->OnException.
    void Run(const BatchStep& step, const FieldsSink& sink)
    {
        switch (step.kind) {
        case BatchStep::Kind::Load:
            form_.OpenPictureDialog1->Chooser = Choose(step.argument);
            form_.Button1->click();
            break;
        case BatchStep::Kind::Reload:
            form_.OpenPictureDialog1->Chooser = [](String&) { return false; };
            form_.Button1->click();
            break;
        case BatchStep::Kind::Negative:
            form_.Button2->click();
            break;
        case BatchStep::Kind::Histogram:
            form_.Button3->click();
            break;
        case BatchStep::Kind::Save:
            form_.SavePictureDialog1->Chooser = Choose(step.argument);
            form_.Button4->click();
            break;
        case BatchStep::Kind::Export:
            DeliverEvent(&form_, [&] { ExportPanes(form_, step.argument); });
            break;
        case BatchStep::Kind::Screenshot:
            DeliverEvent(&form_, [&] { WriteScreenshot(form_, step.argument); });
            break;
        case BatchStep::Kind::Stats:
            DeliverEvent(&form_, [&] {
                const PictureStatistics statistics = figures();
                sink(statistics.fileName, StatisticsFields(statistics));
            });
            break;
        case BatchStep::Kind::Counts:
            DeliverEvent(&form_, [&] { WriteFileSafely(step.argument, CountsCsv(figures())); });
            break;
        case BatchStep::Kind::Channels:
            DeliverEvent(&form_,
                         [&] { WriteChannels(form_.Image1->Picture->Graphic, step.space, step.argument, region_); });
            break;
        case BatchStep::Kind::Region:
            DeliverEvent(&form_, [&] {
                RequireRegionOfPicture(form_.Image1->Picture->Graphic, step.region);
                region_ = step.region;
            });
            break;
        case BatchStep::Kind::ReportImages:
            DeliverEvent(&form_, [&] {
                const PictureStatistics statistics = RequireStatistics(form_.GetPanes());
                WriteReportImages(step.argument, form_.Image2->Picture->Graphic->DecodedImage(), statistics);
            });
            break;
        case BatchStep::Kind::CountsFull:
            DeliverEvent(&form_, [&] {
                WriteFileSafely(step.argument, FullDepthCountsCsv(RequireStatistics(form_.GetPanes())));
            });
            break;
        }
    }

private:
    PictureStatistics figures() const
    {
        const Panes panes = form_.GetPanes();
        return RequireStatistics(panes.Image1->Picture->Graphic, panes.Image2->Picture->BitmapOrNull(), region_);
    }

    static std::function<bool(String&)> Choose(const QString& fileName)
    {
        return [fileName](String& chosen) {
            chosen = fileName;
            return true;
        };
    }

    TForm1& form_;
    std::optional<QRect> region_; // of the steps after a region step
};

} // namespace

WindowJobRunner::WindowJobRunner(bool force, DecodeOptions options) : force_(force), options_(std::move(options))
{
    // The report the window gives in a message box, as data: exactly the
    // message, after the file of the step that failed.
    Application->OnException = [this](TObject*, Exception* E) {
        failure_ = StepFailure{running_ ? BatchStepFile(*running_) : QString(), E->Message,
                               dynamic_cast<EReplaceRefused*>(E) ? QStringLiteral("--force replaces it") : QString()};
    };
}

WindowJobRunner::~WindowJobRunner()
{
    Application->OnException = nullptr;
}

std::optional<StepFailure> WindowJobRunner::RunSteps(const std::vector<BatchStep>& steps, const FieldsSink& sink)
{
    failure_.reset();
    running_ = nullptr;
    try {
        // Each run gets a window of its own, as a run of the program would.
        Application->CreateForm<TForm1>(&Form1, options_);
        BatchRunner runner(*Form1, force_);
        for (const BatchStep& step : steps) {
            running_ = &step;
            runner.Run(step, sink);
            if (failure_)
                break;
        }
    } catch (...) {
        // Only the window's making can get here; each step reports its own failure.
        Application->HandleException(nullptr);
    }
    running_ = nullptr;
    Application->DestroyComponents();
    return std::exchange(failure_, std::nullopt);
}
