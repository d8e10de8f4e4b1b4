// SPDX-License-Identifier: MIT
#include "app/batch/picture_job.h"

#include "platform/graphics/exceptions.h"
#include "platform/graphics/file_system.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// By the name's text alone: QFileInfo would lose bytes that are not UTF-8.
QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

// The folders the picture's outputs need, made before its steps run; those left
// empty afterwards (its steps failed or wrote nothing there) are removed again.
class OutputFolders {
public:
    OutputFolders(const QString& outputFolder, const std::vector<BatchStep>& steps)
    {
        if (outputFolder.isEmpty())
            return;
        for (const BatchStep& step : steps) {
            if (step.kind == BatchStep::Kind::Load || step.argument.isEmpty())
                continue;
            Make(ParentOf(step.argument)); // export makes its own folder, not the one above it
        }
    }

    ~OutputFolders()
    {
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
            ::rmdir(FileNameBytes(*folder).constData()); // only an empty one goes
    }

private:
    // Another process may remove a folder above ours that it made and found
    // empty, between our look and our mkdir: then we look again.
    void Make(const QString& folder)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::vector<QString> missing;
            for (QString above = QDir::cleanPath(folder); !above.isEmpty() && above != QLatin1String(".") &&
                                                          above != QLatin1String("/") && !PathEntryExists(above);
                 above = ParentOf(above))
                missing.push_back(above);
            bool lost = false;
            for (auto made = missing.rbegin(); made != missing.rend() && !lost; ++made) {
                if (::mkdir(FileNameBytes(*made).constData(), 0777) == 0)
                    made_.push_back(*made);
                else
                    lost = errno == ENOENT;
            }
            if (!lost)
                return;
        }
    }

    std::vector<QString> made_; // outermost first
};

} // namespace

std::vector<BatchStep> StepsOfJob(const PictureJob& job)
{
    std::vector<BatchStep> steps{{BatchStep::Kind::Load, job.file}};
    for (BatchStep step : job.steps) {
        if (!step.argument.isEmpty() && !job.outputFolder.isEmpty())
            step.argument = job.outputFolder + QLatin1Char('/') + step.argument;
        steps.push_back(step);
    }
    if (!job.reportImages.isEmpty())
        steps.push_back({BatchStep::Kind::ReportImages, job.reportImages});
    return steps;
}

bool NeedsWindow(const std::vector<BatchStep>& steps)
{
    return std::any_of(steps.begin(), steps.end(), [](const BatchStep& step) {
        return step.kind != BatchStep::Kind::Load && step.kind != BatchStep::Kind::Stats &&
               step.kind != BatchStep::Kind::Counts && step.kind != BatchStep::Kind::CountsFull &&
               step.kind != BatchStep::Kind::Channels && step.kind != BatchStep::Kind::Region &&
               step.kind != BatchStep::Kind::ReportImages;
    });
}

PictureJobResult RunPictureJob(const PictureJob& job, PictureJobRunner& runner, const FieldsSink& sink)
{
    const std::vector<BatchStep> steps = StepsOfJob(job);
    PictureJobResult result;
    std::optional<StepFailure> failure;
    {
        OutputFolders folders(job.outputFolder, steps);
        failure = runner.RunSteps(steps, [&](const QString& file, const QByteArray& fields) {
            if (sink)
                sink(file, fields);
            result.fields = fields;
        });
    }
    result.ok = !failure;
    if (failure) {
        result.message = failure->message;
        result.diagnostics = DiagnosticLines(*failure);
    }
    const bool writesFiles =
        std::any_of(job.steps.begin(), job.steps.end(), [](const BatchStep& step) { return !step.argument.isEmpty(); });
    if (writesFiles && !job.outputFolder.isEmpty())
        result.outputs = job.outputFolder;
    return result;
}

namespace {

// Whether the word that ends at `end` (exclusive) is a preposition, which
// cannot end a phrase: "into", "to", "in", ...
bool FollowsPreposition(const QString& message, qsizetype end)
{
    static const QStringList prepositions = {
        QStringLiteral("into"),  QStringLiteral("to"),      QStringLiteral("in"),      QStringLiteral("from"),
        QStringLiteral("of"),    QStringLiteral("for"),     QStringLiteral("on"),      QStringLiteral("onto"),
        QStringLiteral("at"),    QStringLiteral("with"),    QStringLiteral("without"), QStringLiteral("by"),
        QStringLiteral("under"), QStringLiteral("over"),    QStringLiteral("inside"),  QStringLiteral("within"),
        QStringLiteral("about"), QStringLiteral("through"), QStringLiteral("than")};
    qsizetype start = end;
    while (start > 0 && message[start - 1].isLetter())
        --start;
    return start < end && prepositions.contains(message.mid(start, end - start), Qt::CaseInsensitive);
}

// Whether the text starts with a verb that does not start a sentence without
// its subject: "is", "was", "has", "cannot", ...
bool StartsWithAuxiliary(const QString& text)
{
    static const QStringList auxiliaries = {QStringLiteral("is"),    QStringLiteral("was"),   QStringLiteral("has"),
                                            QStringLiteral("had"),   QStringLiteral("can"),   QStringLiteral("cannot"),
                                            QStringLiteral("could"), QStringLiteral("does"),  QStringLiteral("did"),
                                            QStringLiteral("will"),  QStringLiteral("would"), QStringLiteral("may"),
                                            QStringLiteral("must"),  QStringLiteral("should")};
    qsizetype end = 0;
    while (end < text.size() && text[end].isLetter())
        ++end;
    return end > 0 && auxiliaries.contains(text.left(end));
}

} // namespace

QString MessageAfterFileName(const QString& message, const QString& file)
{
    const qsizetype at = file.isEmpty() ? -1 : message.indexOf(QLatin1Char('"') + file + QLatin1Char('"'));
    if (at < 0)
        return message;
    qsizetype after = at + file.size() + 2;
    if (at == 0 || message[at - 1] == QLatin1Char('\n')) {
        // '"f.jpg" already exists.': the sentence starts with the word after
        // it, but for '"f.jpg" is being decoded.', whose "is" needs "It".
        if (after < message.size() && message[after] == QLatin1Char(' '))
            ++after;
        QString rest = message.mid(after);
        if (StartsWithAuxiliary(rest))
            return message.left(at) + QStringLiteral("It ") + rest;
        if (!rest.isEmpty())
            rest[0] = rest[0].toUpper();
        return message.left(at) + rest;
    }
    // 'Cannot export into "out": ...': a word that needs what follows it
    // keeps a pronoun in the name's place.
    if (message[at - 1] == QLatin1Char(' ') && FollowsPreposition(message, at - 1))
        return message.left(at) + QStringLiteral("it") + message.mid(after);
    // 'Cannot open "f.jpg": ...': the space before the name goes with it.
    const qsizetype before = message[at - 1] == QLatin1Char(' ') ? at - 1 : at;
    return message.left(before) + message.mid(after);
}

QStringList DiagnosticLines(const StepFailure& failure)
{
    const QString prefix = failure.file.isEmpty() ? QStringLiteral("prism-batch: ")
                                                  : QStringLiteral("prism-batch: %1: ").arg(failure.file);
    QStringList lines;
    for (const QString& line : MessageAfterFileName(failure.message, failure.file).split(QLatin1Char('\n')))
        lines << prefix + line;
    if (!failure.remedy.isEmpty())
        lines.back() += QStringLiteral(" (%1)").arg(failure.remedy);
    return lines;
}

QString MessageOfCurrentException()
{
    try {
        throw;
    } catch (const Exception& E) {
        return E.Message;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory.");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return {};
    }
}
