// SPDX-License-Identifier: MIT
// prism-batch's lines on standard error: "prism-batch: FILE: MESSAGE", the
// window's message without the file it names again.
#include "app/batch/picture_job.h"

#include <gtest/gtest.h>

TEST(Diagnostics, NameTheFileOnceBeforeTheMessage)
{
    const struct {
        const char* what;
        StepFailure failure;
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
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DiagnosticLines(c.failure), c.lines);
    }
}
