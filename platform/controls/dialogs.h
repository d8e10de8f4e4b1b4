// SPDX-License-Identifier: MIT
#pragma once
// The open and save picture dialogs: Qt's own file dialogs, the same on every
// desktop, with a preview of the selected picture beside the file list.

#include "platform/controls/component.h"

#include <QStringList>
#include <functional>

// What both picture dialogs share; the dialog shown is the subclass's.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* Owner = nullptr);
    ~TOpenDialog() override;

    // Shows the dialog modally. True when the user confirmed a file, whose path
    // FileName then holds; false when the user cancelled.
    bool Execute();

    String FileName;

    // When set, Execute asks this instead of showing the dialog: it returns true
    // and sets the name to choose a file, or returns false to cancel. For runs
    // without a person at the screen.
    std::function<bool(String& fileName)> Chooser;

protected:
    // Shows the dialog, starting at FileName when set; on confirmation sets it.
    virtual bool ExecuteModal() = 0;
};

// Asks for an existing picture file, listing the registered picture formats.
class TOpenPictureDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool ExecuteModal() override;
};

// Asks for a name to save a picture under. It adds no extension and does not ask
// about replacing a file: the saving command decides both, for the name it writes.
class TSavePictureDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool ExecuteModal() override;
};

// The picture dialogs' filters: "All pictures (*.jpeg *.jpg ...)" with every
// registered extension, then one entry per description in the order of
// registration, with its extensions ("JPEG Image File (*.jpeg *.jpg)").
QStringList PictureDialogFilters();
