// SPDX-License-Identifier: MIT
// The engine of "prism-batch each" apart from the pictures it runs: its
// scheduler on a fake executor that finishes the pictures in the order a test
// chooses (no process, no thread, no picture), and the places it gives their
// outputs.
#include "app/each/batch_inputs.h"
#include "app/each/each_scheduler.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace {

// Runs what it is given in no time, finishing on each wait the picture its
// policy picks among those in work.
class FakeExecutor : public PictureExecutor {
public:
    size_t capacity = 3;
    // Submissions after which the room left falls to `capacity` (then 0: none).
    std::map<size_t, size_t> shrinkAtSubmission;
    std::set<size_t> lost;         // pictures whose place ends while it works on them
    bool finishNewestFirst = true; // else oldest first
    std::function<void(size_t index)> onSubmit;
    std::function<qint64(size_t index)> bytesOf; // for the memory that those in work take

    std::vector<size_t> submitted;
    std::vector<size_t> inWork;
    size_t mostInWork = 0;
    qint64 mostBytes = 0;
    bool mostBytesWhileAlone = false; // the most was that of one picture alone
    bool finished = false;
    size_t allHandedOut = 0;              // times told so
    size_t submittedWhenAllHandedOut = 0; // how many had been handed out then

    size_t Capacity() const override { return capacity; }

    bool Submit(size_t index, const PictureJob& job) override
    {
        EXPECT_LT(inWork.size(), capacity) << "no more at once than the room";
        EXPECT_EQ(job.file, QStringLiteral("p%1.png").arg(index));
        ++submissions_;
        if (const auto shrink = shrinkAtSubmission.find(submissions_); shrink != shrinkAtSubmission.end()) {
            capacity = shrink->second;
            return false;
        }
        submitted.push_back(index);
        inWork.push_back(index);
        mostInWork = std::max(mostInWork, inWork.size());
        if (bytesOf) {
            qint64 bytes = 0;
            for (size_t picture : inWork)
                bytes += bytesOf(picture);
            if (bytes > mostBytes) {
                mostBytes = bytes;
                mostBytesWhileAlone = inWork.size() == 1;
            }
        }
        if (onSubmit)
            onSubmit(index);
        return true;
    }

    void Wait(int) override
    {
        if (inWork.empty())
            return;
        const auto picked = finishNewestFirst ? inWork.end() - 1 : inWork.begin();
        PictureJobResult result;
        result.ok = !lost.count(*picked);
        result.fields = "\"picture\":" + QByteArray::number(qulonglong(*picked));
        if (!result.ok)
            result.message = QStringLiteral("The worker process ended with signal 9 while working on this picture.");
        done_.emplace_back(*picked, std::move(result));
        inWork.erase(picked);
    }

    std::vector<std::pair<size_t, PictureJobResult>> TakeFinished() override { return std::exchange(done_, {}); }

    void AllHandedOut() override
    {
        ++allHandedOut;
        submittedWhenAllHandedOut = submitted.size();
        EXPECT_FALSE(finished);
    }

    void Finish() override
    {
        EXPECT_TRUE(inWork.empty()) << "every picture handed out is finished first";
        finished = true;
    }

    QString PlacesName() const override { return QStringLiteral("fakes"); }
    QString NoPlaceMessage() const override { return QStringLiteral("Cannot start a fake."); }

private:
    size_t submissions_ = 0;
    std::vector<std::pair<size_t, PictureJobResult>> done_;
};

struct Written {
    std::vector<size_t> order;
    std::map<size_t, PictureJobResult> results;
};

// Runs `count` pictures p0.png... on the executor; returns the signal.
int Schedule(size_t count, FakeExecutor& executor, Written& written, size_t asked = 3, qint64 maxMemory = 0,
             int stopDescriptor = -1)
{
    std::vector<ScheduledPicture> pictures;
    for (size_t i = 0; i < count; ++i)
        pictures.push_back({QStringLiteral("p%1.png").arg(i), QString(), QString(), {}});
    EachSchedule schedule;
    schedule.asked = asked;
    schedule.maxMemory = maxMemory;
    schedule.stopDescriptor = stopDescriptor;
    schedule.decodedBytes = [&](const QString& file) {
        return executor.bytesOf ? executor.bytesOf(size_t(file.mid(1, file.indexOf('.') - 1).toInt())) : 0;
    };
    schedule.write = [&](size_t index, const PictureJobResult& result) {
        written.order.push_back(index);
        written.results[index] = result;
    };
    EachScheduler scheduler(std::move(pictures), std::move(schedule), executor);
    const int signal = scheduler.Run();
    bool anyFailed = false;
    for (const auto& [index, result] : written.results)
        anyFailed = anyFailed || !result.ok;
    EXPECT_EQ(scheduler.AnyFailed(), anyFailed);
    EXPECT_TRUE(executor.finished);
    return signal;
}

std::vector<size_t> Upto(size_t count)
{
    std::vector<size_t> all(count);
    for (size_t i = 0; i < count; ++i)
        all[i] = i;
    return all;
}

// Finished in any order, the results are written in input order, each once.
TEST(EachScheduler, WritesInInputOrderWhateverTheOrderOfFinishing)
{
    for (const bool newestFirst : {true, false}) {
        FakeExecutor executor;
        executor.finishNewestFirst = newestFirst;
        Written written;
        EXPECT_EQ(Schedule(7, executor, written), 0);
        EXPECT_EQ(written.order, Upto(7));
        EXPECT_EQ(executor.submitted, Upto(7)) << "handed out in input order";
        EXPECT_EQ(executor.mostInWork, 3u);
        for (const auto& [index, result] : written.results)
            EXPECT_EQ(result.fields, "\"picture\":" + QByteArray::number(qulonglong(index)));
        EXPECT_EQ(executor.allHandedOut, 1u) << "told once";
        EXPECT_EQ(executor.submittedWhenAllHandedOut, 7u) << "once the last was handed out";
    }
}

// Under a cap, those in work never take more than it together; one larger
// than the cap runs alone.
TEST(EachScheduler, KeepsThePicturesInWorkUnderTheMemoryCap)
{
    FakeExecutor executor;
    executor.capacity = 4;
    const qint64 sizes[] = {5, 5, 5, 20, 5, 1, 9, 2};
    executor.bytesOf = [&](size_t index) { return sizes[index]; };
    Written written;
    EXPECT_EQ(Schedule(std::size(sizes), executor, written, 4, 10), 0);
    EXPECT_EQ(written.order, Upto(std::size(sizes)));
    EXPECT_EQ(executor.mostBytes, 20);
    EXPECT_TRUE(executor.mostBytesWhileAlone);
    executor.bytesOf = nullptr;
}

// A place that ends with its picture fails that picture alone.
// A picture the walk could not read (an unreadable folder, a path too long to
// open) is written with its error in its place, and never handed out or
// weighed under the memory cap; with no place to run anything, it keeps its own
// error.
TEST(EachScheduler, PicturesFoundUnreadableAreWrittenInTheirPlaceWithoutRunning)
{
    for (const size_t capacity : {size_t(2), size_t(0)}) {
        SCOPED_TRACE(capacity);
        FakeExecutor executor;
        executor.capacity = capacity;
        std::vector<ScheduledPicture> pictures;
        for (size_t i = 0; i < 6; ++i)
            pictures.push_back({QStringLiteral("p%1.png").arg(i),
                                QString(),
                                i == 1 || i == 4 ? QStringLiteral("Cannot read p%1.").arg(i) : QString(),
                                {}});
        std::vector<QString> weighed;
        EachSchedule schedule;
        schedule.asked = 2;
        schedule.maxMemory = 100;
        schedule.decodedBytes = [&weighed](const QString& file) {
            weighed.push_back(file);
            return qint64(10);
        };
        Written written;
        schedule.write = [&](size_t index, const PictureJobResult& result) {
            written.order.push_back(index);
            written.results[index] = result;
        };
        EachScheduler scheduler(std::move(pictures), std::move(schedule), executor);
        EXPECT_EQ(scheduler.Run(), 0);
        EXPECT_TRUE(scheduler.AnyFailed());
        EXPECT_EQ(written.order, Upto(6));
        EXPECT_EQ(executor.submitted, capacity ? std::vector<size_t>({0, 2, 3, 5}) : std::vector<size_t>());
        for (const size_t unreadable : {1, 4}) {
            EXPECT_FALSE(written.results[unreadable].ok);
            EXPECT_EQ(written.results[unreadable].message, QStringLiteral("Cannot read p%1.").arg(unreadable));
        }
        for (const QString& file : weighed)
            EXPECT_TRUE(file != "p1.png" && file != "p4.png") << file.toStdString();
        if (capacity == 0) {
            EXPECT_EQ(written.results[0].message, QStringLiteral("Cannot start a fake."));
        }
    }
}

TEST(EachScheduler, ALostWorkerFailsItsPictureOnly)
{
    FakeExecutor executor;
    executor.lost = {2};
    Written written;
    EXPECT_EQ(Schedule(6, executor, written), 0);
    EXPECT_EQ(written.order, Upto(6));
    for (const auto& [index, result] : written.results)
        EXPECT_EQ(result.ok, index != 2) << index;
    EXPECT_EQ(written.results[2].message, "The worker process ended with signal 9 while working on this picture.");
}

// Fewer places than asked for: the run goes on with those there are, and says
// so once on standard error; with none, every picture fails with one message.
TEST(EachScheduler, RunsWithAsManyPlacesAsCouldBeHad)
{
    struct Case {
        const char* name;
        size_t capacity;
        std::map<size_t, size_t> shrink;
        const char* said;
        size_t most;
    } cases[] = {
        {"AllThere", 4, {}, "", 4},
        {"FewerAtStart", 2, {}, "prism-batch: 2 pictures at a time, not 4: no more fakes could be started\n", 2},
        {"FewerOnTheWay", 4, {{3, 2}}, "prism-batch: 2 pictures at a time, not 4: no more fakes could be started\n", 2},
        {"FallingTwice",
         4,
         {{3, 3}, {5, 2}},
         "prism-batch: 3 pictures at a time, not 4: no more fakes could be started\n",
         3},
        {"None", 0, {}, "", 0},
        {"NoneOnTheWay", 4, {{1, 0}}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeExecutor executor;
        executor.capacity = c.capacity;
        executor.shrinkAtSubmission = c.shrink;
        Written written;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Schedule(9, executor, written, 4), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(written.order, Upto(9));
        EXPECT_EQ(executor.mostInWork, c.most);
        for (const auto& [index, result] : written.results) {
            EXPECT_EQ(result.ok, c.most > 0) << index;
            if (c.most == 0) {
                EXPECT_EQ(result.message, "Cannot start a fake.");
            }
        }
    }
}

// A signal while the first pictures are handed out: none is handed out after
// it, and those in work are finished and written.
TEST(EachScheduler, AStopDuringStartUpFinishesThePicturesInWork)
{
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_NONBLOCK | O_CLOEXEC), 0);
    FakeExecutor executor;
    executor.onSubmit = [&](size_t index) {
        if (index == 0) {
            const char signal = SIGINT;
            ASSERT_EQ(::write(stop[1], &signal, 1), 1);
        }
    };
    Written written;
    EXPECT_EQ(Schedule(8, executor, written, 3, 0, stop[0]), SIGINT);
    EXPECT_EQ(executor.submitted, Upto(3)) << "those handed out at once, no more";
    EXPECT_EQ(written.order, Upto(3));
    for (const auto& [index, result] : written.results)
        EXPECT_TRUE(result.ok);
    ::close(stop[0]);
    ::close(stop[1]);
}

struct PlacementCase {
    const char* name;
    QStringList given;    // the placement of each input, in order
    QStringList expected; // what each gets
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class Placements : public ::testing::TestWithParam<PlacementCase> {};

// Every input gets the expected place, no two the same, and none inside
// another's (a place is a folder of files, or files of their own names).
TEST_P(Placements, EveryInputGetsAPlaceOfItsOwn)
{
    const PlacementCase& c = GetParam();
    std::vector<BatchInput> inputs;
    for (const QString& placement : c.given)
        inputs.push_back({QStringLiteral("in/") + placement, placement, QString()});
    SeparatePlacements(inputs);
    QStringList placements;
    for (const BatchInput& input : inputs)
        placements << input.placement;
    EXPECT_EQ(placements, c.expected);
    const std::set<QString> distinct(placements.begin(), placements.end());
    EXPECT_EQ(distinct.size(), size_t(placements.size()));
    for (const QString& outer : placements)
        for (const QString& inner : placements)
            EXPECT_FALSE(inner.startsWith(outer + QLatin1Char('/')))
                << inner.toStdString() << " in " << outer.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, Placements,
    ::testing::Values(
        PlacementCase{"AllFree", {"a.jpg", "sub/b.png", "sub/c.png"}, {"a.jpg", "sub/b.png", "sub/c.png"}},
        PlacementCase{"RepeatedName", {"x.jpg", "x.jpg", "x.jpg"}, {"x.jpg", "x.jpg-2", "x.jpg-3"}},
        PlacementCase{"AFolderOfAnotherGivenFirst", {"x.jpg/y.jpg", "x.jpg"}, {"x.jpg/y.jpg", "x.jpg-2"}},
        // -- f1/ f2/ with f1/x.jpg and f2/x.jpg/y.jpg
        PlacementCase{"APlaceTakenAsAFolderOfALaterOne", {"x.jpg", "x.jpg/y.jpg"}, {"x.jpg", "x.jpg-2/y.jpg"}},
        // -- f1/x.jpg g/x.jpg h/ with h/x.jpg-2/z.jpg
        PlacementCase{"ASuffixedPlaceTakenAsAFolder",
                      {"x.jpg", "x.jpg", "x.jpg-2/z.jpg"},
                      {"x.jpg", "x.jpg-2", "x.jpg-2-2/z.jpg"}},
        PlacementCase{"TakenFoldersAtTwoDepths", {"a", "a-2/b", "a/b/c"}, {"a", "a-2/b", "a-2/b-2/c"}},
        PlacementCase{"ADeeperFolderTakenAfterTheFirstIsRenamed",
                      {"a", "a-2/b", "a-2/b-2/z", "a/b/c"},
                      {"a", "a-2/b", "a-2/b-2/z", "a-2/b-2/c"}},
        PlacementCase{"ASharedFolderIsNoClash", {"s/a.png", "s/b.png", "s/a.png"}, {"s/a.png", "s/b.png", "s/a.png-2"}},
        PlacementCase{"TheSuffixedNameTakenToo",
                      {"x.jpg", "x.jpg-2", "x.jpg", "x.jpg/y"},
                      {"x.jpg", "x.jpg-2", "x.jpg-3", "x.jpg-4/y"}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

} // namespace
