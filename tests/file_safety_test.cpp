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
#include <QFileInfo>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <climits>
#include <csignal>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <jerror.h>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

using BatchResult = ProgramResult;

// Runs prism-batch in `folder` with its arguments as bytes, as `user` when given.
BatchResult RunBatch(const QByteArray& folder, const std::vector<QByteArray>& arguments, const passwd* user = nullptr)
{
    std::vector<QByteArray> words{PRISM_BATCH_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunAs(user, folder, std::move(words));
}

void Own(const QString& path, const passwd* user, mode_t mode)
{
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_EQ(chown(bytes.constData(), user ? user->pw_uid : 0, user ? user->pw_gid : 0), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(bytes.constData(), mode), 0) << std::strerror(errno);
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

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedFiles : public FileFolder, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(RefusedFiles, SayWhatIsTrue)
{
    const MessageCase& test = GetParam();
    if (test.needs && access(test.needs, R_OK) != 0)
        GTEST_SKIP() << test.needs << " is not here";
    QString why;
    const passwd* user = test.asOrdinaryUser ? Nobody(why) : nullptr;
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
        // The article goes by how the format's name is said.
        MessageCase{"AnIconNamedPng",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "icon.png", Encoded(SyntheticPhoto(16, 16), "ICO"));
                        return QByteArray("icon.png");
                    },
                    "the file does not hold a PNG picture (it looks like an ICO file)"},
        MessageCase{"TextNamedIco",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "notes.ico", "these are notes, not a picture");
                        return QByteArray("notes.ico");
                    },
                    "the file does not hold an ICO picture"},
        MessageCase{"TextNamedXpm",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "notes.xpm", "these are notes, not a picture");
                        return QByteArray("notes.xpm");
                    },
                    "the file does not hold an XPM picture"},
        // A carriage return left on the name by a list with CRLF line ends.
        MessageCase{"ANameEndingInACarriageReturn",
                    [](FileFolder& f) {
                        WriteFile(f.dir, "photo.jpg\r", "x");
                        return QByteArray("photo.jpg\r");
                    },
                    "Cannot load \"photo.jpg\\r\": Prism reads no picture format with the extension \".jpg\\r\"."},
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
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(
        "prism-batch: afile/panes: Cannot export into it: the folder cannot be made: " + SystemReason(ENOTDIR)))
        << run.err.toStdString();
}

// A file of zeros named .jpg is refused from its first two bytes, which libjpeg
// finds are no start-of-image marker, with the message the whole would give.
TEST_F(FileFolder, AJpegReaderReadsOnlyTheStartOfAFileThatIsNoJpeg)
{
    const QString zeros = WriteFile(dir, "zeros.jpg", QByteArray(1 << 20, '\0'));
    EXPECT_EQ(ReadPictureFile(zeros, QByteArrayLiteral("\xFF\xD8")), QByteArray(2, '\0'));
    EXPECT_EQ(ReadPictureFile(jpeg, QByteArrayLiteral("\xFF\xD8")), ReadAllOf(jpeg));
    const BatchResult run = RunBatch(Folder(), {"load", "zeros.jpg"});
    EXPECT_EQ(run.err.trimmed(), QStringLiteral("prism-batch: zeros.jpg: JPEG error #%1").arg(JERR_NO_SOI).toUtf8());
}

TEST(FileNames, BytesThatAreNotUtf8SurviveTheRoundTrip)
{
    const QByteArray names[] = {
        "plain.jpg",
        "caf\xc3\xa9.jpg",
        "caf\xe9.jpg",
        "\xff\xfe",
        "\xc3",
        "\xed\xa0\x80 (a surrogate in UTF-8)",
        "\xc0\xaf (overlong)",
        "\xf0\x9f\x8e\xa8 (outside the first plane)",
        "\xf4\x90\x80\x80 (over U+10FFFF)",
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

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavesAsAnOrdinaryUser : public FileFolder, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavesAsAnOrdinaryUser, KeepTheFilesNamesOwnerAndPermissions)
{
    const SaveCase& test = GetParam();
    QString why;
    const passwd* user = Nobody(why);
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
        EXPECT_EQ(ReadAllOf(target), "the earlier file");
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << message.toStdString();
    EXPECT_EQ(ReadAllOf(target).left(2), "BM");
    if (test.secondName) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(ReadAllOf(Path("sv/other.jpg")), ReadAllOf(target)) << "both names hold the new file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SavesAsAnOrdinaryUser,
    ::testing::Values(SaveCase{"OwnFileInOwnFolderIsReplaced", true, true, 0640, false, {}},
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
    const passwd* user = Nobody(why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("closed"));
    const BatchResult run = RunBatch(Folder(), {"load", "photo.png", "save", "closed/new"}, user);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(
        "prism-batch: closed/new.jpg: Cannot save: the folder \"closed\" cannot be written (" + SystemReason(EACCES) +
        ")"))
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
    EXPECT_EQ(ReadAllOf(Path("sv/elsewhere/created.bmp")).left(2), "BM");
}

TEST_F(FileFolder, ANameThatIsNotUtf8IsSavedAndExportedUnderItsOwnBytes)
{
    const BatchResult run =
        RunBatch(Folder(), {"load", "photo.png", "save", "caf\xe9", "export", "d\xe9j\xe0", "screenshot", "\xff.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QByteArray& name :
         {QByteArray("caf\xe9.jpg"), QByteArray("d\xe9j\xe0/output.png"), QByteArray("\xff.png")}) {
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
    EXPECT_EQ(ReadAllOf(first), "the earlier first");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"first.txt", "photo.jpg", "photo.png", "second.txt"}));

    FileWriteSet files;
    files.Add(first, "the new first");
    files.Add(Path("third.txt"), "the new third");
    EXPECT_EQ(ReadAllOf(first), "the earlier first") << "nothing is replaced before the commit";
    files.Commit();
    EXPECT_EQ(ReadAllOf(first), "the new first");
    EXPECT_EQ(ReadAllOf(Path("third.txt")), "the new third");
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
        if (found != opened.end())
            return found->second;
        struct stat status {};
        return fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) ? "folder" : "?";
    }

    FileSystemCalls Calls()
    {
        const FileSystemCalls& system = SystemFileCalls();
        FileSystemCalls calls;
        calls.openat = [this, &system](int folder, const char* name, int flags, mode_t mode) {
            const std::string what =
                (flags & O_TMPFILE) == O_TMPFILE || QByteArray(name).endsWith(".part") ? "temporary" : "target";
            if (Fails("open " + what))
                return -1;
            const int descriptor = system.openat(folder, name, flags, mode);
            opened[descriptor] = what;
            noted.push_back("open " + what);
            return descriptor;
        };
        calls.fallocate = [this, &system](int descriptor, int mode, off_t at, off_t length) {
            if (Fails("fallocate " + Of(descriptor)))
                return -1;
            noted.push_back("fallocate " + Of(descriptor));
            return system.fallocate(descriptor, mode, at, length);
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
        calls.linkat = [this, &system](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
            const std::string what = QByteArray(to).endsWith(".part") ? "temporary" : "target";
            if (Fails("link " + what))
                return -1;
            noted.push_back("link " + what);
            return system.linkat(fromFolder, from, toFolder, to, flags);
        };
        calls.renameat = [this, &system](int fromFolder, const char* from, int toFolder, const char* to) {
            if (Fails("rename"))
                return -1;
            noted.push_back("rename");
            return system.renameat(fromFolder, from, toFolder, to);
        };
        calls.unlinkat = [this, &system](int folder, const char* name, int flags) {
            noted.push_back("unlink");
            return system.unlinkat(folder, name, flags);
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
// is on the disk once it has: reserved, written, synchronised, then linked in
// (a new file) or linked under a temporary name and renamed over the earlier
// one, and its folder synchronised.
TEST_F(FileFolder, AReplacementIsSynchronisedBeforeItsRenameAndItsFolderAfter)
{
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an earlier file" : "a new file");
        const QString target = Path(exists ? "earlier.txt" : "new.txt");
        if (exists)
            WriteFile(dir, "earlier.txt", "the earlier content, longer than the new");
        NotedCalls noted;
        WriteFileSafely(target, "the new content", noted.Calls());
        EXPECT_EQ(ReadAllOf(target), "the new content");
        EXPECT_EQ(Joined(noted.Steps()),
                  std::string("open temporary, fallocate temporary, pwrite temporary, ftruncate temporary, "
                              "fsync temporary, ") +
                      (exists ? "link temporary, close temporary, rename, " : "link target, close temporary, ") +
                      "fsync folder");
        EXPECT_GE(std::count(noted.noted.begin(), noted.noted.end(), "pwrite temporary"), 15);
    }
}

// A file with two names is written in place: its space reserved first,
// synchronised, and no rename.
TEST_F(FileFolder, AFileWrittenInPlaceIsSynchronisedBeforeItIsTakenForWritten)
{
    const QString target = WriteFile(dir, "linked.txt", "the earlier content, longer than the new");
    ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(Path("other-name.txt")).constData()), 0);
    NotedCalls noted;
    WriteFileSafely(target, "the new content", noted.Calls());
    EXPECT_EQ(ReadAllOf(Path("other-name.txt")), "the new content");
    EXPECT_EQ(Joined(noted.Steps()),
              "open target, fallocate target, pwrite target, ftruncate target, fsync target, close target");
}

struct FailedCall {
    const char* call;
    int error;
    bool inPlace = false; // the target has a second name
    int skip = 0;         // earlier calls of that name that pass
};

void PrintTo(const FailedCall& c, std::ostream* os)
{
    *os << c.call << (c.inPlace ? " in place" : "");
}

class FailingCalls : public FileFolder, public ::testing::WithParamInterface<FailedCall> {};

// Whichever call fails, the write says the system's reason; a replacement
// leaves the earlier file as it was and no temporary file behind.
TEST_P(FailingCalls, LeaveTheEarlierFileAndSayWhy)
{
    const FailedCall& test = GetParam();
    const QString target = WriteFile(dir, "earlier.txt", "the earlier content");
    if (test.inPlace) {
        ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(Path("other-name.txt")).constData()),
                  0);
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
    // In place, a failure before the first write leaves the file as it was.
    if (!test.inPlace || std::string(test.call) == "open target" || std::string(test.call) == "fallocate target") {
        EXPECT_EQ(ReadAllOf(target), "the earlier content");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "no temporary file is left";
    EXPECT_TRUE(noted.opened.empty()) << "every descriptor opened is closed";
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingCalls,
                         ::testing::Values(FailedCall{"open temporary", EMFILE}, FailedCall{"pwrite temporary", ENOSPC},
                                           FailedCall{"pwrite temporary", EDQUOT, false, 5},
                                           FailedCall{"ftruncate temporary", EFBIG}, FailedCall{"fsync temporary", EIO},
                                           FailedCall{"close temporary", EIO}, FailedCall{"link temporary", EMLINK},
                                           FailedCall{"rename", EXDEV}, FailedCall{"fallocate temporary", ENOSPC},
                                           FailedCall{"fallocate target", ENOSPC, true},
                                           FailedCall{"open target", EMFILE, true},
                                           FailedCall{"pwrite target", ENOSPC, true},
                                           FailedCall{"fsync target", EIO, true}),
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
    EXPECT_EQ(ReadAllOf(target), "the new content");
    EXPECT_TRUE(noted.opened.empty());
}

// Sets put their files in place, then synchronise each folder once.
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
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "link target"), 3) << "new files take their names at once";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync folder"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync temporary"), 3);
    EXPECT_EQ(ReadAllOf(Path("sub/c.txt")), "c");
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
        const int error =
            WriteAll(bytes.constData(), bytes.size(), [&](const char* from, size_t count, qsizetype at) -> ssize_t {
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

// ---- Writes that cannot be turned ----

// What is done to the target between its check and its write.
enum class Swap {
    FileForLink,      // the name is made a symbolic link to the victim
    FileForOtherFile, // another file is renamed over the name
    FolderForLink,    // the folder is made a symbolic link to the victim's folder
};

struct SwapCase {
    const char* name;
    Swap swap;
    bool inPlace; // the target has a second name, so it is written in place
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

// Makes the swap by names alone, as another user who owns the folders could.
// 0, or the errno of the call that failed.
int MakeSwap(Swap swap, const QByteArray& root)
{
    const QByteArray folder = root + "/race/panes";
    switch (swap) {
    case Swap::FileForLink:
        if (symlink((root + "/victims/source.png").constData(), (folder + "/.swap").constData()) != 0)
            return errno;
        return rename((folder + "/.swap").constData(), (folder + "/source.png").constData()) == 0 ? 0 : errno;
    case Swap::FileForOtherFile: {
        const int made = open((folder + "/.swap").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (made < 0)
            return errno;
        close(made);
        return rename((folder + "/.swap").constData(), (folder + "/source.png").constData()) == 0 ? 0 : errno;
    }
    case Swap::FolderForLink:
        if (rename(folder.constData(), (root + "/race/moved").constData()) != 0)
            return errno;
        return symlink((root + "/victims").constData(), folder.constData()) == 0 ? 0 : errno;
    }
    return EINVAL;
}

// A folder race/panes that another user may own, holding source.png (with a
// second name when it is to be written in place), and a victim of the same
// name elsewhere that no write of race/panes/source.png may reach.
class SwappedTargets : public FileFolder, public ::testing::WithParamInterface<SwapCase> {
protected:
    void SetUp() override
    {
        FileFolder::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath("race/panes"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("victims"));
        WriteFile(dir, "victims/source.png", "the victim");
        WriteFile(dir, "race/panes/source.png", "the earlier pane");
        if (GetParam().inPlace) {
            ASSERT_EQ(link(QFile::encodeName(Path("race/panes/source.png")).constData(),
                           QFile::encodeName(Path("race/second-name.png")).constData()),
                      0);
        }
    }

    // Writes the pane files as export does; `swap` runs just before the first
    // call that acts on source.png after its check: its open when it is written
    // in place, its link or rename into the folder otherwise.
    String WriteWithSwapBefore(const std::function<void()>& swap)
    {
        NotedCalls noted;
        FileSystemCalls calls = noted.Calls();
        bool swapped = false;
        const auto once = [&] {
            if (!swapped) {
                swapped = true;
                swap();
            }
        };
        const FileSystemCalls plain = calls;
        calls.openat = [&, plain](int folder, const char* name, int flags, mode_t mode) {
            if (QByteArray(name) == "source.png")
                once();
            return plain.openat(folder, name, flags, mode);
        };
        calls.linkat = [&, plain](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
            once();
            return plain.linkat(fromFolder, from, toFolder, to, flags);
        };
        try {
            FileWriteSet files(calls);
            files.Add(Path("race/panes/output.png"), "the new output");
            files.Add(Path("race/panes/source.png"), "the new source");
            files.Commit();
        } catch (const EFileWrite& error) {
            EXPECT_TRUE(swapped);
            return error.Reason;
        }
        EXPECT_TRUE(swapped);
        return {};
    }

    // `inPlace`: the write was in place, for a second name or another owner.
    void ExpectTheVictimUnchanged(const String& reason, bool inPlace)
    {
        const SwapCase& test = GetParam();
        EXPECT_EQ(ReadAllOf(Path("victims/source.png")), "the victim") << reason.toStdString();
        EXPECT_EQ(QDir(Path("victims")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"source.png"}))
            << "nothing is written into the victim's folder";
        if (inPlace && test.swap != Swap::FolderForLink) {
            EXPECT_TRUE(reason.contains("after it was checked")) << reason.toStdString();
            if (test.inPlace) {
                EXPECT_EQ(ReadAllOf(Path("race/second-name.png")), "the earlier pane");
            }
        } else if (inPlace) {
            EXPECT_EQ(reason, String()) << "the file checked is written, in the folder it was found in";
            EXPECT_EQ(ReadAllOf(Path("race/moved/source.png")), "the new source");
        } else {
            // A replacement takes the name in the folder that was checked,
            // whatever now has that name there.
            EXPECT_EQ(reason, String());
            const QString folder = Path(test.swap == Swap::FolderForLink ? "race/moved" : "race/panes");
            EXPECT_EQ(ReadAllOf(folder + "/source.png"), "the new source");
            EXPECT_FALSE(QFileInfo(folder + "/source.png").isSymLink());
        }
    }
};

TEST_P(SwappedTargets, AreNotFollowedInTheWrite)
{
    const QByteArray root = Folder();
    const String reason = WriteWithSwapBefore([&] { ASSERT_EQ(MakeSwap(GetParam().swap, root), 0); });
    ExpectTheVictimUnchanged(reason, GetParam().inPlace);
}

// The same swap made by another user, who owns the folders, from its own
// process, while this one (root) waits between the check and the write.
TEST_P(SwappedTargets, AreNotFollowedWhenAnotherUserMakesTheSwap)
{
    QString why;
    const passwd* user = Nobody(why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    for (const char* owned : {"race", "race/panes", "race/panes/source.png"})
        Own(Path(owned), user, 0755);
    int ask[2], told[2];
    ASSERT_EQ(pipe2(ask, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    const QByteArray root = Folder();
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)
            _exit(125);
        char go = 0;
        if (read(ask[0], &go, 1) != 1)
            _exit(124);
        const char result = static_cast<char>(MakeSwap(GetParam().swap, root));
        _exit(write(told[1], &result, 1) == 1 ? 0 : 123);
    }
    close(ask[0]);
    close(told[1]);
    char result = -1;
    const String reason = WriteWithSwapBefore([&] {
        ASSERT_EQ(write(ask[1], "g", 1), 1);
        ASSERT_EQ(read(told[0], &result, 1), 1);
    });
    int status = 0;
    waitpid(child, &status, 0);
    close(ask[1]);
    close(told[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's process failed: " << status;
    ASSERT_EQ(result, 0) << "the other user could not make the swap: " << std::strerror(result);
    // source.png is the other user's, so root writes it in place.
    ExpectTheVictimUnchanged(reason, true);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedTargets,
                         ::testing::Values(SwapCase{"FileForLinkInPlace", Swap::FileForLink, true},
                                           SwapCase{"FileForOtherFileInPlace", Swap::FileForOtherFile, true},
                                           SwapCase{"FolderForLinkInPlace", Swap::FolderForLink, true},
                                           SwapCase{"FileForLinkReplaced", Swap::FileForLink, false},
                                           SwapCase{"FolderForLinkReplaced", Swap::FolderForLink, false}),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// A link is followed once, when the user is asked: the file asked about is
// the one written, even when the link is turned elsewhere before the answer.
TEST_F(FileFolder, ASaveWritesTheFileTheQuestionWasAbout)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("sv"));
    WriteFile(dir, "sv/asked.bmp", "the file asked about");
    WriteFile(dir, "sv/victim.bmp", "the victim");
    ASSERT_TRUE(QFile::link("asked.bmp", Path("sv/out.jpg")));
    const QString link = Path("sv/out.jpg");
    WriteTarget target(link);
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link("victim.bmp", link));
    WriteFileSafely(std::move(target), "the new picture");
    EXPECT_EQ(ReadAllOf(Path("sv/asked.bmp")), "the new picture");
    EXPECT_EQ(ReadAllOf(Path("sv/victim.bmp")), "the victim");
}

// ---- A full disk ----

// A small tmpfs over a folder of the test's own, for the life of the object;
// `reason` says why it could not be mounted (it needs root).
class SmallDisk {
public:
    SmallDisk(const QString& folder, const char* options) : folder_(QFile::encodeName(folder))
    {
        if (mount("prism-test", folder_.constData(), "tmpfs", 0, options) == 0)
            mounted_ = true;
        else
            reason = QStringLiteral("cannot mount a tmpfs (%1); the test needs root").arg(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(folder_.constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Writes a file until the disk refuses more.
    void Fill() const
    {
        const int filler = open((folder_ + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'f');
        while (filler >= 0 && write(filler, block.constData(), block.size()) > 0) {
        }
        close(filler);
    }

    QString reason;

private:
    QByteArray folder_;
    bool mounted_ = false;
};

struct FullDiskCase {
    const char* name;
    std::vector<QByteArray> steps; // after "load photo.png"; the file written is disk/target
    const char* target;
};

void PrintTo(const FullDiskCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullDisks : public FileFolder, public ::testing::WithParamInterface<FullDiskCase> {};

// A file with a second name is written in place: the space for its new length
// is reserved before its old content is touched, so a full disk leaves it
// whole and says so, whichever step writes it.
TEST_P(FullDisks, KeepTheOldContentOfAFileWrittenInPlace)
{
    const FullDiskCase& test = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    SmallDisk disk(Path("disk"), "size=256k,mode=0755");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.reason.toStdString();
    const QByteArray earlier = "the earlier content, shorter than the new";
    if (QByteArray(test.target).contains('/')) {
        ASSERT_TRUE(QDir(Path("disk")).mkpath(QFileInfo(test.target).path()));
    }
    const QString target = WriteFile(dir, QStringLiteral("disk/") + test.target, earlier);
    ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(Path("disk/second-name")).constData()), 0);
    disk.Fill();

    std::vector<QByteArray> arguments{"--force", "load", "photo.png"};
    arguments.insert(arguments.end(), test.steps.begin(), test.steps.end());
    const BatchResult run = RunBatch(Folder(), arguments);
    const QString message = QString::fromUtf8(run.err);
    EXPECT_EQ(run.exitCode, 1) << message.toStdString();
    EXPECT_TRUE(message.contains(SystemReason(ENOSPC))) << message.toStdString();
    EXPECT_TRUE(message.contains("was left as it was")) << message.toStdString();
    EXPECT_EQ(ReadAllOf(target), earlier);
    EXPECT_EQ(ReadAllOf(Path("disk/second-name")), earlier);
    const QStringList hidden =
        QDir(QFileInfo(target).path()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : hidden)
        EXPECT_FALSE(name.startsWith('.')) << "a temporary file is left: " << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Steps, FullDisks,
                         ::testing::Values(FullDiskCase{"Save", {"save", "disk/out"}, "out.jpg"},
                                           FullDiskCase{"Counts", {"counts", "disk/counts.csv"}, "counts.csv"},
                                           FullDiskCase{"Screenshot", {"screenshot", "disk/window.png"}, "window.png"},
                                           FullDiskCase{"Export", {"export", "disk/panes"}, "panes/source.png"}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                             return std::string(info.param.name);
                         });

// Where the file system cannot reserve space, a write in place goes on without
// the reservation, and a failure halfway says that the file may be cut off and
// why it could not be kept whole; one that reserves only by growing the file
// is reserved so.
TEST_F(FileFolder, AFileSystemThatCannotReserveSpaceIsNamedInTheMessage)
{
    for (const bool growsOnly : {false, true}) {
        SCOPED_TRACE(growsOnly ? "reserves only by growing the file" : "cannot reserve");
        const QString target = WriteFile(dir, "linked.txt", "the earlier content");
        const QString second = Path("other-name.txt");
        QFile::remove(second);
        ASSERT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(second).constData()), 0);
        NotedCalls noted;
        FileSystemCalls calls = noted.Calls();
        const FileSystemCalls plain = calls;
        calls.fallocate = [plain, growsOnly](int descriptor, int mode, off_t at, off_t length) {
            if (mode == 0 && growsOnly)
                return plain.fallocate(descriptor, mode, at, length);
            errno = EOPNOTSUPP;
            return -1;
        };
        noted.failing = "pwrite target";
        noted.error = ENOSPC;
        noted.skip = 3;
        try {
            WriteFileSafely(target, "the new content", calls);
            ADD_FAILURE() << "no failure reported";
        } catch (const EFileWrite& error) {
            EXPECT_TRUE(error.Reason.contains("may now be incomplete")) << error.Message.toStdString();
            EXPECT_EQ(error.Reason.contains("its file system cannot reserve the space first"), !growsOnly)
                << error.Message.toStdString();
        }
        QFile::remove(target);
    }
}

// ---- Long names ----

// Every name the system allows, up to 255 bytes, is written, new or over an
// earlier file: the temporary names are cut to fit and leave nothing behind.
TEST_F(FileFolder, EveryLegalNameLengthIsWrittenBySaveCountsAndScreenshot)
{
    for (const int length : {240, 241, 242, 243, 245, 248, 249, 250, 251, 252, 253, 254, 255}) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (earlier ? " bytes, over an earlier file" : " bytes, new"));
            const QString folder = QStringLiteral("long-%1-%2").arg(length).arg(earlier);
            ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
            const QByteArray saved = QByteArray(length - 4, 's');
            const QByteArray counted = QByteArray(length - 4, 'c') + ".csv";
            const QByteArray shot = QByteArray(length - 4, 'w') + ".png";
            if (earlier) {
                for (const QByteArray& name : {saved + ".jpg", counted, shot})
                    WriteFile(dir, folder + '/' + QString::fromLatin1(name), "the earlier file");
            }
            const QByteArray in = QFile::encodeName(folder) + '/';
            const BatchResult run = RunBatch(Folder(), {"--force", "load", "photo.png", "save", in + saved, "counts",
                                                        in + counted, "screenshot", in + shot});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(ReadAllOf(Path(folder + '/' + QString::fromLatin1(saved + ".jpg"))).left(2), "BM");
            EXPECT_TRUE(ReadAllOf(Path(folder + '/' + QString::fromLatin1(counted))).startsWith("level,red"));
            EXPECT_EQ(ReadAllOf(Path(folder + '/' + QString::fromLatin1(shot))).mid(1, 3), "PNG");
            EXPECT_EQ(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
        }
    }
}

// Where the file system makes no unnamed files, the temporary file is named
// from the start: cut to fit, before a whole UTF-8 sequence, and still unique.
TEST_F(FileFolder, TemporaryNamesFitWhereEveryTemporaryFileIsNamed)
{
    const QByteArray accented = "\xc3\xa9"; // é, two bytes
    for (int length = 240; length <= 255; ++length) {
        for (const QByteArray& unit : {QByteArray("x"), accented}) {
            SCOPED_TRACE(std::to_string(length) + " bytes of " + unit.toHex().toStdString());
            QByteArray name = unit.repeated(length / unit.size());
            name.append(QByteArray(length - name.size(), 'y'));
            const QString target = FileNameFromBytes(Folder() + '/' + name);
            WriteFileSafely(target, "the earlier file");
            NotedCalls noted;
            FileSystemCalls calls = noted.Calls();
            std::vector<QByteArray> temporaries;
            const FileSystemCalls plain = calls;
            calls.openat = [&, plain](int folder, const char* opened, int flags, mode_t mode) {
                if ((flags & O_TMPFILE) == O_TMPFILE) {
                    errno = EOPNOTSUPP;
                    return -1;
                }
                if (QByteArray(opened).endsWith(".part"))
                    temporaries.push_back(opened);
                return plain.openat(folder, opened, flags, mode);
            };
            WriteFileSafely(target, "the new file", calls);
            EXPECT_EQ(ReadAllOf(FileNameText(target)), "the new file");
            ASSERT_EQ(temporaries.size(), 1u);
            EXPECT_LE(temporaries[0].size(), NAME_MAX);
            EXPECT_NE(Utf8SequenceLength(temporaries[0].constData() + 1, temporaries[0].size() - 1), 0);
            for (qsizetype at = 0; at < temporaries[0].size();) {
                const int sequence = Utf8SequenceLength(temporaries[0].constData() + at, temporaries[0].size() - at);
                ASSERT_GT(sequence, 0) << "the name is cut inside a UTF-8 sequence at " << at;
                at += sequence;
            }
            ASSERT_EQ(unlink((Folder() + '/' + name).constData()), 0);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
                << "nothing but the test's own files is left";
        }
    }
}

// ---- Writes killed halfway ----

struct KillCase {
    const char* name;
    bool unnamedFiles;  // the file system makes unnamed files (O_TMPFILE)
    const char* killAt; // the noted call before which the writer is killed
    int skip;           // earlier such calls that pass
    bool earlierFiles;  // the pane files exist before
    bool leavesNothing; // nothing of ours is left even before the next write
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class KilledWrites : public FileFolder, public ::testing::WithParamInterface<KillCase> {
protected:
    static std::vector<QString> PaneNames()
    {
        return {"source.png", "working.png",       "output.png",          "red.png",           "green.png",
                "blue.png",   "red-histogram.png", "green-histogram.png", "blue-histogram.png"};
    }
    QStringList Hidden() const
    {
        QStringList hidden = QDir(Path("panes")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        hidden.erase(
            std::remove_if(hidden.begin(), hidden.end(), [](const QString& name) { return !name.startsWith('.'); }),
            hidden.end());
        return hidden;
    }
};

// The nine pane files written as export writes them, by a process killed
// (SIGKILL) at a chosen call: unnamed files vanish with it, and temporary
// files it left are removed by the next write of the same names.
TEST_P(KilledWrites, LeaveNoTemporaryFiles)
{
    const KillCase& test = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkdir("panes"));
    if (test.earlierFiles) {
        for (const QString& name : PaneNames())
            WriteFile(dir, "panes/" + name, "the earlier pane");
    }
    const auto calls = [&](NotedCalls& noted, bool killing) {
        FileSystemCalls calls = noted.Calls();
        const FileSystemCalls plain = calls;
        calls.openat = [&noted, plain, unnamed = test.unnamedFiles](int folder, const char* name, int flags,
                                                                    mode_t mode) {
            if (!unnamed && (flags & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return plain.openat(folder, name, flags, mode);
        };
        if (killing) {
            auto left = std::make_shared<int>(test.skip);
            const std::string killAt = test.killAt;
            const auto killHere = [left, killAt](const std::string& call) {
                if (call == killAt && (*left)-- == 0)
                    raise(SIGKILL);
            };
            calls.fsync = [&noted, plain, killHere](int descriptor) {
                killHere("fsync " + noted.Of(descriptor));
                return plain.fsync(descriptor);
            };
            calls.renameat = [plain, killHere](int fromFolder, const char* from, int toFolder, const char* to) {
                killHere("rename");
                return plain.renameat(fromFolder, from, toFolder, to);
            };
        }
        return calls;
    };
    const auto writePanes = [&](const FileSystemCalls& with) {
        FileWriteSet files(with);
        for (const QString& name : PaneNames())
            files.Add(Path("panes/" + name), "the new " + name.toUtf8());
        files.Commit();
    };

    const pid_t child = fork();
    if (child == 0) {
        try {
            NotedCalls noted;
            writePanes(calls(noted, true));
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed: " << status;
    if (test.leavesNothing) {
        EXPECT_EQ(Hidden(), QStringList()) << "left by the killed writer";
    } else {
        EXPECT_FALSE(Hidden().isEmpty()) << "the case should leave temporary files for the next write to remove";
    }

    NotedCalls noted;
    writePanes(calls(noted, false));
    EXPECT_EQ(Hidden(), QStringList()) << "left after the next write";
    for (const QString& name : PaneNames())
        EXPECT_EQ(ReadAllOf(Path("panes/" + name)), "the new " + name.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledWrites,
                         ::testing::Values(KillCase{"UnnamedWhileWriting", true, "fsync temporary", 4, false, true},
                                           KillCase{"UnnamedOverEarlierFilesWhileWriting", true, "fsync temporary", 4,
                                                    true, true},
                                           KillCase{"UnnamedBetweenLinkAndRename", true, "rename", 3, true, false},
                                           KillCase{"NamedWhileWriting", false, "fsync temporary", 4, false, false},
                                           KillCase{"NamedBeforeTheRenames", false, "rename", 3, true, false}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// A temporary file that a live writer holds is not taken for a stale one.
TEST_F(FileFolder, ATemporaryFileStillBeingWrittenStays)
{
    const QString target = WriteFile(dir, "out.png", "the earlier file");
    const QString stale = WriteFile(dir, ".out.png.0.part", "a killed writer's");
    const QString live = WriteFile(dir, ".out.png.1.part", "a live writer's");
    const QString other = WriteFile(dir, ".other.png.2.part", "another file's");
    const int held = open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    WriteFileSafely(target, "the new file");
    close(held);
    EXPECT_EQ(ReadAllOf(target), "the new file");
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other)) << "only temporary files for the name written are removed";
}

// Temporary names are unique whatever else is being written: with every
// named slot held by a live writer, the next takes a name of its own.
TEST_F(FileFolder, TemporaryNamesStayUniqueWhenEverySlotIsTaken)
{
    const QString target = WriteFile(dir, "out.png", "the earlier file");
    std::vector<int> held;
    for (int slot = 0; slot < 36; ++slot) {
        const QString name = WriteFile(dir, ".out.png." + QString::number(slot, 36) + ".part", "a live writer's");
        held.push_back(open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }
    NotedCalls noted;
    FileSystemCalls calls = noted.Calls();
    const FileSystemCalls plain = calls;
    calls.openat = [plain](int folder, const char* name, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return plain.openat(folder, name, flags, mode);
    };
    WriteFileSafely(target, "the new file", calls);
    for (const int descriptor : held)
        close(descriptor);
    EXPECT_EQ(ReadAllOf(target), "the new file");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3 + 36)
        << "the live writers' files stay, and nothing else is left";
}

// ---- Read-only files ----

// The system's judgement decides: root, whom permissions do not bind, replaces
// a read-only file once the question (here --force) says yes, and the file
// keeps its permissions; without the answer it stays.
TEST_F(FileFolder, RootReplacesAReadOnlyFileOnlyWhenTheQuestionIsAnswered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may write a read-only file";
    const QString target = WriteFile(dir, "out.jpg", "the earlier file");
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0444), 0);
    const BatchResult asked = RunBatch(Folder(), {"load", "photo.png", "save", "out"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_TRUE(asked.err.contains("prism-batch: out.jpg: Already exists.")) << asked.err.toStdString();
    EXPECT_EQ(ReadAllOf(target), "the earlier file");
    const BatchResult forced = RunBatch(Folder(), {"--force", "load", "photo.png", "save", "out"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_EQ(ReadAllOf(target).left(2), "BM");
    EXPECT_EQ(Status(target).st_mode & 07777, 0444u);
}

} // namespace
