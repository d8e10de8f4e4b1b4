// SPDX-License-Identifier: MIT
#pragma once
// The main window: nine panes, five buttons, an edit box and the two picture
// dialogs, all made by its form description "TFORM1" (form1.dfm). Each handler
// runs one command over the panes.

#include "analysis/panes.h"
#include "platform/controls/dialogs.h"
#include "platform/graphics/decode_options.h"
#include "platform/controls/form_class.h"
#include "platform/controls/image.h"
#include "platform/controls/standard_controls.h"

class TForm1 : public TForm {
public:
    // Builds the window from its form description and adds nothing to it. Its
    // Load decodes as `options` say, given by whoever runs the window.
    explicit TForm1(TComponent* Owner, DecodeOptions options = DecodeOptions());

    // Filled by the form description, by name.
    TOpenPictureDialog* OpenPictureDialog1 = nullptr;
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image3 = nullptr;
    TButton* Button2 = nullptr;
    TSavePictureDialog* SavePictureDialog1 = nullptr;
    TButton* Button3 = nullptr;
    TButton* Button4 = nullptr;
    TEdit* Edit1 = nullptr;
    TImage* Image4 = nullptr;
    TImage* Image5 = nullptr;
    TImage* Image6 = nullptr;
    TButton* Button5 = nullptr;
    TImage* Image7 = nullptr;
    TImage* Image8 = nullptr;
    TImage* Image9 = nullptr;

    // "Load": asks for a picture and derives the working, output and channel panes.
    void Button1Click(TObject* Sender);
    // "Button2": turns the output pane into its negative.
    void Button2Click(TObject* Sender);
    // "Button3": draws the histograms of the three channel panes.
    void Button3Click(TObject* Sender);
    // "Save": writes the output pane under the chosen name plus ".jpg".
    void Button4Click(TObject* Sender);
    // A picture file dropped on the window: the Load command with that file.
    void FormDropFile(TObject* Sender);

    // The nine panes, for the commands.
    Panes GetPanes() const;

    // What its Load decodes with; whoever runs the window may change it.
    const DecodeOptions& LoadOptions() const { return loadOptions_; }
    void SetLoadOptions(DecodeOptions options) { loadOptions_ = std::move(options); }

private:
    DecodeOptions loadOptions_;
};

// The one main window, made at start-up.
extern TForm1* Form1;
