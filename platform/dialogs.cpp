/*
 * Lets Chooser, when set, edit a copy of FileName, so a cancelled choice leaves the old name
 * intact.
 */
#include "platform/dialogs.h"

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute()
{
    if (Chooser) {
        String chosen = FileName;
        if (!Chooser(chosen))
            return false;
        FileName = chosen;
        return true;
    }
    return ExecuteModal();
}

bool TOpenDialog::ExecuteModal()
{
    return false;
}
