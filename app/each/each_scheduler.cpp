// SPDX-License-Identifier: MIT
#include "app/each/each_scheduler.h"

#include "app/batch/library_chatter.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

// ---- progress on a terminal ----

// One line on the terminal that each update rewrites in place: a carriage
// return, the new text, then the rest of the old line cleared. The text is never
// taken away between updates, so it does not flicker; it is taken away only when
// the lines go to the same terminal (they must start at the left margin) and at
// the end.
class EachProgress {
public:
    EachProgress(size_t total, bool linesToStandardOutput)
        : total_(total), shown_(::isatty(LibraryChatter::OwnStandardErrorDescriptor()) == 1 && total > 0),
          sharesTerminal_(shown_ && linesToStandardOutput && ::isatty(STDOUT_FILENO) == 1)
    {}

    // `now`: draw whatever the time since the last drawing (after the line was
    // taken away for other output).
    void Update(size_t done, bool now = false)
    {
        if (!shown_)
            return;
        const auto time = Clock::now();
        if (!now && done < total_ && time - lastDrawn_ < std::chrono::milliseconds(100))
            return;
        lastDrawn_ = time;
        const double seconds = std::chrono::duration<double>(time - start_).count();
        const double rate = seconds > 0 ? double(done) / seconds : 0;
        QString text = QStringLiteral("%1/%2 pictures").arg(done).arg(total_);
        if (done > 0 && rate > 0) {
            const qint64 left = qint64(double(total_ - done) / rate + 0.5);
            text += QStringLiteral(", %1 a second, %2:%3 left")
                        .arg(rate, 0, 'f', 1)
                        .arg(left / 60)
                        .arg(left % 60, 2, 10, QLatin1Char('0'));
        }
        Draw(text.toLocal8Bit());
    }

    // Whether lines written to standard output would land on the line.
    bool SharesTerminal() const { return sharesTerminal_ && drawn_; }

    // Takes the line away, so that other output starts at the left margin.
    void Clear()
    {
        if (shown_ && drawn_)
            Draw({});
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void Draw(const QByteArray& text)
    {
        std::FILE* terminal = LibraryChatter::OwnStandardError();
        std::fprintf(terminal, "\r%s\x1b[K", text.constData());
        std::fflush(terminal);
        drawn_ = !text.isEmpty();
    }

    size_t total_;
    bool shown_;
    bool sharesTerminal_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

// ---- the run ----

EachScheduler::EachScheduler(std::vector<ScheduledPicture> pictures, EachSchedule schedule, PictureExecutor& executor)
    : pictures_(std::move(pictures)),
      progress_(std::make_unique<EachProgress>(pictures_.size(), schedule.writesStandardOutput)),
      schedule_(std::move(schedule)), executor_(executor), results_(pictures_.size()), bytes_(pictures_.size(), 0)
{}

EachScheduler::~EachScheduler() = default;

int EachScheduler::Run()
{
    while (written_ < pictures_.size()) {
        ReadStops();
        if (!stopSignal_)
            Dispatch();
        if (inWork_ == 0 && (stopSignal_ || next_ >= pictures_.size()))
            break;
        executor_.Wait(schedule_.stopDescriptor);
        Collect();
    }
    progress_->Clear();
    executor_.Finish();
    Collect();
    return stopSignal_;
}

void EachScheduler::ReadStops()
{
    if (schedule_.stopDescriptor < 0)
        return;
    char signal = 0;
    while (::read(schedule_.stopDescriptor, &signal, 1) == 1)
        stopSignal_ = signal;
}

bool EachScheduler::MemoryCapHoldsBack()
{
    if (!nextBytes_) // headers are read only for a cap
        nextBytes_ =
            schedule_.maxMemory > 0 && schedule_.decodedBytes ? schedule_.decodedBytes(pictures_[next_].file) : 0;
    return schedule_.maxMemory > 0 && inWorkBytes_ > 0 && inWorkBytes_ + *nextBytes_ > schedule_.maxMemory;
}

// Hands out pictures in input order while the executor has room and the memory
// cap lets the next one in; a picture larger than the cap alone waits until
// nothing else is in work.
void EachScheduler::Dispatch()
{
    NoteShortfall();
    while (next_ < pictures_.size() && inWork_ < executor_.Capacity()) {
        if (!pictures_[next_].error.isEmpty()) {
            PictureJobResult failed;
            failed.message = pictures_[next_].error;
            Finish(next_++, std::move(failed));
            continue;
        }
        if (MemoryCapHoldsBack())
            return;
        const ScheduledPicture& picture = pictures_[next_];
        const PictureJob job{picture.file, schedule_.steps, picture.outputFolder, schedule_.force,
                             picture.reportImages};
        const size_t room = executor_.Capacity();
        if (!executor_.Submit(next_, job)) {
            NoteShortfall();
            if (executor_.Capacity() >= room)
                return; // no less room, yet none: the next wait may make some
            continue;   // with the room that is left
        }
        bytes_[next_] = *nextBytes_;
        inWorkBytes_ += *nextBytes_;
        ++inWork_;
        ++next_;
        nextBytes_.reset();
    }
    // Nothing to run them in: each picture says so.
    if (executor_.Capacity() == 0 && inWork_ == 0) {
        while (next_ < pictures_.size()) {
            PictureJobResult failed;
            failed.message = pictures_[next_].error.isEmpty() ? executor_.NoPlaceMessage() : pictures_[next_].error;
            Finish(next_++, std::move(failed));
        }
    }
    if (next_ >= pictures_.size() && !allHandedOut_) {
        allHandedOut_ = true;
        executor_.AllHandedOut();
    }
}

// Fewer at a time than asked for: said once, on standard error.
void EachScheduler::NoteShortfall()
{
    const size_t wanted = std::min(schedule_.asked, pictures_.size());
    const size_t had = executor_.Capacity();
    if (shortfallNoted_ || had == 0 || had >= wanted)
        return;
    shortfallNoted_ = had;
    progress_->Clear();
    std::fprintf(LibraryChatter::OwnStandardError(),
                 "prism-batch: %zu pictures at a time, not %zu: no more %s could be started\n", had, wanted,
                 executor_.PlacesName().toLocal8Bit().constData());
    progress_->Update(done_, true);
}

void EachScheduler::Collect()
{
    for (auto& [index, result] : executor_.TakeFinished()) {
        --inWork_;
        inWorkBytes_ -= bytes_[index];
        Finish(index, std::move(result));
    }
}

// Results go out in input order as soon as all before them are there.
void EachScheduler::Finish(size_t index, PictureJobResult result)
{
    anyFailed_ = anyFailed_ || !result.ok;
    results_[index] = std::move(result);
    ++done_;
    bool cleared = false;
    while (written_ < results_.size() && results_[written_]) {
        if (!cleared && progress_->SharesTerminal()) {
            progress_->Clear();
            cleared = true;
        }
        schedule_.write(written_, *results_[written_]);
        results_[written_].reset();
        ++written_;
    }
    progress_->Update(done_, cleared);
}
