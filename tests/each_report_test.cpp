// SPDX-License-Identifier: MIT
// "prism-batch each --report DIR": summary.csv holds the figures the stats
// lines give, read back with Python's csv module; the images beside the pages
// are the working panes a run of its own exports; the pages come 1000 pictures
// apiece; and the first page, opened from file:// in headless Chromium driven
// through its DevTools protocol (tests/browser/report_page.py), loads without
// an error, shows a row per picture, sorts by a column's header and filters by
// name.
#include "fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

// The names of the files that differ, or are in one only.
QStringList Differences(const std::map<QString, QByteArray>& got, const std::map<QString, QByteArray>& wanted)
{
    QStringList names;
    for (const auto& [name, bytes] : wanted)
        if (!got.count(name) || got.at(name) != bytes)
            names << name;
    for (const auto& [name, bytes] : got)
        if (!wanted.count(name))
            names << name + " (not in one run's)";
    return names;
}

// Reads summary.csv with Python's csv module and checks every row against the
// stats line of its picture: prints "ok", or what differs.
constexpr char kSummaryAgainstLines[] = R"(
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))
lines = [json.loads(line) for line in open(sys.argv[2], encoding='utf-8')]
problems = []
if len(rows) != len(lines):
    problems.append('%d rows for %d lines' % (len(rows), len(lines)))
for row, line in zip(rows, lines):
    def differs(what, got, wanted):
        problems.append('%s %s: %r, not %r' % (line['file'], what, got, wanted))
    if row['file'] != line['file']:
        differs('file', row['file'], line['file'])
    if 'error' in line:
        if row['error'] != line['error'] or any(v for k, v in row.items() if k not in ('file', 'error')):
            differs('failure', row, line['error'])
        continue
    for key in ('width', 'height', 'warnings'):
        if int(row[key]) != line[key]:
            differs(key, row[key], line[key])
    if row['format'] != line['format'] or row['complete'] != str(line['complete']).lower() or row['error']:
        differs('format, complete, error', (row['format'], row['complete'], row['error']), line)
    for channel in ('red', 'green', 'blue'):
        figures = line['picture'][channel]
        for key in ('min', 'max', 'median'):
            if int(row[channel + '_' + key]) != figures[key]:
                differs(channel + ' ' + key, row[channel + '_' + key], figures[key])
        for key in ('mean', 'sd'):
            if abs(float(row[channel + '_' + key]) - figures[key]) > 0.00005 + 1e-9:
                differs(channel + ' ' + key, row[channel + '_' + key], figures[key])
        for key, count in (('share_at_0', 'at0'), ('share_at_255', 'at255')):
            share = figures[count] / figures['pixels']
            if abs(float(row[channel + '_' + key]) - share) > 1e-5 * max(share, 1e-3):
                differs(channel + ' ' + key, row[channel + '_' + key], share)
print('\n'.join(problems) if problems else 'ok')
)";

using Outcome = ProgramResult;

// A photo's levels squeezed into 40 to 215: neither clipped nor dark.
QImage Muted(const QImage& photo)
{
    QImage muted = photo.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < muted.height(); ++y)
        for (int x = 0; x < muted.width(); ++x) {
            const QRgb p = muted.pixel(x, y);
            const auto squeeze = [](int v) { return 40 + v * 175 / 255; };
            muted.setPixel(x, y, qRgb(squeeze(qRed(p)), squeeze(qGreen(p)), squeeze(qBlue(p))));
        }
    return muted;
}

// A shoot with a dark picture, a clipped one, one cut short, a broken one and
// a name that CSV must quote and HTML escape.
class EachReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("shoot"));
        MakeJpeg(dir, "shoot/a-photo.jpg", Muted(SyntheticPhoto(400, 300)), {"-sample", "2x2"});
        WritePng(dir, "shoot/b-photo.png", Muted(SyntheticPhoto(300, 220)));
        QImage dark(200, 150, QImage::Format_RGB32);
        dark.fill(qRgb(20, 25, 30));
        WritePng(dir, "shoot/dark.png", dark);
        QImage clipped = Muted(SyntheticPhoto(200, 150));
        for (int y = 0; y < 75; ++y)
            for (int x = 0; x < 200; ++x)
                clipped.setPixel(x, y, qRgb(255, 255, 255));
        WritePng(dir, "shoot/clipped.png", clipped);
        const QByteArray whole = ReadAllOf(MakeJpeg(dir, "whole.jpg", Muted(SyntheticPhoto(500, 400))));
        WriteFile(dir, "shoot/cut.jpg", whole.left(whole.size() * 3 / 5));
        WriteFile(dir, "shoot/broken.jpg", "no JPEG data in here");
        WritePng(dir, "shoot/name, \"with\" <html> & comma.png", Muted(SyntheticPhoto(120, 90)));
        stats = RunToEnd(PRISM_BATCH_PROGRAM, {"each", "stats", "--", "shoot"}, dir.path());
        ASSERT_EQ(stats.exitCode, 1);
        ASSERT_EQ(Lines(stats.out).size(), 7);
    }

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    Outcome stats;
};

// Whatever the steps, and whether stats is among them or not, the lines are
// those without the report, and the report the same.
TEST_F(EachReport, TheSummaryHoldsTheFiguresOfTheLines)
{
    const Outcome bare = RunToEnd(PRISM_BATCH_PROGRAM, {"each", "--report", "bare", "--", "shoot"}, dir.path());
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_EQ(bare.err, "");
    const Outcome histogram = RunToEnd(PRISM_BATCH_PROGRAM, {"each", "histogram", "--", "shoot"}, dir.path());
    EXPECT_EQ(bare.out, histogram.out) << "the line has no figures it was not asked for";

    const Outcome withStats =
        RunToEnd(PRISM_BATCH_PROGRAM, {"each", "--report", "with-stats", "stats", "--", "shoot"}, dir.path());
    EXPECT_EQ(withStats.out, stats.out) << "the same lines, byte for byte";
    const Outcome onWindows =
        RunToEnd(PRISM_BATCH_PROGRAM,
                 {"each", "--jobs", "2", "--report", "on-windows", "negative", "stats", "--", "shoot"}, dir.path());
    EXPECT_EQ(onWindows.out, stats.out);

    const QByteArray summary = ReadAllOf(Path("bare/summary.csv"));
    QByteArray header = "file,width,height,format,complete,warnings";
    for (const char* channel : {"red", "green", "blue"})
        for (const char* figure : {"mean", "sd", "min", "max", "median", "share_at_0", "share_at_255"})
            header += QByteArray(",") + channel + '_' + figure;
    EXPECT_TRUE(summary.startsWith(header + ",error\n")) << summary.left(400).toStdString();
    EXPECT_EQ(ReadAllOf(Path("with-stats/summary.csv")), summary);
    EXPECT_EQ(ReadAllOf(Path("on-windows/summary.csv")), summary);
    EXPECT_TRUE(summary.contains("\n\"shoot/name, \"\"with\"\" <html> & comma.png\",120,90,png,")) << "quoted";

    WriteFile(dir, "stats.jsonl", stats.out);
    const Outcome checked = RunToEnd(
        DEBIAN_PYTHON, {"-c", kSummaryAgainstLines, Path("bare/summary.csv"), Path("stats.jsonl")}, dir.path());
    EXPECT_EQ(checked.out, "ok\n") << checked.err.toStdString();

    // Per picture that was read, its working pane and its histograms; nothing else is left there.
    QStringList expected = {"index.html", "rows.jsonl", "summary.csv"};
    const QList<QByteArray> lines = Lines(stats.out);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
        const QString number = QStringLiteral("images/0000/%1").arg(i + 1, 9, 10, QLatin1Char('0'));
        if (line.contains("error"))
            continue;
        expected << number + "-histograms.png" << number + "-working.png";
        const QString file = line.value("file").toString();
        SCOPED_TRACE(file.toStdString());
        // The working pane as a run of its own exports it.
        const QString alone = Path(QStringLiteral("alone/%1").arg(i));
        const Outcome exported = RunToEnd(PRISM_BATCH_PROGRAM, {"load", file, "export", alone}, dir.path());
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        const QImage pane(alone + "/working.png");
        ASSERT_EQ(pane.size(), QSize(193, 209));
        for (const char* report : {"bare", "on-windows"}) {
            const QImage working(Path(QStringLiteral("%1/%2-working.png").arg(report, number)));
            EXPECT_EQ(working.convertToFormat(QImage::Format_RGB32), pane.convertToFormat(QImage::Format_RGB32))
                << report;
        }
        EXPECT_EQ(QImage(Path("bare/" + number + "-histograms.png")).size(), QSize(256, 100));
    }
    expected.sort();
    EXPECT_EQ(Names(FilesBelow(Path("bare"))), expected);

    const QByteArray page = ReadAllOf(Path("bare/index.html"));
    EXPECT_TRUE(page.contains("shoot/name, &quot;with&quot; &lt;html&gt; &amp; comma.png")) << "escaped";
    EXPECT_FALSE(page.contains("<html> &")) << "never as markup";
    EXPECT_FALSE(page.contains("http://") || page.contains("https://")) << "nothing from the network";
    EXPECT_TRUE(page.contains("7 pictures: 1 failed, 1 incomplete, 1 clipped, 1 dark."))
        << page.left(page.indexOf("<nav>")).toStdString();
    EXPECT_EQ(page.count("<tr><td>"), 7);
    // The flags of each: the photos, kept inside 40 to 215, have none.
    for (const auto& [file, flags] : std::vector<std::pair<QByteArray, QByteArray>>{
             {"a-photo.jpg", ""},
             {"b-photo.png", ""},
             {"broken.jpg", "<span class=\"flag failed\" title=\"JPEG error #53\">failed</span>"},
             {"clipped.png", "<span class=\"flag highlights\">clipped highlights</span>"},
             {"cut.jpg", "<span class=\"flag incomplete\">incomplete</span>"},
             {"dark.png", "<span class=\"flag dark\">dark</span>"}}) {
        const qsizetype row = page.indexOf("<td class=\"name\">shoot/" + file + "</td>");
        ASSERT_GE(row, 0) << file.toStdString();
        const qsizetype end = page.indexOf("</tr>", row);
        EXPECT_TRUE(page.mid(row, end - row).endsWith("<td class=\"name\">" + flags + "</td>")) << file.toStdString();
    }
}

// 1001 pictures: the first page holds 1000 and links to the second, which
// holds the last and links back.
TEST_F(EachReport, AThousandPicturesAPage)
{
    WritePng(dir, "tiny.png", Muted(SyntheticPhoto(16, 12)));
    QByteArray list;
    for (int i = 0; i < 1001; ++i)
        list += i == 1000 ? "shoot/dark.png\n" : "tiny.png\n";
    const Outcome run =
        RunToEnd(PRISM_BATCH_PROGRAM, {"each", "--report", "many", "--files-from", "-", "--"}, dir.path(), list);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray first = ReadAllOf(Path("many/index.html"));
    const QByteArray second = ReadAllOf(Path("many/page-0002.html"));
    EXPECT_EQ(first.count("<tr><td>"), 1000);
    EXPECT_EQ(second.count("<tr><td>"), 1);
    EXPECT_TRUE(first.contains("<a href=\"page-0002.html\">2</a>"));
    EXPECT_TRUE(second.contains("<a href=\"index.html\">first page</a>"));
    EXPECT_FALSE(second.contains("page-0003.html"));
    EXPECT_TRUE(second.contains("<td>1001</td><td class=\"name\">shoot/dark.png</td>"));
    EXPECT_TRUE(second.contains("src=\"images/0001/000001001-working.png\""));
    EXPECT_TRUE(QFileInfo::exists(Path("many/images/0001/000001001-working.png")));
    EXPECT_EQ(Lines(ReadAllOf(Path("many/summary.csv"))).size(), 1002);
}

// A run stopped by Ctrl+C, then resumed with --report, ends with the report of
// one run, byte for byte: every file of it, the pictures done before the stop
// included. So it does when the rows or an image of the report were lost
// after the stop (as by a power cut): the pictures from there on are run
// again, their lines made again. Whether the lines hold the figures (stats)
// or not (the report alone).
class EachReportResumed : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("many"));
        for (int i = 0; i < 40; ++i)
            WritePng(dir, QStringLiteral("many/p%1.png").arg(i, 2, 10, QLatin1Char('0')),
                     Muted(SyntheticPhoto(900, 600)));
        WriteFile(dir, "many/p20.png", "no PNG data in here");
    }

    QStringList Arguments(const QString& lines, const QString& report, bool resume) const
    {
        QStringList arguments = {"each", "--jobs", "2", "--lines", lines, "--report", report};
        if (resume)
            arguments << "--resume";
        if (QByteArray(GetParam()) == "stats")
            arguments << "stats";
        return arguments + QStringList{"--", "many", "many/p03.png"}; // a picture twice, kept by position
    }

    Outcome Run(const QString& lines, const QString& report, bool resume)
    {
        return RunToEnd(PRISM_BATCH_PROGRAM, Arguments(lines, report, resume), dir.path());
    }

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

TEST_P(EachReportResumed, EndsWithTheReportOfOneRun)
{
    const Outcome whole = Run("whole.jsonl", "whole", false);
    ASSERT_EQ(whole.exitCode, 1) << whole.err.toStdString();
    const QByteArray lines = ReadAllOf(Path("whole.jsonl"));
    ASSERT_EQ(Lines(lines).size(), 41);
    const std::map<QString, QByteArray> report = FilesBelow(Path("whole"));
    ASSERT_TRUE(report.count("index.html") && report.count("summary.csv") && report.count("rows.jsonl"));

    // Stopped by Ctrl+C once its first line is in the file.
    QProcess stopped;
    stopped.setWorkingDirectory(dir.path());
    stopped.start(PRISM_BATCH_PROGRAM, Arguments("part.jsonl", "part", false));
    ASSERT_TRUE(stopped.waitForStarted());
    while (!ReadAllOf(Path("part.jsonl")).contains('\n') && stopped.state() == QProcess::Running)
        QThread::usleep(500);
    ::kill(pid_t(stopped.processId()), SIGINT);
    ASSERT_TRUE(stopped.waitForFinished(60000));
    EXPECT_EQ(stopped.exitCode(), 128 + SIGINT);
    const QByteArray part = ReadAllOf(Path("part.jsonl"));
    ASSERT_LT(Lines(part).size(), 41) << "stopped halfway";
    EXPECT_TRUE(lines.startsWith(part));
    const QByteArray stoppedPage = ReadAllOf(Path("part/index.html"));
    EXPECT_TRUE(stoppedPage.contains(QByteArray::number(Lines(part).size()) + " pictures:"))
        << "the stopped run's report holds what it did";

    const Outcome resumed = Run("part.jsonl", "part", true);
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err.toStdString();
    EXPECT_EQ(resumed.err, "");
    EXPECT_EQ(ReadAllOf(Path("part.jsonl")), lines);
    EXPECT_EQ(Differences(FilesBelow(Path("part")), report), QStringList()) << "byte for byte the report of one run";

    // Resumed again, all done: nothing is run, the report is the same.
    EXPECT_EQ(Run("part.jsonl", "part", true).exitCode, 1);
    EXPECT_EQ(ReadAllOf(Path("part.jsonl")), lines);
    EXPECT_EQ(Differences(FilesBelow(Path("part")), report), QStringList());

    // What a power cut may lose: rows.jsonl cut inside its 25th row, or the
    // working pane of the 12th picture cut short. The lines after it are made
    // again, and the report is that of one run.
    const QByteArray rows = report.at("rows.jsonl");
    qsizetype at = -1;
    for (int row = 0; row < 24; ++row)
        at = rows.indexOf('\n', at + 1);
    WriteFile(dir, "part/rows.jsonl", rows.left(at + 20));
    EXPECT_EQ(Run("part.jsonl", "part", true).exitCode, 1);
    EXPECT_EQ(ReadAllOf(Path("part.jsonl")), lines);
    EXPECT_EQ(Differences(FilesBelow(Path("part")), report), QStringList()) << "rows.jsonl cut";
    const QString working = "images/0000/000000012-working.png";
    WriteFile(dir, "part/" + working, report.at(working).left(report.at(working).size() - 30));
    EXPECT_EQ(Run("part.jsonl", "part", true).exitCode, 1);
    EXPECT_EQ(ReadAllOf(Path("part.jsonl")), lines);
    EXPECT_EQ(Differences(FilesBelow(Path("part")), report), QStringList()) << "an image cut";

    // Lines of a run that wrote no report: refused, the lines left as they are.
    const Outcome other = Run("whole.jsonl", "elsewhere", true);
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_EQ(other.err, "prism-batch: cannot resume the report in \"elsewhere\": the run that wrote "
                         "\"whole.jsonl\" wrote no report there\n");
    EXPECT_EQ(ReadAllOf(Path("whole.jsonl")), lines);
}

INSTANTIATE_TEST_SUITE_P(Lines, EachReportResumed, ::testing::Values("report-alone", "stats"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QByteArray(info.param) == "stats" ? std::string("WithStats")
                                                                      : std::string("ReportAlone");
                         });

// A report folder that cannot be made: a usage error, before anything runs.
TEST_F(EachReport, AFolderInTheWay)
{
    WriteFile(dir, "taken", "a file");
    const Outcome run = RunToEnd(PRISM_BATCH_PROGRAM, {"each", "--report", "taken", "--", "shoot"}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "prism-batch: Cannot make the report's folder \"taken\".\n");
    EXPECT_EQ(run.out, "");
}

// The first page in a real browser, as a person would use it.
TEST_F(EachReport, TheBrowserShowsSortsAndFiltersTheTable)
{
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    if (RunToEnd(DEBIAN_PYTHON, {"-c", "import websocket"}, dir.path()).exitCode != 0)
        GTEST_SKIP() << "python3-websocket is not installed (apt-get install python3-websocket)";
    ASSERT_EQ(RunToEnd(PRISM_BATCH_PROGRAM, {"each", "--report", "report", "--", "shoot"}, dir.path()).exitCode, 1);
    const Outcome browser = RunToEnd(
        DEBIAN_PYTHON, {BROWSER_DRIVER, Path("report/index.html"), "red mean", "DARK", Path("page.png")}, dir.path());
    ASSERT_EQ(browser.exitCode, 0) << browser.err.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(browser.out).object();
    EXPECT_EQ(seen.value("errors").toArray(), QJsonArray()) << browser.out.toStdString();
    EXPECT_EQ(seen.value("rows").toInt(), 7);
    const QJsonArray images = seen.value("images").toArray();
    EXPECT_GT(images[1].toInt(), 0);
    EXPECT_EQ(images[0].toInt(), images[1].toInt()) << "every image in view loaded";

    // The red means as the page lists them, then sorted up and down by the header.
    std::vector<double> means;
    QStringList blanks;
    for (const QJsonValue& text : seen.value("column").toArray()) {
        if (text.toString().isEmpty())
            blanks << text.toString();
        else
            means.push_back(text.toString().toDouble());
    }
    EXPECT_EQ(blanks.size(), 1) << "the broken picture has none";
    std::sort(means.begin(), means.end());
    QJsonArray ascending = {""};
    for (double mean : means)
        ascending.append(QString::number(mean, 'f', 1));
    EXPECT_EQ(seen.value("ascending").toArray(), ascending);
    QJsonArray descending;
    for (qsizetype i = ascending.size() - 1; i >= 0; --i)
        descending.append(ascending[i]);
    EXPECT_EQ(seen.value("descending").toArray(), descending);
    EXPECT_EQ(seen.value("filtered").toArray(), QJsonArray({"shoot/dark.png"})) << "by name, in any case";
    EXPECT_EQ(seen.value("shown").toString(), "1 of 7 shown");

    const QImage shot(Path("page.png"));
    ASSERT_EQ(shot.size(), QSize(1400, 1000));
    EXPECT_FALSE(shot.allGray()) << "the pictures and flags show";
}

} // namespace
