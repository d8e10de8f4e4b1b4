// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include "analysis/load_command.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

// Makes test pictures, runs external programs on them and checks what comes back, for a GoogleTest
// suite. Pictures come from a seeded generator or are put together byte by byte, pass through
// temporary files or pipes, and return as images, raw bytes or JSON objects. When something goes
// wrong, the helpers mostly record a test failure and still return an empty or partial value, so
// callers carry on and must cope with it. Load tests set the dialog's Chooser first, then load
// into a PaneSet's panes, whose canvases can afterwards be read back as pixels.
PaneSet::PaneSet()
{
    for (int i = 0; i < 9; ++i) {
        images_[i] = std::make_unique<TImage>();
        // Indices 0 to 5 get the 193 by 209 size and 6 to 8 the 256 by 256 one, so the order of
        // images_ matters to panes().
        const bool histogram = i >= 6;
        images_[i]->Width = histogram ? 256 : 193;
        images_[i]->Height = histogram ? 256 : 209;
        images_[i]->Stretch = true;
    }
}

// Hands out borrowed pointers in index order. The PaneSet keeps ownership and must outlive the
// Panes it returned.
Panes PaneSet::panes() const
{
    return Panes{images_[0].get(), images_[1].get(), images_[2].get(), images_[3].get(), images_[4].get(),
                 images_[5].get(), images_[6].get(), images_[7].get(), images_[8].get()};
}

QImage CanvasImage(TImage* pane)
{
    TCanvas* canvas = pane->Canvas;
    QImage image(pane->Width, pane->Height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const TColor v = canvas->Pixels[x][y];
            // TColor keeps red in its lowest byte and blue in its third, the reverse of QRgb, so
            // the channels are taken apart and repacked: 0x0000FF becomes pure red.
            image.setPixel(x, y, qRgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF));
        }
    return image;
}

// Returns the raw TColor values row by row, so pixel (x, y) is at index y * Width + x. Unlike
// CanvasImage it converts nothing.
std::vector<TColor> PanePixels(TImage* pane)
{
    TCanvas* canvas = pane->Canvas;
    std::vector<TColor> pixels;
    for (int y = 0; y < pane->Height; ++y)
        for (int x = 0; x < pane->Width; ++x)
            pixels.push_back(canvas->Pixels[x][y]);
    return pixels;
}

// Draws a red ramp across, a green ramp down and a blue checkerboard of 16-pixel tiles, with noise
// on top. The seed is fixed, so the same arguments give the same picture on each run.
QImage SyntheticPhoto(int width, int height, bool grey)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The first
            // step from 12345 gives 3554416254.
            noise = noise * 1103515245u + 12345u;
            // The upper half of the state gives a jitter from -16 to 15. For the first pixel,
            // 54236 % 32 is 28, so the jitter is 12.
            const int jitter = static_cast<int>((noise >> 16) % 32) - 16;
            // The max keeps a picture one pixel wide, or one pixel high on the next line, from
            // dividing by zero.
            int r = (x * 255) / std::max(1, width - 1);
            int g = (y * 255) / std::max(1, height - 1);
            int b = ((x / 16 + y / 16) % 2) ? 220 : 30;
            // Clamping keeps the jitter from leaving the byte range. The first pixel has r = 12, g
            // = -12 raised to 0 and b = 30 + 6 = 36, or a grey of (36 + 0 + 72) / 10 = 10.
            r = std::clamp(r + jitter, 0, 255);
            g = std::clamp(g - jitter, 0, 255);
            b = std::clamp(b + jitter / 2, 0, 255);
            if (grey)
                r = g = b = (r * 3 + g * 5 + b * 2) / 10;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

// Returns standard output only after a normal exit with code 0. Anything else records a failure
// and gives an empty array; use RunToEnd where a nonzero exit code is to be examined.
QByteArray RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    process.write(input);
    // Closing the channel lets a program that reads standard input to its end see that end, once
    // the buffered input has been written.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

QString MakeJpeg(const QTemporaryDir& dir, const QString& name, const QImage& image, const QStringList& cjpegOptions)
{
    QByteArray pnm;
    QBuffer buffer(&pnm);
    buffer.open(QIODevice::WriteOnly);
    // isGrayscale looks at the pixels, so an RGB32 picture from SyntheticPhoto with grey set also
    // goes out as PGM, which cjpeg by default turns into a one-component JPEG.
    const bool grey = image.isGrayscale();
    const QImage source = grey ? image.convertToFormat(QImage::Format_Grayscale8) : AsRgb32(image);
    source.save(&buffer, grey ? "PGM" : "PPM");
    const QString path = dir.filePath(name);
    RunProgram(CJPEG_PROGRAM, QStringList(cjpegOptions) << "-outfile" << path, pnm);
    return path;
}

QImage DjpegDecode(const QString& path, const QStringList& djpegOptions)
{
    // RunProgram insists on exit code 0, so a file that djpeg decodes with warnings, exit code 2,
    // counts as a failure here. The image is then null.
    const QByteArray pnm = RunProgram(DJPEG_PROGRAM, QStringList(djpegOptions) << "-pnm" << path);
    QImage image;
    image.loadFromData(pnm);
    return image;
}

// The path is returned even when writing failed; the recorded failure is the only sign of it.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// Brings images to one pixel layout without alpha, so that comparing them does not trip over their
// formats.
QImage AsRgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QString WritePng(const QTemporaryDir& dir, const QString& name, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return WriteFile(dir, name, bytes);
}

// The path is captured by value because the Chooser is called later, when the argument may be
// gone.
void LoadTest::Choose(const QString& path)
{
    dialog.Chooser = [path](String& name) {
        name = path;
        return true;
    };
}

// Returning false stands for a dismissed dialog, and the name is left as it was.
void LoadTest::Cancel()
{
    dialog.Chooser = [](String&) { return false; };
}

// Works with whatever Chooser the dialog holds at this moment, so Choose or Cancel has to come
// before it.
void LoadTest::Load()
{
    LoadAndSplit(set.panes(), &dialog, options);
}

// Computes the reflected CRC-32 used by zlib and PNG, bit by bit without a table. Empty input
// gives 0, and "123456789" gives 0xCBF43926.
quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // Without the cast, a byte of 0x80 or above could be sign-extended where char is signed
        // and would then disturb the upper 24 bits.
        crc ^= static_cast<quint8>(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A format that Qt cannot write records a failure, and the bytes written so far are returned.
QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

namespace {

QByteArray MarkerSegment(quint8 marker, const QByteArray& payload)
{
    QByteArray segment(2, char(0xFF));
    segment[1] = char(marker);
    // The big-endian length counts its own two bytes but not the marker: a payload of 65 bytes
    // gives 67, stored as 00 43. The field limits a payload to 65533 bytes.
    const qsizetype length = payload.size() + 2;
    return segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
}

} // namespace

// Builds a progressive JPEG whose scans have headers but no entropy-coded data. That keeps the
// file tiny while a decoder still meets the requested number of scans. The DC scan is written even
// if scans is below 1.
QByteArray EmptyScans(int width, int height, int components, int scans, int restartInterval)
{
    QByteArray file("\xFF\xD8", 2);
    // Quantization table 0 with 8-bit entries, all 64 of them 1.
    file += MarkerSegment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
    // One DC and one AC table, each a single one-bit code.
    const QByteArray oneCode = QByteArray(1, 1) + QByteArray(15, 0) + QByteArray(1, 0);
    // The byte before each table gives its class and number: 0x00 is DC table 0 and 0x10 is AC
    // table 0. The single symbol 0 means a zero difference in the first and end of block in the
    // second.
    file += MarkerSegment(0xC4, QByteArray(1, 0x00) + oneCode + QByteArray(1, 0x10) + oneCode);
    // The frame header starts with the sample precision, 8 bits, followed by height before width.
    QByteArray frame(1, 8);
    frame.append(char(height >> 8)).append(char(height & 0xFF)).append(char(width >> 8)).append(char(width & 0xFF));
    frame.append(char(components));
    for (int c = 1; c <= components; ++c)
        frame.append(char(c)).append(char(0x11)).append(char(0));
    // Marker 0xC2 makes the frame progressive; only then may DC and AC coefficients come in
    // separate scans.
    file += MarkerSegment(0xC2, frame);
    if (restartInterval > 0)
        file += MarkerSegment(0xDD,
                              QByteArray(1, char(restartInterval >> 8)) + QByteArray(1, char(restartInterval & 0xFF)));
    // The first scan covers the DC coefficient of all components together. Its three closing zeros
    // are the spectral start, the spectral end and the bit approximation.
    QByteArray dc(1, char(components));
    for (int c = 1; c <= components; ++c)
        dc.append(char(c)).append(char(0));
    file += MarkerSegment(0xDA, dc + QByteArray(3, 0));
    for (int scan = 1; scan < scans; ++scan) {
        // A progressive AC scan may hold just one component, so the scans take turns: with three
        // components, scans 1, 2 and 3 name components 2, 3 and 1. Each covers coefficients 1 to
        // 63.
        const char ac[] = {1, char(1 + scan % components), 0, 1, 63, 0};
        file += MarkerSegment(0xDA, QByteArray(ac, sizeof ac));
    }
    return file.append("\xFF\xD9", 2);
}

// Leaves the exit code to the caller, so a nonzero one is no failure here. Not starting, running
// out of time or crashing is one, and the result then keeps its initial values.
ProgramResult RunToEnd(const QString& program, const QStringList& arguments, const QString& folder,
                       const QByteArray& input, int timeoutMs, const QProcessEnvironment& environment)
{
    QProcess process;
    // With an empty folder the program runs in the test's own working directory.
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramResult run;
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                      << " did not finish normally";
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Runs words[0] with the rest as its arguments, as the given user or, for null, as the current
// one. QProcess is not used, as the ids are changed between fork and exec. There must be at least
// one word, and words[0] must be a path, since execv does not search PATH. Standard input is
// inherited.
ProgramResult RunAs(const passwd* user, const QByteArray& folder, std::vector<QByteArray> words)
{
    std::vector<char*> argv;
    // argv points into words, which is therefore a copy that lives until the end of the call. It
    // is filled before the fork because allocating memory in the child could deadlock.
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    // The close-on-exec flag drops the child's original pipe ends at execv, while the copies made
    // by dup2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return {};
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Done before the ids change, so the folder need not be reachable for the other user. A
        // child that cannot get as far as the program exits with 126, 125 or 127, depending on the
        // step.
        if (chdir(folder.constData()) != 0)
            _exit(126);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0))
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent has to drop its write ends, or read would not report the end of output after the
    // child has exited.
    close(out[1]);
    close(err[1]);
    ProgramResult result;
    if (child < 0) {
        ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
        close(out[0]);
        close(err[0]);
        return result;
    }
    // Both read as they come, so that a child filling one pipe never waits on us.
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray* into[2] = {&result.out, &result.err};
    for (int open = 2; open > 0;) {
        // There is no timeout, so this waits for as long as the child, or a descendant that
        // inherited the pipes, keeps them open.
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            break;
        }
        for (int i = 0; i < 2; i++) {
            // Any event counts, not just POLLIN: when the writer is gone poll may report only
            // POLLHUP, and the read below then returns 0 and closes this end.
            if (ends[i].fd < 0 || !ends[i].revents)
                continue;
            char buffer[4096];
            const ssize_t count = read(ends[i].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                close(ends[i].fd);
                ends[i].fd = -1; // poll passes it over from now on
                --open;
                continue;
            }
            into[i]->append(buffer, count);
        }
    }
    // Ends are still open here only if poll itself failed.
    for (const pollfd& end : ends)
        if (end.fd >= 0)
            close(end.fd);
    int status = 0;
    // Collects the child so that no zombie remains, trying again when a signal interrupts the
    // wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Returns null and fills why when the test cannot run as another user; on success why is
// untouched. The record belongs to the C library, and a later getpwnam call may overwrite it.
const passwd* Nobody(QString& why)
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

// An unreadable file and an empty one both give an empty array.
QByteArray ReadAllOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> Lines(const QByteArray& out)
{
    QList<QByteArray> lines = out.split('\n');
    // The newline that ends the last line leaves one empty piece, which is dropped: "a\nb\n" gives
    // two lines. Empty lines before that are kept, and empty input gives no lines.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// Text that is not valid JSON records a failure and gives an empty object.
QJsonObject Object(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return document.object();
}

// Maps each path relative to the folder to the file's contents, hidden files included. The keys
// are relative and sorted, so the trees below two folders can be compared directly.
std::map<QString, QByteArray> FilesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        QFile file(walk.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files[QDir(folder).relativeFilePath(walk.filePath())] = file.readAll();
    }
    return files;
}

QStringList Names(const std::map<QString, QByteArray>& files)
{
    QStringList names;
    for (const auto& [name, bytes] : files)
        names << name;
    return names;
}

// Writes p00.png to p18.png, 40 to 58 pixels wide, and one file that is no JPEG despite its
// ending. The list then has 20 lines, with paths relative to dir.
void ShardedPictures::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("pictures"));
    for (int i = 0; i < 19; ++i)
        WritePng(dir, QStringLiteral("pictures/p%1.png").arg(i, 2, 10, QLatin1Char('0')), SyntheticPhoto(40 + i, 30));
    WriteFile(dir, "pictures/zz-broken.jpg", "no JPEG data in here");
    // Sorting by name fixes the order of the list: the zero-padded numbers keep the pictures in
    // sequence and the broken file comes last.
    for (const QString& name : QDir(dir.filePath("pictures")).entryList(QDir::Files, QDir::Name))
        list += "pictures/" + name.toUtf8() + "\n";
}

QJsonObject OracleFigures(const QString& decoder, const QStringList& arguments)
{
    return OracleFigures(decoder, arguments, {});
}

QJsonObject OracleStoredFigures(const QString& decoder, const QStringList& arguments)
{
    return OracleFigures(decoder, arguments, {"--stored"});
}

// Pipes the decoder's output into the Python oracle and parses the JSON it prints. If that fails
// the object is empty, which ExpectSameFigures reports as missing figures.
QJsonObject OracleFigures(const QString& decoder, const QStringList& arguments, const QStringList& oracleOptions)
{
    const ProgramResult decoded = RunToEnd(decoder, arguments);
    // djpeg exits with 2 when it decoded with warnings; it has still written a picture, so that is
    // accepted from it alone.
    EXPECT_TRUE(decoded.exitCode == 0 || (decoder == DJPEG_PROGRAM && decoded.exitCode == 2))
        << decoder.toStdString() << ": " << decoded.err.toStdString();
    const ProgramResult figures =
        RunToEnd(PYTHON_PROGRAM, QStringList{LEVEL_FIGURES_ORACLE} + oracleOptions, {}, decoded.out);
    EXPECT_EQ(figures.exitCode, 0) << figures.err.toStdString();
    return QJsonDocument::fromJson(figures.out).object();
}

void ExpectSameFigures(const QJsonObject& actual, const QJsonObject& expected, const std::string& what)
{
    for (const char* channel : {"red", "green", "blue"}) {
        const QJsonObject a = actual[channel].toObject();
        const QJsonObject e = expected[channel].toObject();
        // ASSERT leaves only this function: the remaining channels are skipped, but the calling
        // test goes on.
        ASSERT_FALSE(e.isEmpty()) << what << " " << channel << ": no oracle figures";
        // The two defaults differ on purpose of the comparison, so a key missing on both sides
        // still fails instead of matching.
        for (const char* key : {"pixels", "min", "max", "median", "mode", "at0", "at255"})
            EXPECT_EQ(a[key].toInteger(-1), e[key].toInteger(-2)) << what << " " << channel << " " << key;
        for (const char* key : {"mean", "sd"}) {
            const double value = e[key].toDouble();
            // The tolerance is relative above 1 and absolute below: a mean of 127.5 may be off by
            // 1.275e-7.
            EXPECT_NEAR(a[key].toDouble(-1), value, 1e-9 * std::max(1.0, value))
                << what << " " << channel << " " << key;
        }
        EXPECT_EQ(a["counts"].toArray(), e["counts"].toArray()) << what << " " << channel << " counts";
        EXPECT_EQ(a["percentiles"].toObject(), e["percentiles"].toObject()) << what << " " << channel << " percentiles";
    }
}

// The line's keys, every one known and in the documented order, those every
// picture has among them.
void ExpectKeysInTheirOrder(const QByteArray& line)
{
    const QStringList order = {"file",     "file_bytes", "width",   "height", "format",  "complete",
                               "warnings", "picture",    "working", "kind",   "stored",  "transparent",
                               "alpha",    "full_depth", "srgb",    "region", "outputs", "outputs_bytes"};
    // QJsonObject keeps its keys sorted and so cannot show the order they were written in. It
    // answers only which keys exist; the positions come from the raw line.
    const QJsonObject stats = QJsonDocument::fromJson(line).object();
    for (const char* key : {"file", "width", "height", "format", "complete", "warnings", "picture", "working", "kind"})
        EXPECT_TRUE(stats.contains(key)) << key;
    qsizetype previous = -1;
    for (const QString& key : order) {
        if (!stats.contains(key))
            continue;
        // The top level's keys are the ones right after '{' or a value's end at depth 1.
        int depth = 0;
        bool inString = false;
        qsizetype at = -1;
        const QByteArray wanted = "\"" + key.toUtf8() + "\":";
        for (qsizetype i = 0; i < line.size() && at < 0; ++i) {
            const char c = line[i];
            if (inString) {
                // Skips the escaped character, so that \" does not end the string. Braces and
                // brackets inside strings are not counted either.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            else if (c == '"') {
                // Depth 1 rules out a key of the same name in a nested object, and the colon in
                // wanted rules out a string value with the same text. The colon must follow the
                // key without a space.
                if (depth == 1 && line.mid(i, wanted.size()) == wanted)
                    at = i;
                inString = true;
            }
        }
        // In {"file":"a","width":3} the keys are found at 1 and 12, so the order holds. A key that
        // was not found stays at -1 and fails as well.
        EXPECT_GT(at, previous) << key.toStdString() << " in its place";
        previous = at;
    }
    // The loop above looks only for known keys, so unexpected ones have to be caught here.
    for (const QString& key : stats.keys())
        EXPECT_TRUE(order.contains(key)) << "unknown key " << key.toStdString();
}

// The file with an APP segment of that marker and payload right after its SOI.
QByteArray WithJpegSegment(const QByteArray& jpeg, quint8 marker, const QByteArray& payload)
{
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // The first two bytes are taken to be the SOI without a check, and everything after them moves
    // back unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// EXIF data with IFD0 holding the orientation tag, little- or big-endian.
QByteArray ExifWithOrientation(int orientation, bool littleEndian, unsigned type)
{
    const auto u16 = [&](unsigned v) {
        QByteArray bytes;
        const char low = char(v & 0xFF);
        const char high = char(v >> 8);
        return littleEndian ? bytes.append(low).append(high) : bytes.append(high).append(low);
    };
    const auto u32 = [&](unsigned v) {
        // Both the bytes and the two halves change places with the byte order: 8 is 08 00 00 00 in
        // little-endian and 00 00 00 08 in big-endian.
        return littleEndian ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    };
    QByteArray tiff = littleEndian ? QByteArray("II") : QByteArray("MM");
    // The 8 is the offset of IFD0, directly after this 8-byte header, and the 2 is its number of
    // entries.
    tiff += u16(42) + u32(8) + u16(2);
    // A value of at most four bytes sits in the entry itself, so "Cam" with its zero needs no
    // offset. TIFF wants entries in ascending tag order.
    tiff += u16(0x010F) + u16(2) + u32(4) + QByteArray("Cam\0", 4); // Make, before the orientation
    // The value is written as 16 bits at the front of the four-byte field, whatever type is given,
    // so a caller can pair it with a type other than SHORT, which is 3.
    tiff += u16(0x0112) + u16(type) + u32(1) + u16(unsigned(orientation)) + u16(0);
    // A zero offset says that no further IFD follows.
    tiff += u32(0);
    // The explicit length is needed because the prefix contains zero bytes, at which a plain
    // literal would be cut off.
    return QByteArray("Exif\0\0", 6) + tiff;
}

// Builds a WebP file with two frames of one pixel each on a canvas of the given size. Numbers in
// it are little-endian, unlike those in the JPEG helpers.
QByteArray AnimatedWebp(int width, int height)
{
    const auto append16 = [](QByteArray& bytes, quint16 value) {
        bytes.append(char(value & 0xFF)).append(char(value >> 8));
    };
    const auto append32 = [&](QByteArray& bytes, quint32 value) {
        append16(bytes, quint16(value & 0xFFFF));
        append16(bytes, quint16(value >> 16));
    };
    // One red pixel, lossless (VP8L), as libwebp writes it.
    const QByteArray pixel = QByteArray::fromHex("2f000000000750852257a1ff8188e87f0000");
    const auto chunk = [&](const char* type, const QByteArray& data) {
        QByteArray c(type, 4);
        append32(c, quint32(data.size()));
        c += data;
        // RIFF chunks start at even offsets, so odd data gets a padding byte that the size field
        // does not count.
        if (data.size() & 1)
            c.append('\0');
        return c;
    };
    const auto u24 = [](QByteArray& bytes, int value) {
        bytes.append(char(value & 0xFF)).append(char(value >> 8 & 0xFF)).append(char(value >> 16 & 0xFF));
    };
    QByteArray extended;
    append32(extended, 0x12); // animation, alpha
    // The canvas size is stored less one in 24 bits, so width and height must be at least 1.
    u24(extended, width - 1);
    u24(extended, height - 1);
    QByteArray animation;
    append32(animation, 0xFFFFFFFF);
    // A loop count of 0 repeats the animation without end.
    append16(animation, 0);
    QByteArray body = chunk("VP8X", extended) + chunk("ANIM", animation);
    for (int frame = 0; frame < 2; ++frame) {
        QByteArray header;
        // The frame's X offset is stored halved, so the second frame lies at x = 2 and needs a
        // canvas at least 3 wide. Next come Y, then width and height less one, then 100
        // milliseconds.
        u24(header, frame);
        u24(header, 0);
        u24(header, 0);
        u24(header, 0);
        u24(header, 100);
        header.append('\0');
        body += chunk("ANMF", header + chunk("VP8L", pixel));
    }
    QByteArray file("RIFF");
    // The RIFF size covers the four letters "WEBP" and the chunks, but not "RIFF" or the size
    // field itself.
    append32(file, quint32(4 + body.size()));
    return file + "WEBP" + body;
}
