// SPDX-License-Identifier: MIT
#include "analysis/save_command.h"

#include "platform/controls/confirm.h"
#include "platform/graphics/file_system.h"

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
    switch (PathEntryKindOf(fileName)) {
    case PathEntryKind::Missing:
        break;
    case PathEntryKind::File:
    case PathEntryKind::SymbolicLink:
        if (!ConfirmYesNo(QStringLiteral("\"%1\" already exists.\nDo you want to replace it?").arg(fileName)))
            return;
        break;
    case PathEntryKind::Folder:
    case PathEntryKind::Other:
        throw Exception(
            QStringLiteral("Cannot save \"%1\": something that is not a file already has that name.").arg(fileName));
    }

    Image3->Picture->SaveToFile(fileName);
}
