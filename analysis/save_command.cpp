// SPDX-License-Identifier: MIT
#include "analysis/save_command.h"

#include "platform/controls/confirm.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"

#include <optional>

void SaveOutput(const Panes& panes, TSavePictureDialog* SavePictureDialog1)
{
    TImage* Image3 = panes.Image3;

    if (!Image3->Picture->Graphic)
        throw EInvalidOperation(QStringLiteral("There is no picture to save."));

    if (!SavePictureDialog1->Execute())
        return;
    const String fileName = SavePictureDialog1->FileName + ".jpg";

    // Typing a loaded picture's name without its extension would otherwise
    // silently overwrite that picture. A symbolic link, even one naming nothing
    // yet, is asked about too: saving writes the file it names.
    const PathEntryKind kind = PathEntryKindOf(fileName);
    if (kind == PathEntryKind::Folder || kind == PathEntryKind::Other) {
        throw Exception(
            QStringLiteral("Cannot save \"%1\": something that is not a file already has that name.").arg(fileName));
    }
    // The file asked about is found now, its links followed once: the answer
    // holds for that file only, whatever the name is made to lead to later.
    std::optional<WriteTarget> target;
    try {
        target.emplace(fileName);
    } catch (const EFileWrite& error) {
        throw Exception(QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, error.Reason));
    }
    if (kind != PathEntryKind::Missing &&
        !ConfirmYesNo(QStringLiteral("\"%1\" already exists.\nDo you want to replace it?").arg(fileName)))
        return;

    Image3->Picture->SaveToFile(std::move(*target));
}
