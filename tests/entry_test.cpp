// SPDX-License-Identifier: MIT
// The window program's entry: its command line answered before any window (and
// without a display), a window system that cannot start, the picture given on
// the command line, the program's identity, and the busy cursor over commands.
#include "analysis/load_command.h"
#include "app/window/desktop_command_line.h"
#include "app/window/desktop_entry.h"
#include "fixtures.h"
#include "platform/controls/application.h"
#include "platform/controls/busy_cursor.h"
#include "platform/graphics/file_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdio>

namespace {

// exitCode keeps -1 when the program could not be started, was stopped for taking too long or
// crashed. No program that ends by itself gives that code, so the comparisons a caller makes with
// the code it expects fail as well.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs prism where no display can be reached, so that anything that needs the
// window system fails instead of opening a window.
ProgramRun RunPrism(const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The plugin is named outright because the tests may themselves run with
    // QT_QPA_PLATFORM=offscreen, which prism would inherit and then start without a display. A
    // -platform option among the arguments still comes before this variable.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    // With a file given, standard output goes there and out stays empty; only err and the exit
    // code are then of use to the caller.
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(PRISM_PROGRAM, arguments);
    ProgramRun run;
    // waitForFinished is false both when the program did not start and when 30 seconds have
    // passed. The kill keeps a program that hangs from outliving the test, and the run goes back
    // with its first values, without its output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        ADD_FAILURE() << "prism " << arguments.join(' ').toStdString() << " did not end normally";
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

TEST(DesktopCommandLine, AnswersAndRefusesAsGnuProgramsDo)
{
    // The order of arguments counts: "--help --bogus" is answered with code 0, while "--bogus
    // --help" is refused with 2, as the first of the two decides. "--he" shows that an abbreviated
    // long option is taken. Code 2 stands for wrong usage, and code 1 for a correct command line
    // that fails later on.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* out; // what standard output starts with
        const char* err; // what standard error contains; "" for nothing at all
    } cases[] = {
        {{"--help"}, 0, "Usage: prism [OPTION]... [FILE]\n", ""},
        {{"--he"}, 0, "Usage: prism [OPTION]... [FILE]\n", ""},
        {{"-h"}, 0, "Usage: prism [OPTION]... [FILE]\n", ""},
        {{"--help=yes"}, 2, "", "prism: option '--help' doesn't allow an argument\n"},
        {{"--help", "--bogus"}, 0, "Usage: prism", ""},
        {{"-platform", "offscreen", "--help"}, 0, "Usage: prism", ""},
        {{"--version"}, 0, "prism (Prism) " PRISM_VERSION "\nCopyright (c) 2026 The Prism authors\n", ""},
        {{"--bogus"}, 2, "", "prism: unrecognized option '--bogus'\nTry 'prism --help' for more information.\n"},
        {{"--bogus", "--help"}, 2, "", "prism: unrecognized option '--bogus'"},
        {{"-x"}, 2, "", "prism: unrecognized option '-x'"},
        {{"a.png", "b.png"}, 2, "", "prism: extra operand 'b.png'"},
        {{"-"}, 2, "", "prism: a picture cannot be read from standard input"},
        {{"-platform"}, 2, "", "prism: option '-platform' requires an argument"},
        // Past the usage checks, the window system is needed, and there is none.
        {{}, 1, "", "prism: the window system cannot be started: "},
        {{"photo.png"}, 1, "", "prism: the window system cannot be started: "},
        {{"--", "--help"}, 1, "", "prism: the window system cannot be started: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = RunPrism(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // A text given is matched loosely, as the start of standard output or a part of standard
        // error, but an empty one is strict: that stream must hold nothing. So a usage error that
        // also printed the help on standard output would fail here.
        if (*c.out)
            EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(c.out))) << run.out.toStdString();
        else
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        if (*c.err)
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
        else
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

TEST(DesktopCommandLine, AnAnswerThatCannotBeWrittenIsAnError)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = RunPrism({option}, "/dev/full");
        // Output to a file is usually buffered, so the failure may show only when the buffer is
        // flushed. A program that did not look at the result of that would end with 0 here.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith("prism: write error: ")) << run.err.toStdString();
    }
}

TEST(DesktopCommandLine, ReadsFileNamesAndLeavesQtItsOptions)
{
    // An option of Qt that takes a value must be skipped together with it: in "-style fusion
    // photo.jpg" the file is photo.jpg, and if "fusion" were taken for the file, photo.jpg would
    // be an extra operand. "-reverse" takes no value, so the word after it is the file, and giving
    // it one with "=1" is a usage error.
    const struct {
        std::vector<const char*> argv;
        DesktopCommandLine::Action action;
        QString file;
    } cases[] = {
        {{"prism"}, DesktopCommandLine::Action::Run, ""},
        {{"prism", "photo.jpg"}, DesktopCommandLine::Action::Run, "photo.jpg"},
        {{"prism", "-style", "fusion", "photo.jpg"}, DesktopCommandLine::Action::Run, "photo.jpg"},
        {{"prism", "--platform=offscreen", "-reverse", "photo.jpg"}, DesktopCommandLine::Action::Run, "photo.jpg"},
        {{"prism", "--", "-photo.jpg"}, DesktopCommandLine::Action::Run, "-photo.jpg"},
        {{"prism", "--", "-"}, DesktopCommandLine::Action::Run, "-"},
        {{"prism", "caf\xc3\xa9.png"}, DesktopCommandLine::Action::Run, QString::fromUtf8("caf\xc3\xa9.png")},
        {{"prism", "--versio"}, DesktopCommandLine::Action::Version, ""},
        {{"prism", "--reverse=1"}, DesktopCommandLine::Action::UsageError, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // The vectors hold no null pointer after the last argument, as the argv of main does, so
        // the reader must go by the count alone.
        const DesktopCommandLine line = ReadDesktopCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(line.action, c.action) << line.error.toStdString();
        EXPECT_EQ(line.file, c.file);
    }
}

// A name is bytes: whatever they are, the file named is the one given, and a
// message that quotes an argument quotes its bytes.
TEST(DesktopCommandLine, KeepsTheBytesOfEveryName)
{
    // In turn: é in UTF-8; é in Latin-1, which is a broken sequence in UTF-8; two bytes that UTF-8
    // never uses; an encoded surrogate, which UTF-8 forbids; and a two-byte sequence cut off after
    // its first byte. A plain conversion to QString would replace the bad bytes and lose the name.
    const char* const names[] = {"caf\xc3\xa9.png", "caf\xe9.png", "\xff\xfe.jpg", "a\xed\xa0\x80.png", "x\xc3.png"};
    for (const char* name : names) {
        SCOPED_TRACE(QByteArray(name).toHex().toStdString());
        const std::vector<const char*> one{"prism", name};
        const DesktopCommandLine line = ReadDesktopCommandLine(2, one.data());
        EXPECT_EQ(line.action, DesktopCommandLine::Action::Run);
        // Both directions are checked: the name read turns back into the bytes given, and it
        // equals what FileNameFromBytes makes of them, so the rest of the program can use either
        // helper on it.
        EXPECT_EQ(FileNameBytes(line.file), QByteArray(name));
        EXPECT_EQ(line.file, FileNameFromBytes(name));

        // Here a.png takes the place of the picture, which makes the name under test the extra
        // operand that the message quotes.
        const std::vector<const char*> two{"prism", "a.png", name};
        const DesktopCommandLine extra = ReadDesktopCommandLine(3, two.data());
        EXPECT_EQ(extra.action, DesktopCommandLine::Action::UsageError);
        EXPECT_TRUE(FileNameBytes(extra.error).contains(name)) << extra.error.toStdString();

        // The array must outlive the vector below, which holds only a pointer to its bytes.
        const QByteArray option = QByteArray("--") + name;
        const std::vector<const char*> bad{"prism", option.constData()};
        const DesktopCommandLine refused = ReadDesktopCommandLine(2, bad.data());
        EXPECT_EQ(refused.action, DesktopCommandLine::Action::UsageError);
        EXPECT_TRUE(FileNameBytes(refused.error).contains(option)) << refused.error.toStdString();
    }
}

// The program quotes the argument as it was given, byte for byte.
TEST(DesktopCommandLine, AUsageErrorQuotesTheBytesOfTheArgument)
{
    // The shell makes the name, since QProcess takes its arguments as QString and could not be
    // relied on to pass a lone byte: printf turns octal 351 into the byte e9. The word after the
    // script becomes $0, here the program to run. RunPrism would not do, because it decodes the
    // error text, and the comparison below needs its raw bytes.
    QProcess process;
    process.start("/bin/sh", {"-c", R"sh(exec "$0" a.png "$(printf 'b\351.png')")sh", PRISM_PROGRAM});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(err.startsWith("prism: extra operand 'b\xe9.png'\n")) << err.toHex().toStdString();
}

namespace {

// Errors that reach Application->OnException are noted instead of shown: the message in reported
// and its sender at the same index in senders. Each test calls RunWith once, which returns after
// the window has closed, and then looks at what was noted.
class EntryWindow : public ::testing::Test {
protected:
    EntryWindow()
    {
        Application->OnException = [this](TObject* Sender, Exception* E) {
            reported << E->Message;
            senders.push_back(Sender);
        };
    }
    ~EntryWindow() override
    {
        // The handler holds a pointer to this fixture and Application outlives it, so the handler
        // must go first. Form1 is global too and is cleared so that the next test cannot take this
        // window for its own.
        Application->OnException = nullptr;
        Form1 = nullptr;
    }

    // Runs the window as the program does, with `file`; `whileShown` runs once
    // the loop has handled what start-up queued, then the window closes.
    void RunWith(const QString& file, std::function<void()> whileShown)
    {
        // One timer would not do: it is queued before RunMainWindow does its own work, so it could
        // run ahead of what start-up queues. The second is queued only when the loop already runs,
        // and so comes after that.
        QTimer::singleShot(0, [whileShown] {
            QTimer::singleShot(0, [whileShown] {
                whileShown();
                // An ASSERT that fails in whileShown leaves only that function, so the window is
                // still closed and RunMainWindow returns instead of waiting for good.
                if (Form1)
                    Form1->close();
            });
        });
        EXPECT_EQ(RunMainWindow(file), 0);
    }

    QTemporaryDir dir;
    QStringList reported;
    std::vector<TObject*> senders;
};

} // namespace

TEST_F(EntryWindow, APictureGivenIsLoadedOnceTheWindowIsShown)
{
    const QString path = WritePng(dir, "photo.png", SyntheticPhoto(300, 180));
    // The expected pixels come from loading the same file directly into a set of panes without a
    // window, so the test holds whatever the split computes.
    PaneSet oracle;
    LoadAndSplitFile(oracle.panes(), path);
    bool shown = false;
    std::vector<std::vector<TColor>> loaded;
    // The pixels are copied while the window is open, since its panes cannot be counted on after
    // it has closed.
    RunWith(path, [&] {
        ASSERT_NE(Form1, nullptr);
        shown = Form1->isVisible();
        for (TImage* pane : {Form1->Image2, Form1->Image3, Form1->Image4, Form1->Image5, Form1->Image6})
            loaded.push_back(PanePixels(pane));
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    // This guards the indexing below when the callback gave up early. Pane 2 is at loaded[0] and
    // pane 6 at loaded[4].
    ASSERT_EQ(loaded.size(), 5u);
    for (int pane = 2; pane <= 6; ++pane)
        EXPECT_EQ(loaded[pane - 2], PanePixels(oracle[pane])) << "pane " << pane;
}

// As prism-batch opens it: a Latin-1 "café.png" named on the command line.
TEST_F(EntryWindow, APictureWhoseNameIsNotUtf8IsLoaded)
{
    const QString plain = WritePng(dir, "photo.png", SyntheticPhoto(120, 80));
    PaneSet oracle;
    // The expected panes must be loaded before the rename, after which nothing is left at the
    // plain path.
    LoadAndSplitFile(oracle.panes(), plain);
    const QByteArray bytes = FileNameBytes(dir.path()) + "/caf\xe9.png";
    ASSERT_EQ(std::rename(FileNameBytes(plain).constData(), bytes.constData()), 0);

    // The name goes through the command line reader as in the program, so that what the reader
    // makes of the bytes is also what the loader must be able to open.
    const std::vector<const char*> argv{"prism", bytes.constData()};
    const DesktopCommandLine line = ReadDesktopCommandLine(2, argv.data());
    ASSERT_EQ(line.action, DesktopCommandLine::Action::Run);
    std::vector<std::vector<TColor>> loaded;
    RunWith(line.file, [&] {
        ASSERT_NE(Form1, nullptr);
        for (TImage* pane : {Form1->Image2, Form1->Image3, Form1->Image4, Form1->Image5, Form1->Image6})
            loaded.push_back(PanePixels(pane));
    });
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    ASSERT_EQ(loaded.size(), 5u);
    for (int pane = 2; pane <= 6; ++pane)
        EXPECT_EQ(loaded[pane - 2], PanePixels(oracle[pane])) << "pane " << pane;
    std::remove(bytes.constData()); // Qt's removal of the folder cannot name it
}

TEST_F(EntryWindow, APictureThatCannotBeLoadedIsReportedAndTheWindowStays)
{
    const QString bad = WriteFile(dir, "bad.png", "this is no PNG file");
    bool shown = false;
    // Kept for its address alone, to be compared with the sender after the window has closed.
    TObject* window = nullptr;
    RunWith(bad, [&] {
        shown = Form1 && Form1->isVisible();
        window = Form1;
    });
    EXPECT_TRUE(shown);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(bad)) << reported[0].toStdString();
    EXPECT_EQ(senders[0], window) << "reported as from the window";
}

TEST_F(EntryWindow, WithoutAPictureNothingIsLoaded)
{
    // Starts as false so that the test fails if the callback never gets as far as looking at the
    // panes.
    bool empty = false;
    RunWith(QString(), [&] {
        ASSERT_NE(Form1, nullptr);
        empty = Form1->Image1->Picture->Graphic == nullptr && Form1->Image2->Picture->Graphic == nullptr;
    });
    EXPECT_TRUE(empty);
    EXPECT_TRUE(reported.isEmpty());
}

TEST(ApplicationIdentity, NamesTheProgramAndItsIconAndKeepsTheFormsTitle)
{
    SetApplicationIdentity();
    EXPECT_EQ(QCoreApplication::applicationName(), "prism");
    EXPECT_EQ(QCoreApplication::applicationVersion(), PRISM_VERSION);
    EXPECT_EQ(QCoreApplication::organizationName(), "prism");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.prism.prism") << "as its desktop entry and metainfo are named";
    EXPECT_TRUE(
        QFileInfo::exists(QStringLiteral(SOURCE_FOLDER "/data/") + QGuiApplication::desktopFileName() + ".desktop"));
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage shipped(SOURCE_FOLDER "/data/icons/prism-48.png");
    ASSERT_FALSE(shipped.isNull());
    // QIcon may give a smaller pixmap than asked for, so the size is compared before the pixels.
    const QImage shown = icon.pixmap(shipped.size()).toImage();
    EXPECT_EQ(shown.size(), shipped.size());
    // Both are brought to one format, as equal pictures may be stored differently. Premultiplied,
    // all fully transparent pixels become 0, whatever colour they carried.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              shipped.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // The form is made after the identity is set: it must keep its own title, yet take the icon of
    // the application, having none of its own.
    TForm1 form(nullptr);
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST(BusyCursor, ShowsOnlyAfterACommandHasRun200msAndGoesWhenItEnds)
{
    TForm1 form(nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Commands let the event loop run only while the decoder looks for Escape;
    // these handlers let it run all along, to see the cursor change when due.
    const auto working = [](int ms, std::optional<Qt::CursorShape>& seen) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            // Events are handled in slices of at most about 10 ms, so that a timer can fire in
            // between and the cursor is looked at again and again. Once seen, its shape stays in
            // seen even if the cursor goes away.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (const QCursor* cursor = QGuiApplication::overrideCursor())
                seen = cursor->shape();
        }
    };
    // The cases hold the delay between two bounds: after 60 ms the cursor must not have come,
    // after 500 ms it must have.
    const struct {
        const char* what;
        int ms;
        bool raises;
        bool waitCursorSeen;
    } cases[] = {
        {"a quick command", 60, false, false},
        {"a long command", 500, false, true},
        {"a long command that fails", 500, true, true},
    };
    QStringList reported;
    Application->OnException = [&reported](TObject*, Exception* E) { reported << E->Message; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Qt::CursorShape> seen;
        form.Button5->OnClick = [&](TObject*) {
            working(c.ms, seen);
            // Thrown after the work, when the cursor is already up, so this case shows that it is
            // also restored when an exception ends the command.
            if (c.raises)
                throw Exception("failed");
        };
        // mouseClick delivers the click directly, so the handler has run to its end when the next
        // line looks at seen.
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        EXPECT_EQ(seen.has_value(), c.waitCursorSeen);
        if (seen) {
            EXPECT_EQ(*seen, Qt::WaitCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "restored when the command ends";
    }
    EXPECT_EQ(reported, QStringList({"failed"}));
    // The handler refers to the local list reported, so it is removed before that list goes.
    Application->OnException = nullptr;
}

TEST(BusyCursor, StaysAwayWhileTheCommandWaitsForTheUser)
{
    TForm1 form(nullptr);
    form.show();
    std::optional<Qt::CursorShape> seen;
    form.Button5->OnClick = [&](TObject*) {
        QMessageBox box(QMessageBox::Question, "Question", "Go on?", QMessageBox::Ok, &form);
        // Set before exec, which blocks until the box is answered; the timer fires inside the loop
        // of the box. The wait is as long as that of the long command above, which does bring up
        // the cursor.
        QTimer::singleShot(500, &box, [&] {
            if (const QCursor* cursor = QGuiApplication::overrideCursor())
                seen = cursor->shape();
            // The cursor is looked for first, as accepting ends the wait that the test is about.
            box.accept();
        });
        box.exec();
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    EXPECT_FALSE(seen.has_value());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
