// SPDX-License-Identifier: MIT
// The pictures "prism-batch each" finds below its folder arguments: nothing is
// left out in silence. A folder that cannot be read, an argument that names
// nothing, and a picture whose path is too long to open by name each give an
// error line and exit code 1; a tree deeper than PATH_MAX is walked to its end.
// Folder permissions bind ordinary users only, so those runs are made as
// "nobody" when the tests run as root.
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct EachRun {
    int exitCode = -1;
    QList<QByteArray> lines; // standard output, a line each
};

// Runs "prism-batch each" in `folder` with its arguments as bytes, as `user`
// when given.
EachRun RunEach(const QByteArray& folder, const std::vector<QByteArray>& arguments, const passwd* user = nullptr)
{
    std::vector<QByteArray> words{PRISM_BATCH_PROGRAM, "each"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const ProgramResult run = RunAs(user, folder, std::move(words));
    return {run.exitCode, Lines(run.out)};
}

// The file each line names, and its error ("" for a picture that was read).
std::vector<std::pair<QString, QString>> FilesAndErrors(const EachRun& run)
{
    std::vector<std::pair<QString, QString>> named;
    for (const QByteArray& line : run.lines) {
        const QJsonObject object = Object(line);
        named.emplace_back(object["file"].toString(), object["error"].toString());
    }
    return named;
}

// Whom a folder of mode 000 keeps out: the user the tests run as, unless that is
// root, who reads every folder; then "nobody". Null with the reason in `why`
// when there is none.
bool KeptOutUser(const passwd*& user, QString& why)
{
    user = nullptr;
    if (geteuid() != 0)
        return true;
    user = Nobody(why);
    return user != nullptr;
}

void SetMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0)
        << path.toStdString() << ": " << std::strerror(errno);
}

// Empties the folder open as `folder`, which it owns, holding two descriptors at
// most whatever the depth (QTemporaryDir removes by path, which a tree deeper
// than PATH_MAX defeats); gives back a descriptor of the same folder.
int EmptyFolder(int folder)
{
    std::vector<std::pair<QByteArray, bool>> entries; // name, whether a folder
    if (DIR* listing = fdopendir(dup(folder))) {
        while (const dirent* entry = readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.emplace_back(entry->d_name, entry->d_type == DT_DIR);
        closedir(listing);
    }
    for (const auto& [name, isFolder] : entries) {
        if (!isFolder) {
            unlinkat(folder, name.constData(), 0);
            continue;
        }
        const int below = openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below < 0)
            continue;
        close(folder);
        const int back = EmptyFolder(below);
        folder = openat(back, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(back);
        if (folder < 0)
            return -1;
        unlinkat(folder, name.constData(), AT_REMOVEDIR);
    }
    return folder;
}

class EachWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetMode(dir.path(), 0755); // for "nobody" to enter
        root = QDir(dir.path());
    }
    void TearDown() override
    {
        // Folders of mode 000 would keep QTemporaryDir from removing them.
        for (const char* folder : {"tree/unread", "tree/unlisted", "unread", "unlisted"})
            if (root.exists(QString::fromUtf8(folder)))
                chmod(QFile::encodeName(root.filePath(QString::fromUtf8(folder))).constData(), 0755);
        const int folder = open(Folder().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
            close(EmptyFolder(folder));
    }
    QByteArray Folder() const { return QFile::encodeName(dir.path()); }

    QTemporaryDir dir;
    QDir root;
};

TEST_F(EachWalk, AFolderThatCannotBeReadGivesAnErrorLineInItsPlace)
{
    const passwd* user = nullptr;
    QString why;
    if (!KeptOutUser(user, why))
        GTEST_SKIP() << why.toStdString();
    for (const char* folder : {"tree/sub", "tree/unread", "tree/unlisted"})
        ASSERT_TRUE(root.mkpath(folder));
    WritePng(dir, "tree/a.png", SyntheticPhoto(8, 8));
    WritePng(dir, "tree/sub/b.png", SyntheticPhoto(8, 8));
    WritePng(dir, "tree/unread/c.png", SyntheticPhoto(8, 8));
    WritePng(dir, "tree/unlisted/d.png", SyntheticPhoto(8, 8));
    WritePng(dir, "tree/z.png", SyntheticPhoto(8, 8));
    SetMode(root.filePath("tree/unread"), 0);      // cannot be listed
    SetMode(root.filePath("tree/unlisted"), 0444); // listed, but none of its entries can be examined

    const EachRun run = RunEach(Folder(), {"stats", "--", "tree"}, user);
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::pair<QString, QString>> expected = {
        {"tree/a.png", ""},
        {"tree/sub/b.png", ""},
        {"tree/unlisted", "Cannot read the folder \"tree/unlisted\": Permission denied."},
        {"tree/unread", "Cannot read the folder \"tree/unread\": Permission denied."},
        {"tree/z.png", ""},
    };
    EXPECT_EQ(FilesAndErrors(run), expected);
}

TEST_F(EachWalk, ArgumentsThatCannotBeReadSayWhy)
{
    const passwd* user = nullptr;
    QString why;
    if (!KeptOutUser(user, why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(root.mkpath("unread"));
    WritePng(dir, "unread/c.png", SyntheticPhoto(8, 8));
    SetMode(root.filePath("unread"), 0);
    ASSERT_TRUE(root.mkpath("unlisted"));
    WritePng(dir, "unlisted/d.png", SyntheticPhoto(8, 8));
    SetMode(root.filePath("unlisted"), 0444);
    WritePng(dir, "a.png", SyntheticPhoto(8, 8));

    const EachRun run = RunEach(
        Folder(),
        {"stats", "--", "nonexist/", "nonexist", "unread", "unread/", "unlisted", "missing.jpg", "a.png/", "a.png"},
        user);
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::pair<QString, QString>> expected = {
        {"nonexist/", "Cannot read the folder \"nonexist/\": it does not exist."},
        {"nonexist", "Cannot read \"nonexist\": there is no file or folder of that name."},
        {"unread", "Cannot read the folder \"unread\": Permission denied."},
        {"unread/", "Cannot read the folder \"unread/\": Permission denied."},
        {"unlisted", "Cannot read the folder \"unlisted\": Permission denied."},
        {"missing.jpg", "Cannot open \"missing.jpg\": the file does not exist."}, // as before
        {"a.png/", "Cannot read the folder \"a.png/\": Not a directory."},
        {"a.png", ""},
    };
    EXPECT_EQ(FilesAndErrors(run), expected);
}

TEST_F(EachWalk, AListWithCrlfLineEndsShowsTheCarriageReturn)
{
    WritePng(dir, "a.png", SyntheticPhoto(8, 8));
    WriteFile(dir, "list", "a.png\r\n");
    const EachRun run = RunEach(Folder(), {"--files-from", "list", "stats"});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::pair<QString, QString>> expected = {
        {"a.png\r", "Cannot read \"a.png\\r\": there is no file or folder of that name."},
    };
    EXPECT_EQ(FilesAndErrors(run), expected);
}

// A tree of 3000 levels, made relative to open folders as no path of it could
// be made by name: the walk reaches its bottom, and a picture whose path is
// over PATH_MAX is said to be so, not left out.
TEST_F(EachWalk, ATreeDeeperThanPathMaxIsWalkedToItsEnd)
{
    const QByteArray png = Encoded(SyntheticPhoto(8, 8), "PNG");
    const auto put = [&png](int folder, const char* name) {
        const int file = openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << std::strerror(errno);
        ASSERT_EQ(write(file, png.constData(), size_t(png.size())), png.size());
        close(file);
    };
    int folder = open(Folder().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(mkdirat(folder, "deep", 0755), 0);
    QByteArray shallow; // the path of the picture at level 10
    QByteArray deepest = "deep";
    for (int level = 0; level <= 3000; ++level) {
        const int below = openat(folder, level == 0 ? "deep" : "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        ASSERT_GE(below, 0) << "level " << level << ": " << std::strerror(errno);
        folder = below;
        if (level == 10) {
            put(folder, "p.png");
            shallow = deepest + "/p.png";
        }
        if (level < 3000) {
            ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
            deepest += "/d";
        }
    }
    put(folder, "p.png");
    put(folder, "q.png");
    close(folder);
    deepest += "/p.png";
    ASSERT_GT(deepest.size(), PATH_MAX);

    const EachRun run = RunEach(Folder(), {"stats", "--", "deep"});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::pair<QString, QString>> found = FilesAndErrors(run);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].first, QString::fromLatin1(deepest));
    EXPECT_EQ(found[0].second, QStringLiteral("Cannot open \"%1\": its path is %2 bytes long, and the system opens "
                                              "none longer than %3 bytes by name.")
                                   .arg(QString::fromLatin1(deepest))
                                   .arg(deepest.size())
                                   .arg(PATH_MAX - 1));
    deepest.chop(5);
    EXPECT_EQ(found[1].first, QString::fromLatin1(deepest + "q.png"));
    EXPECT_NE(found[1].second.indexOf("bytes long"), -1);
    EXPECT_EQ(found[2], std::make_pair(QString::fromLatin1(shallow), QString()));
}

} // namespace
