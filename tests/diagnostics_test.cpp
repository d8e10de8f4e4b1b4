// SPDX-License-Identifier: MIT
// prism-batch's lines on standard error: "prism-batch: FILE: MESSAGE", the
// window's message without the file it names again.
#include "app/batch/made_folders.h"
#include "app/batch/picture_job.h"
#include "platform/graphics/exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Holds the exact text that a failed step gives on standard error, by running tables of failures
// through DiagnosticLines and comparing whole lists of lines. The first test gives complete
// failures; the second checks the rewritten message alone through MessageAfterFileName, then the
// same text with its prefix through DiagnosticLines. The last takes its message from an exception
// that MadeFolders throws, so the wording at its source and the rewriting are held together. The
// tests share no state, and a change to either wording has to be made in these expectations too.
TEST(Diagnostics, NameTheFileOnceBeforeTheMessage)
{
    // The name goes only where the whole quoted text equals the file: "a.jpg" does not match
    // inside "data.jpg", nor "clash" inside "clash/output.png". What then starts the message gets
    // a capital: "out.jpg" already exists. becomes Already exists.
    const struct {
        const char* what;
        // Filled in the order file, message, remedy; an empty file leaves out the "FILE: " part,
        // and an empty remedy adds no parentheses.
        StepFailure failure;
        // One entry for each line of the message, each with the full prefix; the remedy joins the
        // last one only.
        QStringList lines;
    } cases[] = {
        {"the name after a verb",
         {"f.jpg", "Cannot open \"f.jpg\": the file does not exist.", {}},
         {"prism-batch: f.jpg: Cannot open: the file does not exist."}},
        {"the name starting the message, and the remedy after its last line",
         {"out.jpg", "\"out.jpg\" already exists.\nDo you want to replace it?", "--force replaces it"},
         {"prism-batch: out.jpg: Already exists.",
          "prism-batch: out.jpg: Do you want to replace it? (--force replaces it)"}},
        {"another name in the message stays",
         {"clash", "Cannot write \"clash/output.png\": it is not a regular file.", {}},
         {"prism-batch: clash: Cannot write \"clash/output.png\": it is not a regular file."}},
        {"the same name twice: only the first place goes",
         {"a", "Cannot save \"a\": the folder \"a\" cannot be written.", {}},
         {"prism-batch: a: Cannot save: the folder \"a\" cannot be written."}},
        {"a message without the name", {"bad.jpg", "JPEG error #53", {}}, {"prism-batch: bad.jpg: JPEG error #53"}},
        {"a name that is only part of a quoted one",
         {"a.jpg", "Cannot open \"data.jpg\": gone.", {}},
         {"prism-batch: a.jpg: Cannot open \"data.jpg\": gone."}},
        {"no file",
         {{}, "Cannot give statistics: no picture is loaded.", {}},
         {"prism-batch: Cannot give statistics: no picture is loaded."}},
        {"a name with spaces and quotes of its own",
         {"my \"best\" shot.png", "Cannot load \"my \"best\" shot.png\": the file is empty.", {}},
         {"prism-batch: my \"best\" shot.png: Cannot load: the file is empty."}},
    };
    for (const auto& c : cases) {
        // The expectations do not stop the loop, so the trace tells which row failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DiagnosticLines(c.failure), c.lines);
    }
}

// A name after a word that cannot end a phrase ("into", "to", "in", ...), or
// before a verb that needs its subject ("is", "was", ...), leaves "it" in its
// place: the message reads whole both with the name (the window's) and
// without it (after "prism-batch: FILE: ").
TEST(Diagnostics, ANameThatAWordNeedsBecomesIt)
{
    // Words count whole and in either case: "In" keeps an "it", while "auto" and "isolated" do not
    // count as "to" and "is". At the start of a line the replacement is "It".
    const struct {
        const char* what;
        QString file;
        QString message; // as the window gives it
        QString after;   // after the file's name
    } cases[] = {
        {"into a file", "afile", "Cannot export into \"afile\": it is not a folder.",
         "Cannot export into it: it is not a folder."},
        {"into a folder that cannot be made", "out/panes",
         "Cannot write the channels into \"out/panes\": the folder cannot be made: Not a directory.",
         "Cannot write the channels into it: the folder cannot be made: Not a directory."},
        {"to", "shot.png", "Cannot write to \"shot.png\": gone.", "Cannot write to it: gone."},
        {"in, of another case", "l.txt", "cannot resume the lines In \"l.txt\": gone",
         "cannot resume the lines In it: gone"},
        {"a verb before it still drops it", "f.jpg", "Cannot save \"f.jpg\": full.", "Cannot save: full."},
        {"a word ending in a preposition's letters", "f.jpg", "Cannot auto \"f.jpg\": x.", "Cannot auto: x."},
        {"an auxiliary after the name starting the message", "f.jpg", "\"f.jpg\" is being decoded.",
         "It is being decoded."},
        {"on a line of its own", "f.jpg", "Stop.\n\"f.jpg\" was replaced.", "Stop.\nIt was replaced."},
        {"a word only starting like one", "f.jpg", "\"f.jpg\" isolated.", "Isolated."},
        {"only the first place", "a", "Cannot write into \"a\": the folder \"a\" is full.",
         "Cannot write into it: the folder \"a\" is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageAfterFileName(c.message, c.file), c.after);
        // Builds the expected lines from the rewritten message: "Stop.\nIt was replaced." gives
        // two, both starting with "prism-batch: f.jpg: ".
        QStringList lines;
        for (const QString& line : c.after.split('\n'))
            lines << "prism-batch: " + c.file + ": " + line;
        EXPECT_EQ(DiagnosticLines({c.file, c.message, {}}), lines);
    }
}

// The folder a step writes into names itself in the window's message, and
// reads whole without its name too.
TEST(Diagnostics, AFolderThatIsAFileReadsWholeWithAndWithoutItsName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("afile");
    QFile made(file);
    // The path has to be taken by a regular file before MadeFolders gets it, or the refusal
    // expected below has no cause.
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    for (const char* doing : {"export", "write the channels"}) {
        // Declared outside the try block, so that it outlives the exception; if nothing is thrown
        // it stays empty and the comparison below fails.
        QString message;
        try {
            MadeFolders folders(file, QString::fromLatin1(doing));
        } catch (const Exception& E) {
            message = E.Message;
        }
        EXPECT_EQ(message, QStringLiteral("Cannot %1 into \"%2\": it is not a folder.").arg(doing, file));
        // The name follows "into", so it becomes "it" rather than going: Cannot export into it: it
        // is not a folder.
        EXPECT_EQ(
            DiagnosticLines({file, message, {}}),
            QStringList{QStringLiteral("prism-batch: %1: Cannot %2 into it: it is not a folder.").arg(file, doing)});
    }
}
