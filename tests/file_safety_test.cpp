// SPDX-License-Identifier: MIT
// Files as the system sees them: the messages a refused file gives, names that
// are bytes, and saves that must keep hard links, owners and read-only files,
// run as prism-batch by an ordinary user where root would pass every check.
#include "fixtures.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"
#include "platform/graphics/picture_limits.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <jerror.h>
#include <algorithm>
#include <map>
#include <optional>

namespace {

struct BatchResult {
    int exitCode = -1;
    QByteArray err;
};

// Runs prism-batch in `folder` with its arguments as bytes (QProcess would
// re-encode them), as `user` when given: the child drops root before it runs
// the program.
BatchResult RunBatch(const QByteArray& folder, const std::vector<QByteArray>& arguments,
                     const passwd* user = nullptr)
{
    std::vector<QByteArray> words{PRISM_BATCH_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        dup2(errors[1], STDERR_FILENO);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        if (chdir(folder.constData()) != 0)
            _exit(126);
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0))
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(errors[1]);
    BatchResult result;
    char buffer[4096];
    for (ssize_t count; (count = read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        result.err.append(buffer, count);
    }
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The ordinary user the tests run prism-batch as, or nothing, with the reason
// in `why`: only root can become another user, and only for another user do
// folder permissions matter.
const passwd* OrdinaryUser(QString& why)
{
    if (geteuid() != 0) {
        why = "the test needs root to run prism-batch as another user";
        return nullptr;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        why = "there is no user \"nobody\"";
    return nobody;
}

void Own(const QString& path, const passwd* user, mode_t mode)
{
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_EQ(chown(bytes.constData(), user ? user->pw_uid : 0, user ? user->pw_gid : 0), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(bytes.constData(), mode), 0) << std::strerror(errno);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat Status(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

QByteArray Bmp(int width, int height)
{
    QByteArray header = QByteArray::fromHex("424d36000000000000003600000028000000");
    const auto le32 = [&header](qint32 value) {
        for (int i = 0; i < 4; ++i)
            header.append(char((value >> (8 * i)) & 0xFF));
    };
    le32(width);
    le32(height);
    header.append(QByteArray::fromHex("010018000000000000000000130b0000130b00000000000000000000"));
    return header;
}

// Files that a folder, opened as prism-batch opens them, holds for the tests:
// a folder the test user may enter, a picture and a JPEG file.
class FileFolder : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        WritePng(dir, "photo.png", SyntheticPhoto(193, 209));
        jpeg = MakeJpeg(dir, "photo.jpg", SyntheticPhoto(32, 32));
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray Folder() const { return QFile::encodeName(dir.path()); }

    QTemporaryDir dir;
    QString jpeg;
};

// ---- What a refused file says ----

struct MessageCase {
    const char* name;
    std::function<QByteArray(FileFolder&)> setUp; // makes the file, returns the argument of "load"
    QString says;                                 // a fragment of the message; empty when the load succeeds
    bool asOrdinaryUser = false;
    const char* needs = nullptr; // a file of the system the case needs
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class RefusedFiles : public FileFolder, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(RefusedFiles, SayWhatIsTrue)
{
    const MessageCase& test = GetParam();
    if (test.needs && access(test.needs, R_OK) != 0)
        GTEST_SKIP() << test.needs << " is not here";
    QString why;
    const passwd* user = test.asOrdinaryUser ? OrdinaryUser(why) : nullptr;
    if (test.asOrdinaryUser && !user)
        GTEST_SKIP() << why.toStdString();
    const QByteArray argument = test.setUp(*this);
    const BatchResult run = RunBatch(Folder(), {"load", argument}, user);
    const QString message = QString::fromUtf8(run.err);
    if (test.says.isEmpty()) {
        EXPECT_EQ(run.exitCode, 0) << message.toStdString();
        return;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(message.contains(test.says)) << message.toStdString();
    EXPECT_FALSE(message.contains("does not exist")) << message.toStdString();
    EXPECT_FALSE(message.contains("Unable to read image data")) << message.toStdString();
    EXPECT_FALSE(message.contains("Unknown error")) << message.toStdString();
}

const QString kTooLarge = "the picture is 100,000 x 100,000 pixels, larger than the 268,435,456 pixels Prism opens";

INSTANTIATE_TEST_SUITE_P(
    Messages, RefusedFiles,
    ::testing::Values(
        MessageCase{"InAFolderTheUserCannotSearch",
                    [](FileFolder& f) {
                        QDir(f.dir.path()).mkdir("closed");
                        QFile::copy(f.Path("photo.png"), f.Path("closed/photo.png"));
                        chmod(QFile::encodeName(f.Path("closed")).constData(), 0700);
                        return QByteArray("closed/photo.png");
                    },
                    "prism-batch: closed/photo.png: Cannot open: " + SystemReason(EACCES), true},
        MessageCase{"ASymbolicLinkLoop",
                    [](FileFolder& f) {
                        QFile::link("loop-b.png", f.Path("loop-a.png"));
                        QFile::link("loop-a.png", f.Path("loop-b.png"));
                        return QByteArray("loop-a.png");
                    },
                    "prism-batch: loop-a.png: Cannot open: " + SystemReason(ELOOP)},
        MessageCase{"ANameThatIsNotUtf8Loads",
                    [](FileFolder& f) {
                        const QByteArray name = f.Folder() + "/caf\xe9.png";
                        rename(QFile::encodeName(f.Path("photo.png")).constData(), name.constData());
                        return QByteArray("caf\xe9.png");
                    },
                    {}},
        MessageCase{"ASystemFileThatReportsAnotherSizeThanItHolds",
                    [](FileFolder& f) {
                        QFile::link("/sys/kernel/mm/transparent_hugepage/enabled", f.Path("setting.jpg"));
                        return QByteArray("setting.jpg");
                    },
                    QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI), false,
                    "/sys/kernel/mm/transparent_hugepage/enabled"},
        MessageCase{"AJpegNamedBmp",
                    [](FileFolder& f) {
                        QFile::copy(f.jpeg, f.Path("photo.bmp"));
                        return QByteArray("photo.bmp");
                    },
                    "the file does not hold a BMP picture (it looks like a JPEG file)"},
        MessageCase{"TextNamedPng",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "notes.png", "these are notes, not a picture");
                        return QByteArray("notes.png");
                    },
                    "the file does not hold a PNG picture"},
        MessageCase{"AnEmptyFile",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "empty.gif", {});
                        return QByteArray("empty.gif");
                    },
                    "the file is empty"},
        MessageCase{"ABmpHeaderOf100000Squared",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "huge.bmp", Bmp(100000, 100000));
                        return QByteArray("huge.bmp");
                    },
                    kTooLarge},
        MessageCase{"ATopDownBmpHeaderOf100000Squared",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "huge.bmp", Bmp(100000, -100000));
                        return QByteArray("huge.bmp");
                    },
                    kTooLarge},
        MessageCase{"APpmHeaderOf100000Squared",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "huge.ppm", "P6\n# made by hand\n100000 100000\n255\n" + QByteArray(64, '\0'));
                        return QByteArray("huge.ppm");
                    },
                    kTooLarge},
        MessageCase{"AnXbmHeaderOf100000Squared",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "huge.xbm",
                                  "#define huge_width 100000\n#define huge_height 100000\n"
                                  "static char huge_bits[] = {\n0x00, 0x00 };\n");
                        return QByteArray("huge.xbm");
                    },
                    kTooLarge},
        MessageCase{"APpmCutShort",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "cut.ppm", "P6\n10 10\n255\n" + QByteArray(50, '\x40'));
                        return QByteArray("cut.ppm");
                    },
                    "its PPM picture data is damaged or cut short"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(FileFolder, ExportSaysWhyItsFolderCannotBeMade)
{
    WriteFile(dir, "afile", "");
    const BatchResult run = RunBatch(Folder(), {"load", "photo.png", "export", "afile/panes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err)
                    .contains("prism-batch: afile/panes: Cannot export into: the folder cannot be made: " +
                              SystemReason(ENOTDIR)))
        << run.err.toStdString();
}

// A file of zeros named .jpg is refused from its first two bytes, which libjpeg
// finds are no start-of-image marker, with the message the whole would give.
TEST_F(FileFolder, AJpegReaderReadsOnlyTheStartOfAFileThatIsNoJpeg)
{
    const QString zeros = WriteFile(dir, "zeros.jpg", QByteArray(1 << 20, '\0'));
    EXPECT_EQ(ReadPictureFile(zeros, QByteArrayLiteral("\xFF\xD8")), QByteArray(2, '\0'));
    EXPECT_EQ(ReadPictureFile(jpeg, QByteArrayLiteral("\xFF\xD8")), ReadAll(jpeg));
    const BatchResult run = RunBatch(Folder(), {"load", "zeros.jpg"});
    EXPECT_EQ(run.err.trimmed(), QStringLiteral("prism-batch: zeros.jpg: JPEG error #%1").arg(JERR_NO_SOI).toUtf8());
}

TEST(FileNames, BytesThatAreNotUtf8SurviveTheRoundTrip)
{
    const QByteArray names[] = {
        "plain.jpg", "caf\xc3\xa9.jpg", "caf\xe9.jpg", "\xff\xfe", "\xc3", "\xed\xa0\x80 (a surrogate in UTF-8)",
        "\xc0\xaf (overlong)", "\xf0\x9f\x8e\xa8 (outside the first plane)", "\xf4\x90\x80\x80 (over U+10FFFF)",
    };
    for (const QByteArray& bytes : names) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(FileNameBytes(FileNameFromBytes(bytes)), bytes);
    }
    EXPECT_EQ(FileNameFromBytes("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(FileNameFromBytes("\xf0\x9f\x8e\xa8"), QString::fromUtf8("\xf0\x9f\x8e\xa8"));
}

// ---- Saves ----

// prism-batch saving over out.jpg as the ordinary user; what each case sets up,
// then whether the save succeeds and what the file and its names hold after.
struct SaveCase {
    const char* name;
    bool folderWritable; // the folder belongs to the user
    bool fileOwned;      // out.jpg belongs to the user (else to root)
    mode_t fileMode;
    bool secondName; // out.jpg has a hard link, other.jpg
    QString says;    // a fragment of the message; empty when the save succeeds
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SavesAsAnOrdinaryUser : public FileFolder, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavesAsAnOrdinaryUser, KeepTheFilesNamesOwnerAndPermissions)
{
    const SaveCase& test = GetParam();
    QString why;
    const passwd* user = OrdinaryUser(why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("sv"));
    const QString target = Path("sv/out.jpg");
    WriteFile(dir, "sv/out.jpg", "the earlier file");
    Own(target, test.fileOwned ? user : nullptr, test.fileMode);
    if (test.secondName) {
        ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(Path("sv/other.jpg")).constData()), 0);
    }
    Own(Path("sv"), test.folderWritable ? user : nullptr, 0755);
    const struct stat before = Status(target);

    const BatchResult run = RunBatch(Folder(), {"--force", "load", "photo.png", "save", "sv/out"}, user);
    const QString message = QString::fromUtf8(run.err);
    const struct stat after = Status(target);
    QStringList expectedNames = {"out.jpg"};
    if (test.secondName)
        expectedNames << "other.jpg";
    expectedNames.sort();
    EXPECT_EQ(QDir(Path("sv")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              expectedNames)
        << "no temporary file is left";
    EXPECT_EQ(after.st_uid, before.st_uid) << "the owner stays";
    EXPECT_EQ(after.st_mode, before.st_mode) << "the permissions stay";
    if (!test.says.isEmpty()) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(message.contains("prism-batch: sv/out.jpg: Cannot save: " + test.says)) << message.toStdString();
        EXPECT_EQ(ReadAll(target), "the earlier file");
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << message.toStdString();
    EXPECT_EQ(ReadAll(target).left(2), "BM");
    if (test.secondName) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(ReadAll(Path("sv/other.jpg")), ReadAll(target)) << "both names hold the new file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SavesAsAnOrdinaryUser,
    ::testing::Values(
        SaveCase{"OwnFileInOwnFolderIsReplaced", true, true, 0640, false, {}},
        SaveCase{"WritableFileInAFolderTheUserCannotWrite", false, true, 0644, false, {}},
        SaveCase{"FileWithASecondName", true, true, 0644, true, {}},
        SaveCase{"FileOfAnotherUserThatTheUserMayWrite", true, false, 0666, false, {}},
        SaveCase{"ReadOnlyFileInOwnFolder", true, true, 0444, false,
                 "the file is not writable (" + SystemReason(EACCES) + ")"},
        SaveCase{"NeitherFileNorFolderWritable", false, false, 0644, false,
                 "the file is not writable (" + SystemReason(EACCES) + ")"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(FileFolder, ANewFileInAFolderTheUserCannotWriteNamesTheFolder)
{
    QString why;
    const passwd* user = OrdinaryUser(why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("closed"));
    const BatchResult run = RunBatch(Folder(), {"load", "photo.png", "save", "closed/new"}, user);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err)
                    .contains("prism-batch: closed/new.jpg: Cannot save: the folder \"closed\" cannot be written (" +
                              SystemReason(EACCES) + ")"))
        << run.err.toStdString();
    EXPECT_TRUE(QDir(Path("closed")).isEmpty());
}

// A symbolic link is an existing name, even when the file it names is missing:
// save asks, and only --force writes through it. The link stays a link.
TEST_F(FileFolder, ADanglingLinkIsReplacedOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("sv/elsewhere"));
    ASSERT_TRUE(QFile::link("elsewhere/created.bmp", Path("sv/out.jpg")));
    const BatchResult asked = RunBatch(Folder(), {"load", "photo.png", "save", "sv/out"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_TRUE(asked.err.contains("prism-batch: sv/out.jpg: Already exists.\n")) << asked.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("sv/elsewhere/created.bmp")));

    const BatchResult forced = RunBatch(Folder(), {"--force", "load", "photo.png", "save", "sv/out"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_TRUE(S_ISLNK(Status(Path("sv/out.jpg")).st_mode));
    EXPECT_EQ(ReadAll(Path("sv/elsewhere/created.bmp")).left(2), "BM");
}

TEST_F(FileFolder, ANameThatIsNotUtf8IsSavedAndExportedUnderItsOwnBytes)
{
    const BatchResult run =
        RunBatch(Folder(), {"load", "photo.png", "save", "caf\xe9", "export", "d\xe9j\xe0", "screenshot", "\xff.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QByteArray& name : {QByteArray("caf\xe9.jpg"), QByteArray("d\xe9j\xe0/output.png"), QByteArray("\xff.png")}) {
        struct stat written {};
        EXPECT_EQ(stat((Folder() + '/' + name).constData(), &written), 0) << name.toHex().toStdString();
        EXPECT_TRUE(S_ISREG(written.st_mode));
    }
}

TEST_F(FileFolder, ASetOfFilesIsWrittenWholeOrNotAtAll)
{
    const QString first = WriteFile(dir, "first.txt", "the earlier first");
    ASSERT_TRUE(QDir(dir.path()).mkdir("second.txt"));
    {
        FileWriteSet files;
        files.Add(first, "the new first");
        EXPECT_THROW(files.Add(Path("second.txt"), "the new second"), EFileWrite);
    }
    EXPECT_EQ(ReadAll(first), "the earlier first");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"first.txt", "photo.jpg", "photo.png", "second.txt"}));

    FileWriteSet files;
    files.Add(first, "the new first");
    files.Add(Path("third.txt"), "the new third");
    EXPECT_EQ(ReadAll(first), "the earlier first") << "nothing is replaced before the commit";
    files.Commit();
    EXPECT_EQ(ReadAll(first), "the new first");
    EXPECT_EQ(ReadAll(Path("third.txt")), "the new third");
}

// ---- The system calls of a write ----

// The system's calls, each noted as "<call> <what it acts on>" (the temporary
// file, the target, the folder); the call named `failing` fails with `error`
// instead, once its `skip` earlier calls of that name have passed.
struct NotedCalls {
    std::vector<std::string> noted;
    std::string failing;
    int error = 0;
    int skip = 0;
    std::map<int, std::string> opened; // descriptor -> what it is

    bool Fails(const std::string& call)
    {
        if (call != failing || skip-- > 0)
            return false;
        noted.push_back(call + " failed");
        errno = error;
        return true;
    }
    std::string Of(int descriptor) const
    {
        const auto found = opened.find(descriptor);
        return found == opened.end() ? "?" : found->second;
    }

    FileSystemCalls Calls()
    {
        const FileSystemCalls& system = SystemFileCalls();
        FileSystemCalls calls;
        calls.open = [this, &system](const char* path, int flags, mode_t mode) {
            const std::string what = (flags & O_DIRECTORY)                    ? "folder"
                                     : QByteArray(path).endsWith(".part") ? "temporary"
                                                                            : "target";
            if (Fails("open " + what))
                return -1;
            const int descriptor = system.open(path, flags, mode);
            opened[descriptor] = what;
            noted.push_back("open " + what);
            return descriptor;
        };
        calls.pwrite = [this, &system](int descriptor, const void* bytes, size_t count, off_t at) -> ssize_t {
            if (Fails("pwrite " + Of(descriptor)))
                return -1;
            // A byte at a time, so that the loop must go on after short writes.
            noted.push_back("pwrite " + Of(descriptor));
            return system.pwrite(descriptor, bytes, std::min<size_t>(count, 1), at);
        };
        calls.ftruncate = [this, &system](int descriptor, off_t length) {
            if (Fails("ftruncate " + Of(descriptor)))
                return -1;
            noted.push_back("ftruncate " + Of(descriptor));
            return system.ftruncate(descriptor, length);
        };
        calls.fsync = [this, &system](int descriptor) {
            if (Fails("fsync " + Of(descriptor)))
                return -1;
            noted.push_back("fsync " + Of(descriptor));
            return system.fsync(descriptor);
        };
        calls.close = [this, &system](int descriptor) {
            const std::string what = Of(descriptor);
            opened.erase(descriptor);
            const int closed = system.close(descriptor);
            if (Fails("close " + what))
                return -1;
            noted.push_back("close " + what);
            return closed;
        };
        calls.rename = [this, &system](const char* from, const char* to) {
            if (Fails("rename"))
                return -1;
            noted.push_back("rename");
            return system.rename(from, to);
        };
        calls.unlink = [this, &system](const char* path) {
            noted.push_back("unlink");
            return system.unlink(path);
        };
        return calls;
    }

    // The noted calls with each run of writes as one.
    std::vector<std::string> Steps() const
    {
        std::vector<std::string> steps;
        for (const std::string& call : noted)
            if (steps.empty() || steps.back() != call || call.rfind("pwrite", 0) != 0)
                steps.push_back(call);
        return steps;
    }
};

std::string Joined(const std::vector<std::string>& steps)
{
    std::string joined;
    for (const std::string& step : steps)
        joined += (joined.empty() ? "" : ", ") + step;
    return joined;
}

// A replacement is whole on the disk before it takes the name, and the name
// is on the disk once it has: synchronised, closed, renamed, folder synchronised.
TEST_F(FileFolder, AReplacementIsSynchronisedBeforeItsRenameAndItsFolderAfter)
{
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an earlier file" : "a new file");
        const QString target = Path(exists ? "earlier.txt" : "new.txt");
        if (exists)
            WriteFile(dir, "earlier.txt", "the earlier content, longer than the new");
        NotedCalls noted;
        WriteFileSafely(target, "the new content", noted.Calls());
        EXPECT_EQ(ReadAll(target), "the new content");
        EXPECT_EQ(Joined(noted.Steps()), "open temporary, pwrite temporary, ftruncate temporary, fsync temporary, "
                                         "close temporary, rename, open folder, fsync folder, close folder");
        EXPECT_GE(std::count(noted.noted.begin(), noted.noted.end(), "pwrite temporary"), 15);
    }
}

// A file with two names is written in place: synchronised, and no rename.
TEST_F(FileFolder, AFileWrittenInPlaceIsSynchronisedBeforeItIsTakenForWritten)
{
    const QString target = WriteFile(dir, "linked.txt", "the earlier content, longer than the new");
    ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(Path("other-name.txt")).constData()), 0);
    NotedCalls noted;
    WriteFileSafely(target, "the new content", noted.Calls());
    EXPECT_EQ(ReadAll(Path("other-name.txt")), "the new content");
    EXPECT_EQ(Joined(noted.Steps()), "open target, pwrite target, ftruncate target, fsync target, close target");
}

struct FailedCall {
    const char* call;
    int error;
    bool inPlace = false; // the target has a second name
    int skip = 0;         // earlier calls of that name that pass
};

void PrintTo(const FailedCall& c, std::ostream* os) { *os << c.call << (c.inPlace ? " in place" : ""); }

class FailingCalls : public FileFolder, public ::testing::WithParamInterface<FailedCall> {};

// Whichever call fails, the write says the system's reason; a replacement
// leaves the earlier file as it was and no temporary file behind.
TEST_P(FailingCalls, LeaveTheEarlierFileAndSayWhy)
{
    const FailedCall& test = GetParam();
    const QString target = WriteFile(dir, "earlier.txt", "the earlier content");
    if (test.inPlace) {
        ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(Path("other-name.txt")).constData()), 0);
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    NotedCalls noted;
    noted.failing = test.call;
    noted.error = test.error;
    noted.skip = test.skip;
    try {
        WriteFileSafely(target, "the new content", noted.Calls());
        ADD_FAILURE() << "no failure reported; calls: " << Joined(noted.Steps());
    } catch (const EFileWrite& E) {
        EXPECT_TRUE(E.Reason.contains(SystemReason(test.error))) << E.Message.toStdString();
    }
    EXPECT_NE(std::find(noted.noted.begin(), noted.noted.end(), std::string(test.call) + " failed"), noted.noted.end())
        << Joined(noted.Steps());
    if (!test.inPlace) {
        EXPECT_EQ(ReadAll(target), "the earlier content");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "no temporary file is left";
    EXPECT_TRUE(noted.opened.empty()) << "every descriptor opened is closed";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingCalls,
    ::testing::Values(FailedCall{"open temporary", EMFILE}, FailedCall{"pwrite temporary", ENOSPC},
                      FailedCall{"pwrite temporary", EDQUOT, false, 5}, FailedCall{"ftruncate temporary", EFBIG},
                      FailedCall{"fsync temporary", EIO}, FailedCall{"close temporary", EIO},
                      FailedCall{"rename", EXDEV}, FailedCall{"open target", EMFILE, true},
                      FailedCall{"pwrite target", ENOSPC, true}, FailedCall{"fsync target", EIO, true}),
    [](const ::testing::TestParamInfo<FailedCall>& info) {
        std::string name = std::string(info.param.call) + (info.param.skip ? "Later" : "");
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The file is whole under its name before the folder is synchronised: a folder
// that cannot be leaves the write done.
TEST_F(FileFolder, AFolderThatCannotBeSynchronisedTakesNothingBack)
{
    const QString target = Path("new.txt");
    NotedCalls noted;
    noted.failing = "fsync folder";
    noted.error = EINVAL;
    EXPECT_NO_THROW(WriteFileSafely(target, "the new content", noted.Calls()));
    EXPECT_EQ(ReadAll(target), "the new content");
    EXPECT_TRUE(noted.opened.empty());
}

// Sets commit their renames, then synchronise each folder once.
TEST_F(FileFolder, ASetSynchronisesEachFolderOfItsRenamesOnce)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    NotedCalls noted;
    FileWriteSet files(noted.Calls());
    files.Add(Path("a.txt"), "a");
    files.Add(Path("b.txt"), "b");
    files.Add(Path("sub/c.txt"), "c");
    files.Commit();
    const auto& calls = noted.noted;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rename"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync folder"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync temporary"), 3);
    EXPECT_EQ(ReadAll(Path("sub/c.txt")), "c");
}

// The one write-all loop: an interrupted call is made again, short writes go
// on where they stopped, and a call that writes nothing or fails ends it.
TEST(WriteAll, GoesOnAfterInterruptionsAndShortWritesAndStopsAtAFailure)
{
    const QByteArray bytes = "0123456789";
    const struct {
        const char* name;
        std::vector<int> answers; // bytes written by each call in turn; -1 for EINTR, -2 for ENOSPC
        int error;                // what WriteAll gives
        qsizetype written;        // of the bytes
    } cases[] = {
        {"all at once", {10}, 0, 10},
        {"short writes", {3, 1, 6}, 0, 10},
        {"interrupted, then the rest", {-1, 4, -1, -1, 6}, 0, 10},
        {"a call that writes nothing", {4, 0}, EIO, 4},
        {"a failure", {7, -2}, ENOSPC, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out;
        std::size_t call = 0;
        const int error = WriteAll(bytes.constData(), bytes.size(), [&](const char* from, size_t count, qsizetype at) -> ssize_t {
            EXPECT_EQ(at, out.size()) << "each call starts where the last stopped";
            EXPECT_EQ(from, bytes.constData() + at);
            EXPECT_EQ(count, size_t(bytes.size() - at));
            const int answer = call < c.answers.size() ? c.answers[call++] : 0;
            if (answer < 0) {
                errno = answer == -1 ? EINTR : ENOSPC;
                return -1;
            }
            out.append(from, answer);
            return answer;
        });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out, bytes.left(c.written));
        EXPECT_EQ(call, c.answers.size()) << "no call after the end";
    }
}

} // namespace
