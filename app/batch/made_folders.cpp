// SPDX-License-Identifier: MIT
#include "app/batch/made_folders.h"

#include "platform/graphics/exceptions.h"
#include "platform/graphics/file_system.h"

#include <QDir>
#include <unistd.h>

// Walks up from the path to list the missing folders, then creates them in reverse; the same list,
// deepest first, is what Undo removes.
MadeFolders::MadeFolders(const QString& path, const QString& doing)
{
    if (const PathEntryKind kind = TargetKindOf(path); kind != PathEntryKind::Missing) {
        if (kind != PathEntryKind::Folder)
            throw Exception(QStringLiteral("Cannot %1 into \"%2\": it is not a folder.").arg(doing, path));
        return;
    }
    // By the name's text alone: QFileInfo would lose bytes that are not UTF-8.
    const auto parentOf = [](const QString& folder) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : folder.left(slash);
    };
    // With only "a" present, "a/b/c" gives made_ = "a/b/c", "a/b". A relative path with nothing
    // present ends at the empty parent.
    for (QString missing = QDir::cleanPath(path); !missing.isEmpty() && !PathEntryExists(missing);
         missing = parentOf(missing))
        made_.push_back(missing);
    String reason;
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) { // shallowest first
        if (!MakeFolder(*folder, reason)) {
            // The destructor does not run when a constructor throws, so the folders already made
            // must go here.
            Undo();
            throw Exception(
                QStringLiteral("Cannot %1 into \"%2\": the folder cannot be made: %3.").arg(doing, path, reason));
        }
    }
}

void MadeFolders::Undo()
{
    for (const QString& folder : made_) // deepest first; a folder not empty stays
        rmdir(FileNameBytes(folder).constData());
    // Emptied so that a second Undo, from the destructor, removes nothing.
    made_.clear();
}
