// SPDX-License-Identifier: MIT
// Load, Button3, Button2 and Save clicked on the real window, one after the
// other, as a person would; the dialogs and the replace question answered
// through their hooks.
#include "analysis/histogram_command.h"
#include "analysis/load_command.h"
#include "app/window/form1.h"
#include "fixtures.h"
#include "platform/controls/application.h"
#include "platform/controls/confirm.h"

#include <QImageReader>
#include <QTest>
#include <gtest/gtest.h>

TEST(CommandSequence, LoadHistogramNegativeSaveThroughTheWindow)
{
    QTemporaryDir dir;
    const QImage photo = SyntheticPhoto(193, 209);
    const QString picture = WritePng(dir, "photo.png", photo);
    const QString saved = dir.filePath("photo.png.jpg");

    TForm1 form{nullptr};
    form.show();
    QStringList reported;
    Application->OnException = [&](TObject*, Exception* E) { reported << E->Message; };
    QStringList questions;
    SetQuestionAnswerer([&](const String& question) {
        questions << question;
        return true;
    });
    form.OpenPictureDialog1->Chooser = [&](String& name) {
        name = picture;
        return true;
    };
    form.SavePictureDialog1->Chooser = [&](String& name) {
        name = picture; // the loaded picture's own name: ".jpg" follows it
        return true;
    };

    for (TButton* button : {form.Button1, form.Button3, form.Button2, form.Button4})
        QTest::mouseClick(button, Qt::LeftButton);
    Application->OnException = nullptr;
    SetQuestionAnswerer(nullptr);

    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    EXPECT_TRUE(questions.isEmpty()) << "nothing of that name existed";

    // The charts are those of the loaded picture, drawn before the negative.
    PaneSet oracle;
    TOpenPictureDialog dialog;
    dialog.Chooser = [&](String& name) {
        name = picture;
        return true;
    };
    LoadAndSplit(oracle.panes(), &dialog);
    DrawChannelHistograms(oracle.panes());
    TImage* const charts[] = {form.Image7, form.Image8, form.Image9};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PanePixels(charts[i]), PanePixels(oracle[7 + i])) << "histogram pane " << 7 + i;

    // The file holds the negative, and the loaded picture is untouched.
    QImage negative = photo;
    negative.invertPixels();
    QImageReader reader(saved, "bmp");
    EXPECT_EQ(AsRgb32(reader.read()), negative) << reader.errorString().toStdString();
    EXPECT_EQ(AsRgb32(QImage(picture)), photo);
}
