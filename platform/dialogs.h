#pragma once
// The open and save picture dialogs.

#include "platform/exceptions.h"

#include <functional>

class TOpenDialog {
public:
    virtual ~TOpenDialog();

    // Shows the dialog modally. True when the user confirmed a file, whose path
    // FileName then holds; false when the user cancelled.
    bool Execute();

    String FileName;

    // When set, Execute asks this instead of showing the dialog: it returns true
    // and sets the name to choose a file, or returns false to cancel. For runs
    // without a person at the screen.
    std::function<bool(String& fileName)> Chooser;

protected:
    virtual bool ExecuteModal();
};

class TOpenPictureDialog : public TOpenDialog {};

class TSavePictureDialog : public TOpenDialog {};
