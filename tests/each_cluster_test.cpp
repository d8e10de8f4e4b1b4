// SPDX-License-Identifier: MIT
// The recipes that spread "prism-batch each" over machines, run as a user's
// cluster runs them: a Dask scheduler of its own and a worker started in
// another folder, and GNU parallel logging in over ssh to an sshd of the
// test's own, whose login starts in another folder. Names are listed relative
// to the client's folder, so a shard run anywhere else fails its pictures.
// Every service is started here and stopped by its PID.
#include "fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

using Outcome = ProgramResult;

// Clusters take their time to start: a run may last five minutes.
Outcome RunIn(const QString& program, const QString& folder, const QStringList& arguments, const QByteArray& input = {},
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return RunToEnd(program, arguments, folder, input, 300000, environment);
}

bool WaitFor(const std::function<bool()>& ready, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// A program that runs beside the test until it ends: stopped by its PID, with
// SIGTERM and, when that is not enough, SIGKILL.
class Service {
public:
    // What it prints goes to `log`.
    Service(const QString& program, const QStringList& arguments, const QString& folder, const QString& log)
    {
        process_.setWorkingDirectory(folder);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(log);
        process_.start(program, arguments);
        if (!process_.waitForStarted())
            ADD_FAILURE() << program.toStdString() << " did not start";
    }

    ~Service()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(20000)) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished();
        }
    }

    bool Running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

// 20 pictures, one of them broken, listed relative to the folder of the
// client, and the lines that one run gives for the list.
class ClusterPictures : public ShardedPictures {
protected:
    void SetUp() override
    {
        ShardedPictures::SetUp();
        if (HasFatalFailure())
            return;
        local = RunIn(PRISM_BATCH_PROGRAM, dir.path(), {"each", "stats", "--files-from", "-", "--"}, list);
        ASSERT_EQ(local.exitCode, 1);
        ASSERT_EQ(local.out.count('\n'), 20);
        ASSERT_TRUE(local.out.contains("\"file\":\"pictures/p00.png\",\"width\":40"));
    }

    Outcome local;
};

// ---- Dask: a scheduler and a worker of their own ----

class DaskCluster : public ClusterPictures {
protected:
    static void SetUpTestSuite()
    {
        if (RunIn(DEBIAN_PYTHON, "/", {"-c", "import distributed"}).exitCode != 0 || !QFileInfo::exists(DASK_PROGRAM))
            return;
        services = std::make_unique<QTemporaryDir>();
        schedulerFile = services->filePath("scheduler.json");
        // Loopback only, a free port, no dashboard: nothing here is reached from outside.
        scheduler = std::make_unique<Service>(DASK_PROGRAM,
                                              QStringList{"scheduler", "--host", "127.0.0.1", "--port", "0",
                                                          "--no-dashboard", "--scheduler-file", schedulerFile},
                                              services->path(), services->filePath("scheduler.log"));
        if (!WaitFor([] { return QFileInfo(schedulerFile).size() > 0; }, 60))
            return;
        // Started in another folder than the client's.
        worker = std::make_unique<Service>(DASK_PROGRAM,
                                           QStringList{"worker", "--scheduler-file", schedulerFile, "--nthreads", "1",
                                                       "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                                                       "--local-directory", services->filePath("worker")},
                                           "/", services->filePath("worker.log"));
        const Outcome connected = RunIn(DEBIAN_PYTHON, "/",
                                        {"-c",
                                         "import sys\nfrom distributed import Client\n"
                                         "with Client(scheduler_file=sys.argv[1], timeout='60s') as client:\n"
                                         "    client.wait_for_workers(1, timeout=120)\n",
                                         schedulerFile});
        ready = connected.exitCode == 0 && scheduler->Running() && worker->Running();
    }

    static void TearDownTestSuite()
    {
        worker.reset();
        scheduler.reset();
        services.reset();
    }

    void SetUp() override
    {
        if (!services)
            GTEST_SKIP() << "python3-distributed is not installed (apt-get install python3-distributed)";
        ASSERT_TRUE(ready) << "the scheduler and its worker did not come up";
        ClusterPictures::SetUp();
    }

    static QStringList Recipe(const QStringList& arguments)
    {
        return QStringList{RECIPES_FOLDER "/dask_each.py",
                           "--scheduler-file",
                           schedulerFile,
                           "--shard",
                           "7",
                           "--prism-batch",
                           PRISM_BATCH_PROGRAM} +
               arguments;
    }

    Outcome RunRecipe(const QStringList& arguments, const QByteArray& input)
    {
        return RunIn(DEBIAN_PYTHON, dir.path(), Recipe(arguments), input);
    }

    static inline std::unique_ptr<QTemporaryDir> services;
    static inline QString schedulerFile;
    static inline std::unique_ptr<Service> scheduler;
    static inline std::unique_ptr<Service> worker;
    static inline bool ready = false;
};

// The lines of one run, in the order of the list, with every "file" as
// listed: the worker runs the shards in the client's folder. Options of
// prism-batch each may come before its steps.
TEST_F(DaskCluster, LinesOfOneRunFromAWorkerInAnotherFolder)
{
    for (const QStringList& arguments : {QStringList{"stats"}, QStringList{"--jobs", "2", "stats"},
                                         QStringList{"--in-flight", "1", "--", "--jobs=3", "stats"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = RunRecipe(arguments, list);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_EQ(run.out, local.out);
    }
}

// What goes wrong is told on the client, with the exit code it stands for: a
// usage error is 2, and the run stops at it; a picture that failed is 1.
TEST_F(DaskCluster, ErrorsComeBackToTheClient)
{
    const Outcome bogus = RunRecipe({"bogus"}, list);
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_TRUE(bogus.out.isEmpty());
    EXPECT_TRUE(bogus.err.contains("prism-batch: unknown step \"bogus\" (put -- before the files)\n"))
        << bogus.err.toStdString();
    EXPECT_TRUE(bogus.err.contains("dask_each.py: shard-000000 (pictures 1 to 7) on ")) << bogus.err.toStdString();
    EXPECT_FALSE(bogus.err.contains("Traceback")) << bogus.err.toStdString();

    Outcome missing = RunIn(DEBIAN_PYTHON, dir.path(),
                            {RECIPES_FOLDER "/dask_each.py", "--scheduler-file", schedulerFile, "--prism-batch",
                             dir.filePath("no-such-program"), "stats"},
                            list);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(
        missing.err.contains("cannot run " + dir.filePath("no-such-program").toUtf8() + " in " + dir.path().toUtf8()))
        << missing.err.toStdString();
    EXPECT_FALSE(missing.err.contains("Traceback")) << missing.err.toStdString();

    const Outcome usage = RunRecipe({}, list);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.contains("give at least one step")) << usage.err.toStdString();
}

// A shard whose program dies is run again, as often as --retries allows.
TEST_F(DaskCluster, LostShardsAreRetried)
{
    // Dies by SIGKILL the first time it is run, then is prism-batch.
    const QString once =
        WriteFile(dir, "dies-once",
                  "#!/bin/sh\nmkdir \"$0.ran\" 2>/dev/null && kill -9 $$\nexec '" PRISM_BATCH_PROGRAM "' \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(once, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList recipe = {
        RECIPES_FOLDER "/dask_each.py", "--scheduler-file", schedulerFile, "--shard", "7", "--prism-batch", once};
    const Outcome retried = RunIn(DEBIAN_PYTHON, dir.path(), recipe + QStringList{"--retries", "1", "stats"}, list);
    EXPECT_EQ(retried.exitCode, 1) << retried.err.toStdString();
    EXPECT_EQ(retried.out, local.out);

    ASSERT_TRUE(QDir(once + ".ran").removeRecursively());
    const Outcome lost = RunIn(DEBIAN_PYTHON, dir.path(), recipe + QStringList{"--retries", "0", "stats"}, list);
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_TRUE(lost.err.contains(") could not be run: ")) << lost.err.toStdString();
    EXPECT_TRUE(lost.err.contains("ended with -9")) << lost.err.toStdString();
    // The lines of the other shards, in the order of the list.
    EXPECT_GE(lost.out.count('\n'), 13);
    EXPECT_LT(lost.out.count('\n'), 20);
    for (const QByteArray& line : lost.out.split('\n'))
        EXPECT_TRUE(local.out.contains(line)) << line.toStdString();
}

// With --out, each shard's lines, list and standard error are files of their
// own; a run started again does only the shards not done, and ends with the
// files one run writes. A list that no longer fits the files is refused.
TEST_F(DaskCluster, ShardsWrittenToSharedStorageResume)
{
    const QString out = dir.filePath("shards");
    const Outcome first = RunRecipe({"--out", out, "stats"}, list);
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    EXPECT_TRUE(first.out.isEmpty());
    const QStringList names = {"shard-000000.jsonl", "shard-000000.list", "shard-000000.stderr",
                               "shard-000001.jsonl", "shard-000001.list", "shard-000001.stderr",
                               "shard-000002.jsonl", "shard-000002.list", "shard-000002.stderr"};
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), names) << "no temporary file left";
    const auto joined = [&] {
        QByteArray lines;
        for (int shard = 0; shard < 3; ++shard)
            lines += ReadAllOf(QStringLiteral("%1/shard-%2.jsonl").arg(out).arg(shard, 6, 10, QLatin1Char('0')));
        return lines;
    };
    EXPECT_EQ(joined(), local.out);
    const QList<QByteArray> listed = list.split('\n');
    EXPECT_EQ(ReadAllOf(out + "/shard-000002.list"), listed.mid(14, 6).join('\0') + '\0');
    EXPECT_EQ(ReadAllOf(out + "/shard-000002.stderr"), "");

    // A shard cut off before its lines were written, and one whose lines were
    // never begun: both are run again, the other left as they are.
    ASSERT_TRUE(QFile::remove(out + "/shard-000001.jsonl"));
    ASSERT_TRUE(QFile::remove(out + "/shard-000002.jsonl"));
    ASSERT_TRUE(QFile::remove(out + "/shard-000002.list"));
    const QByteArray kept = ReadAllOf(out + "/shard-000000.jsonl");
    const QDateTime keptTime = QFileInfo(out + "/shard-000000.jsonl").lastModified();
    const Outcome resumed = RunRecipe({"--out", out, "stats"}, list);
    EXPECT_EQ(resumed.exitCode, 1) << "the broken picture is in a shard that was done";
    EXPECT_TRUE(resumed.err.contains("dask_each.py: 1 shards were done already in " + out.toUtf8()))
        << resumed.err.toStdString();
    EXPECT_EQ(QFileInfo(out + "/shard-000000.jsonl").lastModified(), keptTime);
    EXPECT_EQ(ReadAllOf(out + "/shard-000000.jsonl"), kept);
    EXPECT_EQ(joined(), local.out);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);

    // The README's way of reading them, with Dask and with pandas.
    const QByteArray readme = ReadAllOf(RECIPES_FOLDER "/../../README.md");
    const qsizetype start = readme.indexOf("import dask.bag");
    ASSERT_GE(start, 0);
    QByteArray reading = readme.mid(start, readme.indexOf("```", start) - start);
    reading.replace("/shared/run1", out.toUtf8());
    const Outcome read = RunIn(DEBIAN_PYTHON, dir.path(),
                               {"-c", reading + "print(len(table), figures.count().compute(scheduler='threads'))"});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.endsWith("20 20\n")) << read.out.toStdString();

    QList<QByteArray> swapped = listed;
    std::swap(swapped[0], swapped[1]);
    const Outcome changed = RunRecipe({"--out", out, "stats"}, swapped.join('\n'));
    EXPECT_EQ(changed.exitCode, 2);
    EXPECT_TRUE(
        changed.err.contains("shard-000000.list in " + out.toUtf8() + " names other pictures than this list's shard 0"))
        << changed.err.toStdString();
    EXPECT_EQ(joined(), local.out) << "nothing is written over";
}

// The client holds no more than its shards in flight: its peak memory over
// 20,000 pictures is about that over 2,000 (the 20 pictures listed again and
// again, each line some 6 KB: 120 MB of lines if they were all kept).
TEST_F(DaskCluster, TheClientsMemoryDoesNotGrowWithTheList)
{
    std::map<int, qint64> peakKiB;
    for (int count : {2000, 20000}) {
        QByteArray many;
        const QList<QByteArray> names = list.split('\n').mid(0, 20);
        for (int i = 0; i < count; ++i)
            many += names[i % 20] + '\n';
        const QString peakFile = dir.filePath(QStringLiteral("peak-%1").arg(count));
        const Outcome run = RunIn("/usr/bin/time", dir.path(),
                                  QStringList{"-f", "%M", "-o", peakFile, DEBIAN_PYTHON, RECIPES_FOLDER "/dask_each.py",
                                              "--scheduler-file", schedulerFile, "--shard", "500", "--prism-batch",
                                              PRISM_BATCH_PROGRAM, "stats"},
                                  many);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_EQ(run.out.count('\n'), count);
        EXPECT_TRUE(run.out.startsWith(local.out)) << "the lines of the list, in its order";
        // After "Command exited with non-zero status 1", on a line of its own.
        peakKiB[count] = ReadAllOf(peakFile).trimmed().split('\n').back().toLongLong();
        ASSERT_GT(peakKiB[count], 0);
    }
    std::printf("the client's peak: %lld KiB for 2,000 pictures, %lld KiB for 20,000\n",
                static_cast<long long>(peakKiB[2000]), static_cast<long long>(peakKiB[20000]));
    RecordProperty("client_peak_kib_2000", std::to_string(peakKiB[2000]));
    RecordProperty("client_peak_kib_20000", std::to_string(peakKiB[20000]));
    EXPECT_LT(peakKiB[20000], peakKiB[2000] + 16 * 1024);
}

// ---- GNU parallel over ssh, to an sshd of the test's own ----

class SshCluster : public ClusterPictures {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists("/usr/sbin/sshd"))
            GTEST_SKIP() << "openssh-server is not installed (apt-get install openssh-server)";
        ASSERT_TRUE(keys.isValid());
        // sshd run by root needs its privilege separation folder.
        if (::geteuid() == 0) {
            ASSERT_TRUE(QDir().mkpath("/run/sshd"));
        }
        for (const char* key : {"host_key", "client_key"}) {
            const Outcome made = RunIn("ssh-keygen", keys.path(), {"-q", "-t", "ed25519", "-N", "", "-f", key});
            ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        }
        ASSERT_TRUE(QFile::copy(keys.filePath("client_key.pub"), keys.filePath("authorized_keys")));
        const Outcome port = RunIn(DEBIAN_PYTHON, "/",
                                   {"-c", "import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\n"
                                          "print(s.getsockname()[1])"});
        ASSERT_EQ(port.exitCode, 0);
        const QByteArray portNumber = port.out.trimmed();
        WriteFile(keys, "sshd_config",
                  "Port " + portNumber + "\nListenAddress 127.0.0.1\nHostKey " + keys.filePath("host_key").toUtf8() +
                      "\nAuthorizedKeysFile " + keys.filePath("authorized_keys").toUtf8() +
                      "\nPidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                      "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nLogLevel ERROR\n");
        WriteFile(keys, "ssh_config",
                  "Host prism-test\n  HostName 127.0.0.1\n  Port " + portNumber + "\n  User " +
                      QByteArray(::getpwuid(::geteuid())->pw_name) + "\n  IdentityFile " +
                      keys.filePath("client_key").toUtf8() + "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                      keys.filePath("known_hosts").toUtf8() +
                      "\n  StrictHostKeyChecking accept-new\n  BatchMode yes\n  LogLevel ERROR\n");
        sshd = std::make_unique<Service>("/usr/sbin/sshd", QStringList{"-D", "-e", "-f", keys.filePath("sshd_config")},
                                         keys.path(), keys.filePath("sshd.log"));
        const QStringList ssh = {"-F", keys.filePath("ssh_config"), "prism-test", "pwd"};
        Outcome login;
        ASSERT_TRUE(WaitFor([&] { return (login = RunIn("ssh", "/", ssh)).exitCode == 0; }, 30))
            << login.err.toStdString();
        // The login starts in a folder of its own, not the client's.
        ASSERT_NE(login.out.trimmed(), dir.path().toUtf8());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PARALLEL_SSH", "ssh -F " + keys.filePath("ssh_config"));
        environment.insert("PRISM_BATCH", PRISM_BATCH_PROGRAM);
        ClusterPictures::SetUp();
    }

    void TearDown() override { sshd.reset(); }

    Outcome RunRecipe(const QStringList& arguments, const QByteArray& input)
    {
        return RunIn(RECIPES_FOLDER "/parallel-each", dir.path(), arguments, input, environment);
    }

    QTemporaryDir keys;
    std::unique_ptr<Service> sshd;
    QProcessEnvironment environment;
};

TEST_F(SshCluster, LinesOfOneRunFromALoginInAnotherFolder)
{
    for (const QStringList& arguments :
         {QStringList{"-S", "prism-test", "-n", "7", "stats"}, QStringList{"-S", "prism-test,:", "-n", "7", "stats"},
          QStringList{"-Sprism-test", "--jobs", "2", "-n", "7", "stats"},
          QStringList{"-n", "7", "-S", "prism-test", "--", "--jobs=2", "stats"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = RunRecipe(arguments, list);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_EQ(run.out, local.out);
        EXPECT_TRUE(run.err.contains("parallel-each: shard 3 (pictures from 15) on ")) << run.err.toStdString();
    }
}

TEST_F(SshCluster, ErrorsComeBackToTheClient)
{
    const Outcome bogus = RunRecipe({"-S", "prism-test", "-n", "7", "bogus"}, list);
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_TRUE(bogus.out.isEmpty());
    EXPECT_TRUE(bogus.err.contains("prism-batch: unknown step \"bogus\" (put -- before the files)\n"))
        << bogus.err.toStdString();
    EXPECT_TRUE(bogus.err.contains("parallel-each: shard 1 (pictures from 1) on prism-test: exit 2\n"))
        << bogus.err.toStdString();

    QProcessEnvironment missing = environment;
    missing.insert("PRISM_BATCH", dir.filePath("no-such-program"));
    const Outcome absent =
        RunIn(RECIPES_FOLDER "/parallel-each", dir.path(), {"-S", "prism-test", "stats"}, list, missing);
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_TRUE(absent.err.contains("no-such-program")) << absent.err.toStdString();
    EXPECT_TRUE(absent.err.contains("parallel-each: shard 1 (pictures from 1) on prism-test: exit 127\n"))
        << absent.err.toStdString();

    for (const QStringList& arguments : {QStringList{"-n", "x", "stats"}, QStringList{"-n", "7"}, QStringList{"-S"}}) {
        const Outcome usage = RunRecipe(arguments, list);
        EXPECT_EQ(usage.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(usage.err.contains("usage: parallel-each")) << usage.err.toStdString();
    }
}

} // namespace
