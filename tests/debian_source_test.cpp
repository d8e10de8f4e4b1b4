// SPDX-License-Identifier: MIT
// The Debian source package in debian/: it agrees with what the CPack path
// ships, lintian finds nothing to report on it or on its binary packages, and
// two builds from folders of different names give the same .deb files, byte for
// byte (a reproducible build: SOURCE_DATE_EPOCH comes from debian/changelog,
// the build folder is mapped away by dpkg-buildflags).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QString Source(const char* path)
{
    return QDir(SOURCE_FOLDER).filePath(QLatin1String(path));
}

// The tree as a source package is made of it: everything but the build folders
// and the repository's own.
void CopyTree(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(from).relativeFilePath(path);
        const QString top = relative.section('/', 0, 0);
        if (top.startsWith("build") || top == ".git")
            continue;
        const QString target = QDir(to).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path())) << target.toStdString();
        ASSERT_TRUE(QFile::copy(path, target)) << relative.toStdString();
        QFile::setPermissions(target, QFile::permissions(path));
    }
}

} // namespace

TEST(DebianSource, AgreesWithWhatTheCPackPathShips)
{
    EXPECT_EQ(ReadAll(Source("debian/copyright")), ReadAll(Source("data/debian/copyright")));
    const QString control = QString::fromUtf8(ReadAll(Source("debian/control")));
    const QRegularExpressionMatch maintainer =
        QRegularExpression("^Maintainer: (.+)$", QRegularExpression::MultilineOption).match(control);
    ASSERT_TRUE(maintainer.hasMatch());
    QString changelog = QString::fromUtf8(ReadAll(Source("data/debian/changelog.in")));
    changelog.replace("@version@", PRISM_VERSION).replace("@maintainer@", maintainer.captured(1));
    EXPECT_EQ(QString::fromUtf8(ReadAll(Source("debian/changelog"))), changelog);
}

TEST(DebianSource, BuildsTheSameDebsFromTwoFoldersAndLintianFindsNothing)
{
    if (SANITIZED_BUILD)
        GTEST_SKIP() << "the packages' builds are their own, whatever this one is: the plain run makes them";
    for (const char* tool : {"dpkg-buildpackage", "dh", "lintian"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QStringList trees = {work.filePath("one/prism"), work.filePath("two/a-folder-of-another-name")};
    for (const QString& tree : trees)
        CopyTree(SOURCE_FOLDER, tree);

    // Both at once, each with part of the machine (three jobs at most, so that
    // the rest of the suite keeps its share); the tests ran before.
    const int share = std::clamp(QThread::idealThreadCount() / 2, 1, 3);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DEB_BUILD_OPTIONS", QStringLiteral("nocheck parallel=%1").arg(share));
    environment.remove("SOURCE_DATE_EPOCH");
    environment.remove("MAKEFLAGS");
    QProcess builds[2];
    for (int i = 0; i < 2; ++i) {
        builds[i].setWorkingDirectory(trees[i]);
        builds[i].setProcessEnvironment(environment);
        builds[i].setProcessChannelMode(QProcess::MergedChannels);
        // The first makes the source package too, for lintian.
        builds[i].start("dpkg-buildpackage", i == 0 ? QStringList{"-us", "-uc"} : QStringList{"-us", "-uc", "-b"});
    }
    for (QProcess& build : builds) {
        ASSERT_TRUE(build.waitForFinished(1500000));
        ASSERT_EQ(build.exitCode(), 0) << build.readAll().right(4000).toStdString();
    }

    const QDir one(work.filePath("one")), two(work.filePath("two"));
    const QStringList debs = one.entryList({"*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 2) << debs.join(' ').toStdString();
    EXPECT_TRUE(debs[0].startsWith("prism-dbgsym_" PRISM_VERSION "_")) << "the debug symbols apart";
    EXPECT_TRUE(debs[1].startsWith("prism_" PRISM_VERSION "_"));
    EXPECT_EQ(two.entryList({"*.deb"}, QDir::Files), debs);
    for (const QString& deb : debs)
        EXPECT_EQ(ReadAll(one.filePath(deb)), ReadAll(two.filePath(deb))) << deb.toStdString() << " differs";

    const QStringList changes = one.entryList({"*.changes"}, QDir::Files);
    ASSERT_EQ(changes.size(), 1);
    QProcess lintian;
    lintian.setWorkingDirectory(one.path());
    lintian.start("lintian", {"-I", "-E", "--pedantic", changes[0]});
    ASSERT_TRUE(lintian.waitForFinished(600000));
    const QString tags = QString::fromLocal8Bit(lintian.readAllStandardOutput());
    EXPECT_EQ(lintian.exitCode(), 0) << tags.toStdString();
    EXPECT_EQ(tags.toStdString(), "") << "lintian's tags on the source and binary packages";
}
