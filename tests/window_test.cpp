// SPDX-License-Identifier: MIT
// The main window as the user meets it: its properties as built from its form
// description, real clicks driving the real file dialog, error reports, tabbing,
// what the panes show on screen, and the application object's start-up.
#include "analysis/load_command.h"
#include "app/window/form1.h"
#include "app/window/statistics_panel.h"
#include "fixtures.h"
#include "platform/controls/application.h"
#include "platform/controls/busy_cursor.h"
#include "platform/controls/decode_escape.h"
#include "platform/controls/readout_tip.h"
#include "platform/graphics/decode_cancellation.h"
#include "platform/graphics/jpeg/jpeg_image.h"
#include "platform/graphics/resample.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QListView>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QAccessible>
#include <QClipboard>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSet>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <stdexcept>

namespace {

// Runs `answer` on the next modal widget of type W once it is up, from inside
// its own event loop, as a person at the screen would act on it.
template <class W> void WhenModalOpens(std::function<void(W*)> answer)
{
    // The timer and its counter live on the heap because this function returns before any modal
    // exists. The callback frees both on the tick that ends the wait, whether or not the widget
    // turned up. The call itself blocks nothing, so it has to come before the click or Execute
    // that opens the modal and then sits in the modal's event loop.
    auto* poll = new QTimer;
    auto* waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, answer] {
        W* modal = qobject_cast<W*>(QApplication::activeModalWidget());
        // Ticks count only while no modal of type W is active. The first 499 of them just return;
        // the 500th falls through to the failure below, about five seconds after the start at 10
        // ms a tick.
        if (!modal && ++*waited < 500)
            return;
        // Stopping comes before the answer, since waiting for activation and answering both run
        // events, and a live timer would enter this callback again. The timer is inside its own
        // timeout signal here, so it is released with deleteLater instead of a plain delete.
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (!modal) {
            ADD_FAILURE() << "no " << W::staticMetaObject.className() << " opened";
            return;
        }
        // A person acts on a window once it is up and has the keyboard.
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        answer(modal);
        // An ASSERT inside `answer` returns from the answer alone and leaves the modal up. Closing
        // it here lets the blocked click or Execute return, so the test ends with a failure and
        // does not hang.
        if (modal->isVisible()) {
            ADD_FAILURE() << "the " << W::staticMetaObject.className() << " stayed open";
            modal->close();
        }
    });
    poll->start(10);
}

// Types the path into the dialog's file name box and clicks its Open (or Save)
// button.
void TypeAndAccept(QFileDialog* dialog, const QString& path)
{
    // fileNameEdit is the object name inside Qt's own file dialog, so this search works on Qt's
    // dialog and not on a platform's native one. A failed ASSERT leaves only this function;
    // WhenModalOpens then finds the dialog still open and closes it.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // The box may already hold a name, and typed characters would be added to it.
    name->clear();
    QTest::keyClicks(name, path);
    // Typing opens the list of completions; Return closes it, as it does for a person.
    if (QAbstractItemView* completions = name->completer() ? name->completer()->popup() : nullptr;
        completions && completions->isVisible())
        QTest::keyClick(completions, Qt::Key_Return);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // Qt's dialog carries just the accept button that fits its mode, so asking for the other one
    // would give null.
    QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                          : QDialogButtonBox::Save);
    ASSERT_NE(accept, nullptr);
    // A click on a disabled button does nothing. Checking first reports that as the cause, where
    // otherwise only the dialog staying open would show.
    ASSERT_TRUE(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
}

// The path is captured by value because the answer runs after this function has returned, once a
// dialog is up.
void WhenDialogOpensChoose(const QString& path)
{
    WhenModalOpens<QFileDialog>([path](QFileDialog* dialog) { TypeAndAccept(dialog, path); });
}

// Makes the file the current one in the dialog's list, as a click on it does.
void PointAt(QFileDialog* dialog, const QString& path)
{
    // The list view works directly on the file system model, so an index taken from that model can
    // be handed to the view without mapping it through a proxy. Only the current item changes;
    // nothing is accepted and the dialog stays open.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(list->model());
    ASSERT_NE(files, nullptr);
    list->setCurrentIndex(files->index(path));
}

// Leaves the dialog through its real Cancel button. Like the other helpers that wait for a modal,
// it must be called before the click that opens the dialog.
void WhenDialogOpensCancel()
{
    WhenModalOpens<QFileDialog>([](QFileDialog* dialog) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
}

// Fixture with a shown TForm1 and an exception handler that records what a click lets out. Each
// error adds one entry to `reported` and one to `senders`, so the same index in both lists speaks
// of the same error. Tests that raise several errors either clear the lists in between or count on
// from the earlier size.
class MainWindow : public ::testing::Test {
protected:
    MainWindow()
    {
        form.show();
        // The handler belongs to the global Application object but captures this fixture, so it
        // must not outlive the fixture.
        Application->OnException = [this](TObject* Sender, Exception* E) {
            reported << E->Message;
            senders.push_back(Sender);
        };
    }
    // The destructor's body runs before the members go. Taking the handler away here means that
    // nothing raised while the form is torn down can reach the lists, which are destroyed before
    // the form.
    ~MainWindow() override { Application->OnException = nullptr; }

    void Click(TButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The answer is arranged first, since the click returns only after the dialog has closed and
    // the load command has ended. When this function returns, the panes and `reported` already
    // show the outcome.
    void LoadThroughDialog(const QString& path)
    {
        WhenDialogOpensChoose(path);
        Click(form.Button1);
    }

    // What the Load command alone makes of the file, on panes of its own.
    void LoadByCommand(PaneSet& oracle, const QString& path)
    {
        // The Chooser stands in for the dialog: it fills in the name and returns true as if the
        // user had accepted. No window opens, and the same command runs on the oracle's panes,
        // which gives the expected pixels without the form taking part.
        TOpenPictureDialog dialog;
        dialog.Chooser = [path](String& name) {
            name = path;
            return true;
        };
        LoadAndSplit(oracle.panes(), &dialog);
    }

    // Panes are numbered from 1 as in their names, so Pane(1) is Image1 at index 0. There is no
    // range check; the number must lie in 1 to 9.
    TImage* Pane(int number) const
    {
        TImage* const panes[] = {form.Image1, form.Image2, form.Image3, form.Image4, form.Image5,
                                 form.Image6, form.Image7, form.Image8, form.Image9};
        return panes[number - 1];
    }

    // Members are destroyed in reverse order, so the form goes before the directory, and the files
    // written for a test exist for as long as the window does.
    QTemporaryDir dir;
    TForm1 form{nullptr};
    QStringList reported;
    std::vector<TObject*> senders;
};

// One expected control: its name and class, its place in the client area, its text and its tab
// place. `caption` is null for the panes and the statistics panel, so it may be read only for
// buttons and the edit box.
struct ControlRow {
    const char* name;
    const char* className;
    int left, top, width, height;
    const char* caption; // a button's caption or the edit box's text
    int tabOrder;        // the panes' places come after the form table's
};

// The order of the rows matters: it is the order in which the form creates its components, and the
// test compares it with Components() directly. Tab order is a separate matter. Image1 is made
// first yet has tab place 6, while Button1 comes tenth and has place 0.
const ControlRow kControls[] = {
    {"Image1", "TImage", 0, 0, 193, 209, nullptr, 6},
    {"Image2", "TImage", 0, 216, 193, 209, nullptr, 7},
    {"Image3", "TImage", 0, 432, 193, 209, nullptr, 8},
    {"Image4", "TImage", 296, 0, 193, 209, nullptr, 9},
    {"Image5", "TImage", 296, 216, 193, 209, nullptr, 10},
    {"Image6", "TImage", 296, 432, 193, 209, nullptr, 11},
    {"Image7", "TImage", 496, 0, 256, 256, nullptr, 12},
    {"Image8", "TImage", 496, 264, 256, 256, nullptr, 13},
    {"Image9", "TImage", 496, 528, 256, 256, nullptr, 14},
    {"Button1", "TButton", 208, 56, 75, 25, "Load", 0},
    {"Button2", "TButton", 208, 96, 75, 25, "Button2", 1},
    {"Button3", "TButton", 208, 136, 75, 25, "Button3", 2},
    {"Button4", "TButton", 208, 216, 75, 25, "Save", 3},
    {"Edit1", "TEdit", 216, 24, 49, 21, "1", 4},
    {"Button5", "TButton", 208, 176, 75, 25, "Button5", 5},
    // Not one of the window's first seventeen: in the free area right of the histograms.
    {"StatisticsPanel1", "TStatisticsPanel", 760, 0, 315, 740, nullptr, 15},
};

} // namespace

TEST_F(MainWindow, WindowHasTheDescribedProperties)
{
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.Left, 182);
    EXPECT_EQ(form.Top, 106);
    EXPECT_EQ(form.Width, 1095);
    EXPECT_EQ(form.Height, 818);
    // frameGeometry includes the title bar and borders, so the four properties describe the outer
    // window, and the client area is smaller than 1095 by 818.
    EXPECT_EQ(form.frameGeometry(), QRect(182, 106, 1095, 818)) << "the window itself, not only the property";
    EXPECT_EQ(form.Caption, "Form1");
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(form.Color, clBtnFace);
    // clBtnFace is a system colour and no fixed RGB value, so the window's background is compared
    // with the colour the application's palette has for buttons.
    EXPECT_EQ(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(form.Font->Charset, DEFAULT_CHARSET);
    EXPECT_EQ(form.Font->Color, clWindowText);
    EXPECT_EQ(form.Font->Height, -11);
    EXPECT_EQ(form.Font->Name, "MS Sans Serif");
    EXPECT_EQ(form.Font->Style, 0u);
    // A negative font height gives the size of the characters in pixels, so -11 becomes a Qt font
    // of pixel size 11.
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.Button1->font().pixelSize(), 11) << "controls take the window's font";
    // The named face need not be installed. QFontInfo tells which family the font really resolved
    // to, and that family has to be one the font database knows.
    EXPECT_TRUE(QFontDatabase::hasFamily(QFontInfo(form.font()).family()));
    EXPECT_EQ(form.PixelsPerInch, 96);
    EXPECT_EQ(form.TextHeight, 13);
    EXPECT_FALSE(form.OldCreateOrder);
}

TEST_F(MainWindow, ControlsStandWhereTheDescriptionPutsThem)
{
    // The created names are collected in the order of Components() and must equal the sixteen rows
    // of kControls followed by the two dialogs. A component added to the form, or moved within its
    // description, has to be entered in the table at the same position.
    std::vector<String> created;
    for (TComponent* component : form.Components())
        created.push_back(component->Name);
    std::vector<String> expected;
    for (const ControlRow& row : kControls)
        expected.push_back(QString::fromLatin1(row.name));
    expected.push_back("OpenPictureDialog1");
    expected.push_back("SavePictureDialog1");
    EXPECT_EQ(created, expected) << "made in the description's order, all owned by the window";

    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        // A name that is not found, or that belongs to something other than a control, gives null
        // here. The ASSERT stops the test before the pointer is used.
        auto* control = dynamic_cast<TControl*>(form.FindComponent(row.name));
        ASSERT_NE(control, nullptr);
        QWidget* widget = control->Widget();
        EXPECT_EQ(control->Parent, static_cast<TControl*>(&form));
        EXPECT_EQ(widget->parentWidget(), form.ClientWidget()) << "inside the window's client area";
        EXPECT_TRUE(widget->isVisible());
        // The position is checked twice: the properties against the table here, and the Qt
        // widget's own geometry just after. A setter that stored the number without moving the
        // widget would pass one check and fail the other.
        EXPECT_EQ(QRect(control->Left, control->Top, control->Width, control->Height),
                  QRect(row.left, row.top, row.width, row.height));
        EXPECT_EQ(widget->geometry(), QRect(row.left, row.top, row.width, row.height));
        EXPECT_EQ(control->TabOrder, row.tabOrder);
        // The object's real class picks the branch, and the row must then name that same class. A
        // row with the wrong class therefore fails, and a control of some other class ends in the
        // last branch.
        if (auto* image = dynamic_cast<TImage*>(control)) {
            EXPECT_STREQ(row.className, "TImage");
            EXPECT_TRUE(image->Stretch);
            EXPECT_EQ(image->Picture->Graphic, nullptr) << "every pane starts empty";
        } else if (auto* button = dynamic_cast<TButton*>(control)) {
            EXPECT_STREQ(row.className, "TButton");
            EXPECT_EQ(button->Caption, row.caption);
            EXPECT_EQ(button->text(), row.caption);
        } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
            EXPECT_STREQ(row.className, "TEdit");
            EXPECT_EQ(edit->Text, row.caption);
            EXPECT_EQ(edit->text(), row.caption);
        } else if (dynamic_cast<TStatisticsPanel*>(control)) {
            EXPECT_STREQ(row.className, "TStatisticsPanel");
        } else {
            ADD_FAILURE() << "unexpected class";
        }
    }
    EXPECT_EQ(form.FindComponent("Image4"), form.Image4) << "fields are bound by name";
    EXPECT_EQ(form.FindComponent("OpenPictureDialog1"), form.OpenPictureDialog1);
    EXPECT_EQ(form.FindComponent("SavePictureDialog1"), form.SavePictureDialog1);
    // An empty Chooser is what makes the Load button open the real file dialog. Tests that set one
    // put it back to null for the same reason.
    EXPECT_FALSE(form.OpenPictureDialog1->Chooser) << "the real dialog, not a stand-in";
    EXPECT_TRUE(form.OpenPictureDialog1->FileName.isEmpty());
    for (TButton* bound : {form.Button1, form.Button2, form.Button3, form.Button4})
        EXPECT_TRUE(bound->OnClick);
    EXPECT_FALSE(form.Button5->OnClick) << "Button5 has no handler";
}

TEST_F(MainWindow, LoadThroughTheRealDialogGivesTheLoadCommandsPanes)
{
    const QString path = WritePng(dir, "photo.png", SyntheticPhoto(300, 180));
    LoadThroughDialog(path);
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    EXPECT_EQ(form.OpenPictureDialog1->FileName, path);

    // The oracle loads the same file by calling the command directly, so a difference in the panes
    // points to the way the form wires its button, dialog and panes, not to the picture
    // processing.
    PaneSet oracle;
    LoadByCommand(oracle, path);
    ASSERT_NE(form.Image1->Picture->Graphic, nullptr);
    // The source pane keeps the picture at its own 300 by 180. Stretching to the pane's size
    // happens only when it is drawn.
    EXPECT_EQ(form.Image1->Picture->Graphic->Width, 300);
    EXPECT_EQ(form.Image1->Picture->Graphic->Height, 180);
    for (int pane = 2; pane <= 6; ++pane)
        EXPECT_EQ(PanePixels(Pane(pane)), PanePixels(oracle[pane])) << "pane " << pane;
    for (int pane = 7; pane <= 9; ++pane)
        EXPECT_EQ(Pane(pane)->Picture->Graphic, nullptr) << "Load leaves the histograms alone";
}

TEST_F(MainWindow, CancelBeforeAnythingWasLoadedGivesWhiteAndSolidChannels)
{
    WhenDialogOpensCancel();
    Click(form.Button1);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(form.Image1->Picture->Graphic, nullptr);
    // Entry pane - 2 belongs to the pane. TColor holds red in the low byte, so 0x0000FF is solid
    // red for pane 4, 0x00FF00 green for pane 5 and 0xFF0000 blue for pane 6. A white working
    // image has 255 in each channel, which is why the channel panes come out solid. Each of these
    // panes has 193 × 209 = 40,337 pixels.
    const TColor expected[] = {clWhite, clWhite, 0x0000FF, 0x00FF00, 0xFF0000};
    for (int pane = 2; pane <= 6; ++pane)
        EXPECT_EQ(PanePixels(Pane(pane)), std::vector<TColor>(193 * 209, expected[pane - 2])) << "pane " << pane;
}

TEST_F(MainWindow, ARejectedFileIsReportedAndTheWindowGoesOn)
{
    // A picture of exactly 193 by 209 already has the size of the panes, so pixels can be compared
    // without scaling coming into it.
    const QString good = WritePng(dir, "good.png", SyntheticPhoto(193, 209));
    LoadThroughDialog(good);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    // Taken after the good load, so the later comparison shows whether the rejected file touched
    // an output that really held something.
    const std::vector<TColor> before = PanePixels(form.Image3);

    const QString bad = WriteFile(dir, "bad.png", "this is no PNG file");
    LoadThroughDialog(bad);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(bad)) << reported[0].toStdString();
    EXPECT_EQ(senders[0], static_cast<TObject*>(form.Button1));
    EXPECT_EQ(PanePixels(form.Image3), before) << "the command ended before any pane changed";

    const QString other = WritePng(dir, "other.png", SyntheticPhoto(193, 209, true));
    LoadThroughDialog(other);
    // The list was not cleared, so a count still at 1 means that the third load reported nothing
    // new.
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(CanvasImage(form.Image2), AsRgb32(SyntheticPhoto(193, 209, true))) << "the window still works";
}

TEST_F(MainWindow, WithoutAHandlerTheErrorIsShownInAMessageBox)
{
    // The fixture's handler is taken away, so the application object falls back on its own message
    // box.
    Application->OnException = nullptr;
    const QString bad = WriteFile(dir, "bad.png", "this is no PNG file");
    QString shown;
    // Both waits run side by side. While the file dialog is the active modal, the wait for a
    // message box sees a widget of another type and goes on counting, so its limit of about five
    // seconds also covers the time spent in the file dialog.
    WhenDialogOpensChoose(bad);
    WhenModalOpens<QMessageBox>([&shown](QMessageBox* box) {
        shown = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    Click(form.Button1);
    EXPECT_TRUE(shown.contains(bad)) << shown.toStdString();
    EXPECT_TRUE(form.isVisible());

    // Cancelling with nothing ever loaded gives the solid channels again, so a fully red Image4
    // shows that the command ran to its end after the error.
    WhenDialogOpensCancel();
    Click(form.Button1);
    EXPECT_EQ(PanePixels(form.Image4), std::vector<TColor>(193 * 209, 0x0000FF)) << "the window still works";
}

TEST_F(MainWindow, ExceptionsOfEveryKindStopAtTheClick)
{
    struct Case {
        const char* what;
        std::function<void()> raise;
        QString message;
    };
    // Three kinds of throw reach the click handler: the library's own Exception, a standard
    // exception whose what() becomes the message, and a plain int, which has no text and is
    // reported with an empty message. If any of them got past the click, it would travel through
    // Qt's event code.
    const Case cases[] = {
        {"Exception", [] { throw EInvalidGraphic("Cannot load it."); }, "Cannot load it."},
        {"std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"anything else", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        // Button5 has no handler of its own, so it can carry the throwing one without displacing a
        // command. The handler refers to the loop's current case, so it is replaced on each pass.
        form.Button5->OnClick = [&c](TObject*) { c.raise(); };
        Click(form.Button5);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0], c.message);
    }
    // The last handler still refers to an element of `cases`, which ends with this function, so it
    // must not stay on the button.
    form.Button5->OnClick = nullptr;
}

// Escape pressed while a picture decodes stops the decode: the click ends as a
// failed decode ends it, with its own message; input meanwhile starts nothing.
TEST_F(MainWindow, EscapeDuringADecodeCancelsTheLoad)
{
    const QString good = WritePng(dir, "good.png", SyntheticPhoto(193, 209));
    LoadThroughDialog(good);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    // Panes 3 to 6 are kept from the first load, at index pane - 3, to show afterwards that the
    // cancelled command never got as far as writing them.
    std::vector<std::vector<TColor>> before;
    for (int pane = 3; pane <= 6; ++pane)
        before.push_back(PanePixels(Pane(pane)));

    // Every decode asks at once, not only one that runs long.
    const DecodeOptions saved = form.LoadOptions();
    DecodeOptions asking = saved;
    asking.cancel = EscapeCancelToken(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    form.SetLoadOptions(asking);
    // The picture is 386 by 418, twice the pane on each axis, so it differs in size from the one
    // loaded before.
    const QString slow = MakeJpeg(dir, "slow.jpg", SyntheticPhoto(386, 418), {"-progressive"});
    int negatives = 0;
    // Button2's own command is replaced by a counter, so a click that gets through shows as a
    // number and changes no pane.
    form.Button2->OnClick = [&negatives](TObject*) { ++negatives; };
    // The Chooser runs inside the Load command, after the click and before the decode. Whatever it
    // posts is therefore waiting in the queue when the decode first asks about Escape.
    form.OpenPictureDialog1->Chooser = [&](String& name) {
        name = slow;
        // Pending when the decode starts: a click on Button2, then Escape.
        QTest::mouseClick(form.Button2, Qt::LeftButton); // before the decode: runs
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // postEvent only queues the event and takes ownership of it, so each one is made with
            // new and must not be deleted here. QTest::mouseClick above delivers at once instead,
            // which is why that click is counted and this one waits.
            QCoreApplication::postEvent(form.Button2, new QMouseEvent(type, QPointF(5, 5), QPointF(5, 5),
                                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        return true;
    };
    Click(form.Button1);
    // The options, the Chooser and the counter are put back before any ASSERT, since an ASSERT
    // leaves the function at once. The two lambdas refer to local variables, and the later loads
    // need the normal options and the real dialog.
    form.SetLoadOptions(saved);
    form.OpenPictureDialog1->Chooser = nullptr;
    form.Button2->OnClick = nullptr;

    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], QStringLiteral("Loading \"%1\" was cancelled.").arg(slow));
    EXPECT_EQ(senders[0], static_cast<TObject*>(form.Button1));
    // The direct click made the count 1. Had the queued press and release been delivered as a
    // click too, it would be 2.
    EXPECT_EQ(negatives, 1) << "the click that came during the decode was dropped";
    EXPECT_EQ(PanePixels(Pane(2)), std::vector<TColor>(193 * 209, clWhite));
    for (int pane = 3; pane <= 6; ++pane)
        EXPECT_EQ(PanePixels(Pane(pane)), before[pane - 3]) << "pane " << pane;
    // When a JPEG's decode is stopped, the source pane already holds the new TJPEGImage and pane 2
    // has been left white, while panes 3 to 6 still show the earlier picture. The other formats,
    // in the next test, leave the source pane's former graphic in place.
    ASSERT_NE(dynamic_cast<TJPEGImage*>(static_cast<TGraphic*>(form.Image1->Picture->Graphic)), nullptr);
    EXPECT_TRUE(form.isVisible());

    // Without Escape, the same file loads.
    LoadThroughDialog(slow);
    EXPECT_EQ(reported.size(), 1);
    PaneSet oracle;
    LoadByCommand(oracle, slow);
    EXPECT_EQ(PanePixels(Pane(2)), PanePixels(oracle[2]));
}

// Escape stops the decode of every format as it stops a JPEG's: the readers
// that cannot be asked as they go read on a helper thread while the window's
// thread asks. The click ends with the cancellation's message, the source pane
// keeps its picture, and input meanwhile starts nothing.
TEST_F(MainWindow, EscapeCancelsTheDecodeOfEveryFormat)
{
    const QImage photo = SyntheticPhoto(386, 418);
    const QString png = WritePng(dir, "start.png", SyntheticPhoto(193, 209));
    // Runs the converter with the given arguments and the output path added as the last one, and
    // returns that path. It serves the formats that the test does not write with Encoded or
    // WritePng.
    const auto made = [this](const QString& name, const QStringList& convert) {
        RunProgram(CONVERT_PROGRAM, convert + QStringList{dir.filePath(name)});
        return dir.filePath(name);
    };
    const QString source = WritePng(dir, "photo-source.png", photo);
    // The order counts: files[2], the TIFF, is used again after the loop.
    const QString files[] = {
        WritePng(dir, "photo.png", photo),
        WriteFile(dir, "photo.bmp", Encoded(photo, "BMP")),
        WriteFile(dir, "photo.tif", Encoded(photo, "TIFF")),
        WriteFile(dir, "photo.webp", Encoded(photo, "WEBP")),
        made("photo.gif", {source}),
        made("photo.tga", {source}),
        made("photo.pgm", {source, "-colorspace", "Gray", "-depth", "10"}), // maxval 1023: Prism's own reader
    };
    // The options are saved once and serve as the base of each changed copy, so no changed token
    // carries over from one file to the next.
    const DecodeOptions saved = form.LoadOptions();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        reported.clear();
        senders.clear();
        // Each round starts by loading the same PNG, so the source pane and the output have a
        // known content and nothing is left from the format tested before.
        LoadThroughDialog(png);
        ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
        // The address is kept, not the pixels: after the cancelled load the pane must still hold
        // this very object.
        const TGraphic* before = form.Image1->Picture->Graphic;
        const std::vector<TColor> output = PanePixels(Pane(3));

        // Every decode asks at once, not only one that runs long.
        DecodeOptions asking = saved;
        asking.cancel = EscapeCancelToken(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        form.SetLoadOptions(asking);
        int negatives = 0;
        form.Button2->OnClick = [&negatives](TObject*) { ++negatives; };
        // No direct click is made here, unlike in the JPEG test, so the expected count is 0. The
        // press, the release and the Escape key are all queued before the decode begins.
        form.OpenPictureDialog1->Chooser = [&](String& name) {
            name = file;
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(
                    form.Button2,
                    new QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            }
            QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            return true;
        };
        Click(form.Button1);
        form.SetLoadOptions(saved);
        form.OpenPictureDialog1->Chooser = nullptr;
        form.Button2->OnClick = nullptr;
        // Anything still queued is delivered now, before the next load opens its dialog, and
        // cannot mix with that load's input.
        QCoreApplication::processEvents();

        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0], QStringLiteral("Loading \"%1\" was cancelled.").arg(file));
        EXPECT_EQ(senders[0], static_cast<TObject*>(form.Button1));
        EXPECT_EQ(negatives, 0) << "the click that came during the decode was dropped";
        EXPECT_EQ(static_cast<const TGraphic*>(form.Image1->Picture->Graphic), before);
        EXPECT_EQ(PanePixels(Pane(3)), output);
        EXPECT_TRUE(form.isVisible());

        // Without Escape, the same file loads.
        reported.clear();
        LoadThroughDialog(file);
        EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
        EXPECT_NE(static_cast<const TGraphic*>(form.Image1->Picture->Graphic), before);
    }

    // Past 200 ms the busy cursor shows while Qt's reader reads: the window's
    // thread handles events as it waits. The question is first asked once the
    // cursor is due, and answers after it has let the events run.
    std::optional<Qt::CursorShape> seen;
    // This token replaces the Escape question with one that looks at the cursor. It answers yes as
    // soon as an override cursor has been seen, so the load ends as cancelled though no key was
    // pressed.
    DecodeOptions late = saved;
    late.cancel = std::make_shared<const DecodeCancelToken>(
        [&seen] {
            // Sleeping 50 ms past the delay blocks the window's thread until the cursor's timer is
            // overdue. The timer can act only when events run, which happens in the EscapePending
            // call that follows, so the cursor must be read after that call and not before it.
            std::this_thread::sleep_for(std::chrono::milliseconds(BusyCursorWhileRunning::kDelayMs + 50));
            const bool escape = EscapePending();
            // There is no override cursor until the busy cursor is set, and the pointer is then
            // null. In that case `seen` stays empty, the answer is no, and the next question
            // sleeps and looks again.
            if (const QCursor* cursor = QGuiApplication::overrideCursor())
                seen = cursor->shape();
            return escape || seen.has_value();
        },
        std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    form.SetLoadOptions(late);
    reported.clear();
    LoadThroughDialog(files[2]);
    // The token refers to the local variable `seen`, so the form must give it up before this
    // function ends.
    form.SetLoadOptions(saved);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, Qt::WaitCursor);
    EXPECT_EQ(reported, QStringList({QStringLiteral("Loading \"%1\" was cancelled.").arg(files[2])}));
    // Override cursors are stacked, and null means that the stack is empty: the one set during the
    // load was taken off, also on the path through the cancellation.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "restored when the command ends";
}

TEST_F(MainWindow, TabMovesThroughTheButtonsAndTheEditBoxInOrderThenThePanesAndTheStatistics)
{
    // Keyboard focus belongs to the active window. Until the form is active, focusWidget() can be
    // null and Tab would have nothing to start from.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Button1->setFocus();
    QStringList visited;
    // There are 18 stops: six among the buttons and the edit box, nine panes and three level
    // histograms. The nineteenth name shows that Tab wraps round to Button1.
    for (int i = 0; i < 19; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        visited << focused->objectName();
        // The key goes to whichever widget has the focus at that moment, so each step depends on
        // the one before, and a control that swallowed Tab would appear twice in the list.
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, QStringList({"Button1", "Button2", "Button3", "Button4", "Edit1", "Button5", "Image1", "Image2",
                                    "Image3", "Image4", "Image5", "Image6", "Image7", "Image8", "Image9", "RedLevels",
                                    "GreenLevels", "BlueLevels", "Button1"}));
}

TEST_F(MainWindow, EveryControlTellsAssistiveTechnologyWhatItDoesOrHolds)
{
    QSet<QString> names;
    QSet<QString> descriptions;
    // The form itself comes first, then its components that are controls. The two dialogs are
    // components but not controls, so the cast leaves them out: 1 + 16 = 17.
    std::vector<TControl*> controls{&form};
    for (TComponent* component : form.Components())
        if (auto* control = dynamic_cast<TControl*>(component))
            controls.push_back(control);
    ASSERT_EQ(controls.size(), 17u);
    for (TControl* control : controls) {
        SCOPED_TRACE(control->Name.operator String().toStdString());
        // The name and description are read back through Qt's accessibility interface, which is
        // what a screen reader asks, and then compared with the properties, so a property that
        // never reached the widget would be noticed.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control->Widget());
        ASSERT_NE(accessible, nullptr);
        const QString name = accessible->text(QAccessible::Name);
        const QString description = accessible->text(QAccessible::Description);
        EXPECT_EQ(name, control->AccessibleName.operator String());
        EXPECT_EQ(description, control->AccessibleDescription.operator String());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_NE(name, control->Name.operator String()) << "a name that says more than the component's";
        EXPECT_FALSE(description.isEmpty());
        EXPECT_NE(description, name);
        names << name;
        descriptions << description;
    }
    // A set keeps one copy of equal strings, so 17 entries for 17 controls means that no two of
    // them match.
    EXPECT_EQ(names.size(), 17) << "no two controls announced alike";
    EXPECT_EQ(descriptions.size(), 17);
    EXPECT_EQ(form.Button2->text(), "Button2") << "captions stay as they are";
    EXPECT_EQ(form.windowTitle(), "Form1");
}

TEST_F(MainWindow, AFocusedPaneReadsThePixelUnderItsKeyboardCursor)
{
    LoadThroughDialog(WritePng(dir, "photo.png", SyntheticPhoto(300, 180)));
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Each case sends its keys from the position (0, 0). An arrow moves one pixel and Shift with
    // an arrow moves ten. In pane 3, Shift+Right and Shift+Down reach (10, 10), and Left goes back
    // to (9, 10). In pane 4, Left and Up stay at (0, 0), since the cursor stops at the edge.
    const struct {
        int pane;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QPoint cursor;
    } cases[] = {
        {1, {}, QPoint(0, 0)},
        {2, {{Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Down, {}}}, QPoint(2, 1)},
        {3, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Left, {}}}, QPoint(9, 10)},
        {4, {{Qt::Key_Left, {}}, {Qt::Key_Up, {}}}, QPoint(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane);
        TImage* pane = Pane(c.pane);
        pane->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(pane->hasFocus());
        QCoreApplication::processEvents();
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(pane, key, modifiers);
        EXPECT_EQ(pane->KeyboardCursor(), c.cursor);
        // The text the pointer gets over that pixel, and the pixel's own levels.
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), pane->TooltipAt(c.cursor));
        // Pane 1 is left out because it shows a 300 by 180 picture stretched to the pane, so a
        // position in the pane is not a position in the picture. For the others the two are the
        // same.
        if (c.pane >= 2) {
            // Pixels are stored row by row, so with a width of 193 the cursor (2, 1) is entry 1 ×
            // 193 + 2 = 195. Red is in the lowest byte, then green, then blue, which is the order
            // the shifts below take them out in.
            const TColor value = PanePixels(pane)[c.cursor.y() * pane->PaneWidth() + c.cursor.x()];
            EXPECT_TRUE(QToolTip::text().endsWith(QStringLiteral("x %1, y %2: red %3, green %4, blue %5")
                                                      .arg(c.cursor.x())
                                                      .arg(c.cursor.y())
                                                      .arg(value & 0xFF)
                                                      .arg((value >> 8) & 0xFF)
                                                      .arg((value >> 16) & 0xFF)))
                << QToolTip::text().toStdString();
        }
    }
    // A click puts the cursor where it points.
    QTest::mouseClick(Pane(6), Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_TRUE(Pane(6)->hasFocus());
    EXPECT_EQ(Pane(6)->KeyboardCursor(), QPoint(40, 30));
    QTest::keyClick(Pane(6), Qt::Key_Down);
    EXPECT_EQ(Pane(6)->KeyboardCursor(), QPoint(40, 31));
    // Far past the edge, the cursor stops on the last pixel.
    TImage* pane = Pane(5);
    pane->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(pane, Qt::Key_Right, Qt::ShiftModifier);
    // Thirty steps of ten would reach 300, but the last column of a pane 193 pixels wide is 192.
    EXPECT_EQ(pane->KeyboardCursor().x(), 192);
}

TEST_F(MainWindow, CtrlCOnAFocusedPaneCopiesItsPicture)
{
    // A pane holding nothing leaves the clipboard as it is.
    QGuiApplication::clipboard()->setText("before");
    Pane(3)->setFocus(Qt::TabFocusReason);
    QTest::keySequence(Pane(3), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    const QImage photo = SyntheticPhoto(300, 180);
    LoadThroughDialog(WritePng(dir, "photo.png", photo));
    // Button3 fills the histogram panes. Without this click pane 8 would be empty, and copying it
    // would leave the clipboard alone as pane 3 did above.
    Click(form.Button3);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The source pane's picture at its own size, every other pane's bitmap.
    const std::pair<int, QImage> cases[] = {
        {1, photo},
        {2, CanvasImage(form.Image2)},
        {4, CanvasImage(form.Image4)},
        {6, CanvasImage(form.Image6)},
        {8, CanvasImage(form.Image8)},
    };
    for (const auto& [pane, expected] : cases) {
        SCOPED_TRACE(pane);
        // Clearing first keeps a copy that did nothing from passing on the image left by the case
        // before.
        QGuiApplication::clipboard()->clear();
        Pane(pane)->setFocus(Qt::TabFocusReason);
        QTest::keySequence(Pane(pane), QKeySequence::Copy);
        const QImage copied = QGuiApplication::clipboard()->image();
        ASSERT_FALSE(copied.isNull());
        // Two QImages of different formats are never equal, so both sides are brought to the same
        // 32-bit format before they are compared.
        EXPECT_EQ(AsRgb32(copied), AsRgb32(expected));
    }
}

// The pointer moving over a widget, as the window system reports it.
void MovePointer(QWidget* widget, QPoint at)
{
    // The event carries the position both in the widget and on the screen, as handlers may read
    // either. It is delivered at once and the real pointer does not move; no button is held, so
    // this is a plain hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The tooltip window, where it is on the screen.
QRect ShownTipPlace()
{
    // Without a tooltip window the result is an empty rectangle, which intersects nothing. Callers
    // therefore also check that a tooltip shows, or what it says, before they rely on there being
    // no overlap.
    QWidget* tip = ShownTip();
    return tip ? tip->frameGeometry() : QRect();
}

QRect OnScreen(const QWidget* widget)
{
    // The widget's area in screen coordinates, the same system the tooltip's frame is given in, so
    // that the two rectangles can be compared.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

TEST_F(MainWindow, ReadoutsStandBesideWhatIsReadNotOverIt)
{
    LoadThroughDialog(WritePng(dir, "photo.png", SyntheticPhoto(300, 180)));
    Click(form.Button3);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    // The pointer resting on a pane, and moving on it once the readout shows.
    for (int pane : {1, 5, 7, 9}) {
        SCOPED_TRACE(pane);
        // The three points lie near the middle, near the lower left corner and near the upper
        // right corner, so a tooltip placed at a fixed offset from the pointer would cover the
        // pane for at least one of them.
        for (const QPoint at : {QPoint(100, 100), QPoint(10, 200), QPoint(180, 5)}) {
            QHelpEvent rest(QEvent::ToolTip, at, Pane(pane)->mapToGlobal(at));
            QApplication::sendEvent(Pane(pane), &rest);
            ASSERT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), Pane(pane)->TooltipAt(at));
            const QRect tip = ShownTipPlace();
            EXPECT_FALSE(tip.intersects(OnScreen(Pane(pane)))) << "over the pane";
            const QPoint pointer = Pane(pane)->mapToGlobal(at);
            // The level check applies only where the point is on the usable screen. Image9 ends
            // 784 pixels below the top of the client area, in a window that starts at 106, so on a
            // low screen the point can lie past the edge, where no tooltip can stand level with
            // it.
            if (Pane(pane)->screen()->availableGeometry().contains(pointer)) {
                EXPECT_TRUE(tip.top() <= pointer.y() && pointer.y() <= tip.bottom()) << "level with the pointer";
            }
            // A small move within the same pane, such as (100, 100) to (107, 103), must update the
            // readout that is already showing and keep it off the pane.
            const QPoint moved = at + QPoint(7, 3);
            MovePointer(Pane(pane), moved);
            EXPECT_EQ(QToolTip::text(), Pane(pane)->TooltipAt(moved));
            EXPECT_FALSE(ShownTipPlace().intersects(OnScreen(Pane(pane)))) << "over the pane, once moved";
            // Each point starts without a tooltip, so the next one is placed afresh and is not a
            // moved copy of this one.
            QToolTip::hideText();
        }
    }
    // The keyboard cursor's readout, beside its pane too.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Pane(8)->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QTest::keyClick(Pane(8), Qt::Key_Right);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_FALSE(ShownTipPlace().intersects(OnScreen(Pane(8))));

    // The statistics panel: its small histograms show no tooltip (the readout
    // line tells their levels), and its hint stands beside it.
    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    // The focus leaves pane 8 first, so its keyboard readout has no reason to come back. QToolTip
    // hides with a short delay, hence the wait: without it, the check that the histogram shows
    // none could see the old tooltip.
    form.Button1->setFocus();
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    const QPoint onPlot(40, panel->Plot(0)->height() / 2);
    QHelpEvent onHistogram(QEvent::ToolTip, onPlot, panel->Plot(0)->mapToGlobal(onPlot));
    QApplication::sendEvent(panel->Plot(0), &onHistogram);
    EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    // The event is sent to one figure's label inside the panel, and the text expected is the
    // panel's own hint. Resting on a part of the panel thus counts as resting on the panel.
    QLabel* figure = panel->Figures(1)->Cell(2, 1);
    QHelpEvent onFigures(QEvent::ToolTip, QPoint(2, 2), figure->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(figure, &onFigures);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), panel->Hint.operator String());
    EXPECT_FALSE(ShownTipPlace().intersects(OnScreen(panel)));
    QToolTip::hideText();
}

// Numbers as one locale writes them, in every readout and in the panel; the
// copied table in plain digits whatever the locale.
TEST_F(MainWindow, NumbersAreWrittenOneWayByTheWindowsLocale)
{
    // All 100 × 50 = 5,000 pixels have one colour, so each figure is known beforehand: the red
    // mean is 200, level 200 of red holds every pixel, and any other red level holds none.
    QImage flat(100, 50, QImage::Format_RGB32);
    flat.fill(qRgb(200, 17, 0));
    const QString path = WritePng(dir, "flat.png", flat);
    LoadThroughDialog(path);
    Click(form.Button3);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                               QLocale(QLocale::Hindi, QLocale::India)};
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        // Setting the locale on the form passes it on to its child widgets. The picture is not
        // loaded again, so the texts must be written anew from figures that are already there.
        form.setLocale(locale);
        QCoreApplication::processEvents();
        // Two pixel counts appear side by side: 5,000 for the picture as loaded and 193 × 209 =
        // 40,337 for the working image. Both are formatted by the locale under test, so the
        // expected text follows its digits and grouping.
        const QString count = locale.toString(5000);
        const QString pixels = locale.toString(40337);
        // The histogram pane's readout.
        const QString tip = form.Image7->TooltipAt(QPoint(200, 100));
        // (It counts the channel pane, the working image's size.)
        EXPECT_TRUE(tip.contains("Level " + locale.toString(200) + ": " + pixels + " pixels")) << tip.toStdString();
        EXPECT_TRUE(tip.contains("Mean " + locale.toString(200.0, 'f', 2))) << tip.toStdString();
        // The panel's readout line and its text.
        MovePointer(panel->Plot(0), QPoint(1 + 200, 10));
        // In the small histogram, level n stands at x = 1 + n, so pointing at 201 reads level 200.
        // All 5,000 pixels are there, and 100.0 with three significant digits is written as 100.
        EXPECT_EQ(panel->ReadoutText(), "Red level " + locale.toString(200) + ": " + count + " pixels (" +
                                            locale.toString(100.0, 'g', 3) + "%)");
        EXPECT_TRUE(panel->SummaryText().contains("(" + count + " pixels)")) << panel->SummaryText().toStdString();
        EXPECT_TRUE(panel->SummaryText().contains("(" + pixels + " pixels)"));
        EXPECT_TRUE(panel->FiguresText(0).contains("mean\t" + locale.toString(200.0, 'f', 2)))
            << panel->FiguresText(0).toStdString();
        // A picture pane's readout.
        EXPECT_TRUE(form.Image2->TooltipAt(QPoint(3, 4))
                        .endsWith("x " + locale.toString(3) + ", y " + locale.toString(4) + ": red " +
                                  locale.toString(200) + ", green " + locale.toString(17) + ", blue " +
                                  locale.toString(0)));
        // What is copied.
        const QString table = panel->StatisticsText();
        // The columns are separated by tabs: red, green and blue of the picture, then the same
        // three of the working image. The counts have no grouping, which keeps the copied table
        // the same in each locale of the loop.
        EXPECT_TRUE(table.contains("\npixels\t5000\t5000\t5000\t40337\t40337\t40337\n")) << table.toStdString();
        EXPECT_TRUE(table.contains("\nmean\t200\t17\t0\t")) << table.toStdString();
        // The row of level 200 begins with 5000 for red and 0 for green and blue, whose pixels all
        // lie at levels 17 and 0.
        EXPECT_TRUE(panel->CountsText().contains("\n200\t5000\t0\t0\t"));
    }
}

TEST_F(MainWindow, AssistiveTechnologyHearsTheValuesBeingRead)
{
    QImage flat(100, 50, QImage::Format_RGB32);
    flat.fill(qRgb(200, 17, 0));
    LoadThroughDialog(WritePng(dir, "flat.png", flat));
    Click(form.Button3);
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
    // The expected texts below are written out with a comma in 40,337 and a point in 200.00, so
    // the locale is fixed and does not come from the machine.
    form.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto accessible = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); };

    // Panes are images; with the focus their description starts with the readout.
    for (int pane = 1; pane <= 9; ++pane) {
        SCOPED_TRACE(pane);
        EXPECT_EQ(accessible(Pane(pane))->role(), QAccessible::Graphic);
        EXPECT_EQ(accessible(Pane(pane))->text(QAccessible::Description),
                  Pane(pane)->AccessibleDescription.operator String());
    }
    // Pane 5 holds the green channel alone, so at (1, 1) the colour 200, 17, 0 is read as red 0,
    // green 17, blue 0. The readout is put before the description, which itself does not change.
    Pane(5)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Pane(5), Qt::Key_Right);
    QTest::keyClick(Pane(5), Qt::Key_Down);
    EXPECT_EQ(accessible(Pane(5))->text(QAccessible::Description),
              "x 1, y 1: red 0, green 17, blue 0. " + Pane(5)->AccessibleDescription.operator String());
    Pane(7)->setFocus(Qt::TabFocusReason);
    // Twenty steps of ten reach column 200, and the histogram pane has one column for each of the
    // 256 levels. That is the level holding all 40,337 pixels of the red channel.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(Pane(7), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(accessible(Pane(7))->text(QAccessible::Description).startsWith("Level 200: 40,337 pixels\nRed channel"))
        << accessible(Pane(7))->text(QAccessible::Description).toStdString();

    // The panel's small histograms too, and its readout line is heard by its text.
    auto* panel = dynamic_cast<TStatisticsPanel*>(form.FindComponent("StatisticsPanel1"));
    LevelPlot* green = panel->Plot(1);
    EXPECT_EQ(accessible(green)->role(), QAccessible::Graphic);
    green->setFocus(Qt::TabFocusReason);
    // In the small histogram one press moves one level, so 17 presses reach the only green level
    // that has pixels, and its share is 100%.
    for (int i = 0; i < 17; ++i)
        QTest::keyClick(green, Qt::Key_Right);
    EXPECT_TRUE(accessible(green)->text(QAccessible::Description).startsWith("Green level 17: 5,000 pixels (100%). "));
    EXPECT_EQ(accessible(panel->Readout())->text(QAccessible::Name), "Green level 17: 5,000 pixels (100%)");
    EXPECT_EQ(accessible(panel->Readout())->role(), QAccessible::StaticText);

    // Each figure is heard with its channel, its row and its column.
    EXPECT_EQ(accessible(panel->Figures(0)->Cell(1, 1))->text(QAccessible::Name), "Red mean, picture: 200.00");
    EXPECT_EQ(accessible(panel->Figures(2)->Cell(7, 2))->text(QAccessible::Name), "Blue clipped at 255, working: 0%");
    // Figures are addressed by channel, then row, then column, with column 1 for the picture and 2
    // for the working image. A flat picture has equal lowest and highest levels, so the range is
    // read as 17 to 17.
    EXPECT_EQ(accessible(panel->Figures(1)->Cell(3, 2))->text(QAccessible::Name), "Green range, working: 17–17");
}

TEST_F(MainWindow, ThePanesOnScreenShowWhatTheyHold)
{
    const QImage photo = SyntheticPhoto(300, 180);
    LoadThroughDialog(WritePng(dir, "photo.png", photo));
    Click(form.Button3); // histograms
    Click(form.Button2); // negative of the output pane
    ASSERT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();

    // grab() paints the form into a pixmap, so this sees what the panes draw and not just what
    // their bitmaps hold. The format is converted because equality of images includes the format.
    const QImage screen = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), form.size()) << "the client area, inside the window's frame";
    // A pane's geometry is relative to the client area, and the grabbed image covers that same
    // area, so the rectangle cuts out exactly that pane. A 300 by 180 picture is narrowed to 193
    // and heightened to 209 there.
    const auto shown = [&screen](TImage* pane) { return screen.copy(pane->geometry()); };
    // The source pane squeezes the picture into the pane, each axis on its own.
    EXPECT_EQ(shown(form.Image1), AsRgb32(ResampleImage(photo, QSize(193, 209))));
    for (int pane = 2; pane <= 9; ++pane)
        EXPECT_EQ(shown(Pane(pane)), CanvasImage(Pane(pane))) << "pane " << pane;
}

TEST_F(MainWindow, EmptyPanesShowNothing)
{
    const QImage screen = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The comparison image has the size of the first six panes. Panes 7 to 9 are 256 by 256 and
    // would need another one, so the loop ends at 6.
    QImage background(193, 209, QImage::Format_RGB32);
    background.fill(form.palette().color(QPalette::Window));
    for (int pane = 1; pane <= 6; ++pane)
        EXPECT_EQ(screen.copy(Pane(pane)->geometry()), background) << "pane " << pane;
}

TEST(PictureDialogs, FilterListsAllPicturesFirstThenEachFormat)
{
    const QStringList filters = PictureDialogFilters();
    // The entries are read by index below, so the size has to be established first.
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters[0].startsWith("All pictures (*.jpeg *.jpg ")) << filters[0].toStdString();
    EXPECT_TRUE(filters[0].contains(" *.png")) << filters[0].toStdString();
    EXPECT_TRUE(filters[0].contains(" *.bmp")) << filters[0].toStdString();
    EXPECT_EQ(filters[1], "JPEG Image File (*.jpeg *.jpg)");
    EXPECT_TRUE(filters.contains("PNG Images (*.png)"));
    EXPECT_TRUE(filters.contains("Bitmaps (*.bmp)"));
}

TEST(PictureDialogs, PreviewShowsAReadablePictureFittedAndNothingForOthers)
{
    QTemporaryDir dir;
    const QString wide = WritePng(dir, "wide.png", SyntheticPhoto(300, 100));
    const QString bad = WriteFile(dir, "bad.png", "no picture in here");
    QSize previewed;
    // The starting values count as failure: if the answer never gets as far as the unreadable
    // file, `previewedBad` stays true and the check after the dialog fails.
    bool previewedBad = true;
    bool messageShown = false;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->nameFilters(), PictureDialogFilters());
        EXPECT_EQ(dialog->selectedNameFilter(), PictureDialogFilters()[0]);
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        auto* preview = dialog->findChild<QLabel*>("picturePreview");
        ASSERT_NE(preview, nullptr);
        dialog->setDirectory(dir.path());
        PointAt(dialog, wide);
        // The preview comes a little after the selection, so the test lets events run for a while
        // before it reads the label.
        QTest::qWait(400);
        previewed = preview->pixmap().size();
        PointAt(dialog, bad);
        QTest::qWait(400);
        previewedBad = !preview->pixmap().isNull();
        // An error box would be the active modal widget in place of the file dialog, so any other
        // widget here means that a message interrupted the selection.
        messageShown = QApplication::activeModalWidget() != dialog;
        // Rejecting ends the dialog as Cancel does, so Execute returns false and no file is
        // chosen.
        dialog->reject();
    });
    TOpenPictureDialog dialog;
    EXPECT_FALSE(dialog.Execute());
    // A picture of 300 by 100 is scaled by 2/3 to a width of 200, which makes the height 66.7. The
    // tolerance of one pixel leaves the rounding open.
    EXPECT_EQ(previewed.width(), 200) << "fitted with its aspect kept";
    EXPECT_NEAR(previewed.height(), 200.0 / 3, 1);
    EXPECT_FALSE(previewedBad);
    EXPECT_FALSE(messageShown);
}

// Every column of the detail view shows its text whole beside the preview (Qt's
// own widths cut the size to "1.1("), and below the preview stand the picture's
// size and kind.
TEST(PictureDialogs, DetailsShowWholeAndThePreviewTellsSizeAndKind)
{
    QTemporaryDir dir;
    const QString wide = WritePng(dir, "wide.png", SyntheticPhoto(300, 100));
    // Over a megabyte, so that the size is "1.1 MiB" or the like.
    const QString large = WriteFile(dir, "a-photo-with-a-long-name.png", QByteArray(1150 * 1024, 'x'));
    const QString bad = WriteFile(dir, "bad.png", "no picture in here");
    // The placeholder text differs from both expected results, so an answer that ends early cannot
    // look like a file without facts, for which the empty string is expected.
    QString factsOfWide = "not shown";
    QString factsOfBad = "not shown";
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(dir.path());
        dialog->setViewMode(QFileDialog::Detail);
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(details->model());
        ASSERT_NE(files, nullptr);
        // The file system model reads a directory in the background. Only when all three files are
        // listed can the indexes and column widths below mean anything.
        EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(files->index(dir.path())) == 3; }, 5000));
        QTest::qWait(100);
        const QModelIndex name = files->index(large);
        const QHeaderView* header = details->header();
        // Column 0, the name, is skipped: a long file name may be cut off, while the other columns
        // must show their text whole.
        for (int column = 1; column < files->columnCount(name.parent()); ++column) {
            SCOPED_TRACE(files->headerData(column, Qt::Horizontal).toString().toStdString());
            const QString text = files->index(large, column).data().toString();
            EXPECT_FALSE(text.isEmpty());
            EXPECT_GE(header->sectionSize(column), details->fontMetrics().horizontalAdvance(text))
                << text.toStdString() << " in " << header->sectionSize(column) << " pixels";
            // The right edge of the column has to lie inside the visible area. A column wide
            // enough for its text but pushed out of view would pass the width check alone.
            EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                      details->viewport()->width())
                << "seen without scrolling";
        }

        auto* facts = dialog->findChild<QLabel*>("picturePreviewFacts");
        ASSERT_NE(facts, nullptr);
        PointAt(dialog, wide);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !facts->text().isEmpty(); }, 5000));
        factsOfWide = facts->text();
        PointAt(dialog, bad);
        // An empty text is the expected result for this file, so there is no new text to wait for
        // and a fixed time is given instead.
        QTest::qWait(400);
        factsOfBad = facts->text();
        dialog->reject();
    });
    TOpenPictureDialog dialog;
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(factsOfWide, "300 × 100 pixels\nPNG");
    EXPECT_EQ(factsOfBad, "");
}

TEST(PictureDialogs, ANewerSelectionTakesThePreviewsPlace)
{
    QTemporaryDir dir;
    // A large progressive JPEG takes noticeably longer to decode than the small PNG, so its
    // preview could arrive after the PNG was selected.
    const QString photo = MakeJpeg(dir, "photo.jpg", SyntheticPhoto(1600, 1200), {"-progressive"});
    const QString tall = WritePng(dir, "tall.png", SyntheticPhoto(100, 400));
    QSize previewedPhoto;
    QSize previewedLast;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        auto* preview = dialog->findChild<QLabel*>("picturePreview");
        ASSERT_NE(preview, nullptr);
        dialog->setDirectory(dir.path());
        PointAt(dialog, photo);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->pixmap().isNull(); }, 10000));
        previewedPhoto = preview->pixmap().size();
        // Through the photo and on, before its preview could be made.
        PointAt(dialog, tall);
        PointAt(dialog, photo);
        // The selection goes back to the photo and ends on the tall picture, so a late result for
        // the photo would have to be dropped for the last check to hold.
        PointAt(dialog, tall);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->pixmap().isNull(); }, 10000));
        QTest::qWait(300); // nothing older comes after it
        previewedLast = preview->pixmap().size();
        dialog->reject();
    });
    TOpenPictureDialog dialog;
    EXPECT_FALSE(dialog.Execute());
    // Both pictures are fitted into 200 by 200: 1600 × 1200 becomes 200 × 150, and 100 × 400
    // becomes 50 × 200. The sizes differ, so the size alone tells which picture is showing.
    EXPECT_EQ(previewedPhoto, QSize(200, 150));
    EXPECT_EQ(previewedLast, QSize(50, 200)) << "the last selection's preview";
}

TEST(PictureDialogs, SaveDialogAddsNoExtension)
{
    QTemporaryDir dir;
    // The name has no extension on purpose. The dialog must hand it back exactly as typed, so
    // whoever saves sees what the user wrote.
    const QString name = dir.filePath("output");
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        TypeAndAccept(dialog, name);
    });
    TSavePictureDialog dialog;
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, name);
}

// A window's decodes see the display's depth and stop on Escape, asked on the
// thread that made the options alone; decodes nobody made options for see a
// 24-bit display and never ask.
TEST(ApplicationObject, WindowDecodeOptionsCarryTheDisplayDepthAndEscape)
{
    EXPECT_EQ(DecodeOptions().displayBitsPerPixel, 24);
    EXPECT_EQ(DecodeOptions().cancel, nullptr);
    const DecodeOptions options = Application->WindowDecodeOptions();
    EXPECT_EQ(options.displayBitsPerPixel, QGuiApplication::primaryScreen()->depth());
    ASSERT_NE(options.cancel, nullptr);
    EXPECT_TRUE(options.cancel->AskedHere());
    // Starts as true, so only an answer really given on the other thread can turn it to false. The
    // join right after starting the thread makes sure that the value is written before it is read.
    bool askedElsewhere = true;
    std::thread([&] { askedElsewhere = options.cancel->AskedHere(); }).join();
    EXPECT_FALSE(askedElsewhere) << "only the window's thread reads its input";
}

TEST(ApplicationObject, RunShowsTheMainWindowUntilItClosesThenFreesIt)
{
    // CreateForm puts the new window into the given variable as well as making it the main form,
    // so the global Form1 and Application->MainForm name the same object.
    Application->CreateForm<TForm1>(&Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm, Form1);
    // QPointer turns null by itself when the widget is destroyed. The plain pointer Form1 would
    // keep the old address and could not tell.
    QPointer<TForm1> window(Form1);
    bool shown = false;
    // The zero timer is set before Run but can fire only once the event loop runs, so it sees the
    // window as Run has shown it. Closing the window is what ends the loop; without that, Run
    // would not return.
    QTimer::singleShot(0, [&] {
        shown = window && window->isVisible();
        window->close();
    });
    Application->Run();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(window.isNull()) << "the window and its controls are freed after the loop";
    EXPECT_EQ(Application->MainForm, nullptr);
    // Run has freed the window, so the global would otherwise go on pointing at a destroyed form
    // for the tests that follow.
    Form1 = nullptr;
}

namespace {

// A small form class of its own, so the reader's faults show on short descriptions.
class TTestForm : public TForm {
public:
    // The description is read in the constructor's body, after the base class and the members'
    // initialisers have run. If it were read earlier, the `= nullptr` of Button1 would wipe out
    // the field that the reader had just bound. A description that cannot be read makes the
    // constructor throw, so no half-built form is left.
    explicit TTestForm(const QByteArray& description) : TForm(nullptr)
    {
        ReadForm(*this, description, QStringLiteral("test"), FormClassBindings<TTestForm>(*this, Class()));
    }

    TButton* Button1 = nullptr;
    int clicks = 0;
    void Button1Click(TObject*) { ++clicks; }

    // The table ties the names a description may use to the members of this class: fields that
    // receive components, and handlers that events can name. It is built once, on first use, and
    // shared by all forms of the class.
    static const TFormClass<TTestForm>& Class()
    {
        static const TFormClass<TTestForm> formClass{QStringLiteral("TTestForm"),
                                                     {{"Button1", &TTestForm::Button1}},
                                                     {{"Button1Click", &TTestForm::Button1Click}}};
        return formClass;
    }
};

} // namespace

TEST(FormReader, ReadsValuesAndBindsFieldsAndHandlersByName)
{
    // One description brings together the value forms: $64 is hexadecimal for 100; in the caption
    // the doubled quote is one quote, #33 is the character '!', and + continues the string on the
    // next line, giving "It's! fine". The button, its property and its handler are written in
    // lower case on purpose, while the class declares them as Button1 and Button1Click.
    TTestForm form("object TestForm: TTestForm\n"
                   "  ClientWidth = $64\n"
                   "  Caption = 'It''s'#33 +\n"
                   "    ' fine'\n"
                   "  Font.Style = [fsBold, fsItalic]\n"
                   "  object button1: TButton\n"
                   "    left = -5\n"
                   "    OnClick = button1click\n"
                   "    AccessibleName = 'Go'\n"
                   "    AccessibleDescription = 'Goes on'\n"
                   "  end\n"
                   "end\n");
    EXPECT_EQ(form.Name, "TestForm");
    EXPECT_EQ(form.ClientWidth, 100);
    EXPECT_EQ(form.Caption, "It's! fine");
    // The set in brackets becomes a combination of bits, one for each named style.
    EXPECT_EQ(form.Font->Style, fsBold | fsItalic);
    EXPECT_TRUE(form.font().bold());
    ASSERT_NE(form.Button1, nullptr) << "names compare without regard to case";
    EXPECT_EQ(form.Button1->Left, -5);
    EXPECT_EQ(form.Button1->Owner, &form);
    EXPECT_EQ(form.Button1->accessibleName(), "Go");
    EXPECT_EQ(form.Button1->accessibleDescription(), "Goes on");
    // A real click shows that the name in the description was turned into a working call on this
    // very form, not only stored.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.clicks, 1);
}

TEST(FormReader, RefusesObjectsNestedDeeperThanAnyWindow)
{
    // Each level is a frame of the reader on the stack: a text of thousands
    // would run it out of stack.
    QByteArray description("object F: TTestForm\n");
    for (int level = 0; level < 5000; ++level)
        description += "object B" + QByteArray::number(level) + ": TButton\n";
    // One more end than there are buttons, the last closing the form itself. The text is thus
    // complete, and its depth is the only reason to refuse it.
    for (int level = 0; level <= 5000; ++level)
        description += "end\n";
    try {
        TTestForm form(description);
        ADD_FAILURE() << "read without complaint";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message, "test, line 66: objects are nested too deeply.");
    }
}

TEST(FormReader, RefusesWhatItCannotReadNamingTheLine)
{
    // Each description has one thing wrong, and the message must match word for word, line number
    // included. Lines count from 1. An end that is lacking is noticed where the text stops, on the
    // line after the last newline, and a field without a component is known only when everything
    // has been read, so that message names no line.
    const struct {
        const char* description;
        const char* message;
    } cases[] = {
        {"object F: TOther\nend\n", "test, line 1: the description is of TOther, not of TTestForm."},
        {"object F: TTestForm\n  object Button1: TGadget\n  end\nend\n",
         "test, line 2: there is no component class TGadget."},
        {"object F: TTestForm\n  Colour = 1\nend\n", "test, line 2: F (TForm) has no property Colour."},
        {"object F: TTestForm\n  object Button1: TButton\n    Left = 'x'\n  end\nend\n",
         "test, line 3: expected a number, found a string."},
        {"object F: TTestForm\n  object Button1: TButton\n    OnClick = Missing\n  end\nend\n",
         "test, line 3: the form has no handler Missing."},
        {"object F: TTestForm\n  object Button1: TEdit\n  end\nend\n",
         "test, line 2: The field Button1 of TTestForm cannot hold a TEdit."},
        {"object F: TTestForm\nend\n", "The form description of TTestForm makes no component for its field Button1."},
        {"object F: TTestForm\n  object Button1: TButton\n  end\n  object Button1: TButton\n  end\nend\n",
         "test, line 4: a component named Button1 already exists."},
        {"object F: TTestForm\n  Caption = 'open\nend\n", "test, line 2: a string is not closed on its line."},
        {"object F: TTestForm\n  object Button1: TButton\n  end\n", "test, line 4: the object F has no end."},
        {"object F: TTestForm\n  object Button1: TButton\n  end\nend\nend\n",
         "test, line 5: text after the form's closing end."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            // The constructor has to throw, so the next line is reached only when the description
            // was accepted. Only EReadError is caught; an exception of another type leaves the
            // test and makes it fail.
            TTestForm form(c.description);
            ADD_FAILURE() << "read without complaint";
        } catch (const EReadError& error) {
            EXPECT_EQ(error.Message, c.message);
        }
    }
}
