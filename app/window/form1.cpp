// SPDX-License-Identifier: MIT
#include "app/window/form1.h"

#include "analysis/histogram_command.h"
#include "analysis/load_command.h"
#include "analysis/negative_command.h"
#include "analysis/save_command.h"
#include "app/window/channel_window.h"
#include "app/window/statistics_panel.h"

#include <QEvent>
#include <QShortcut>

// Builds the main window from its form description and connects its controls to the picture
// commands. Published pairs the names in the description with the fields and handlers of TForm1;
// the constructor reads the description through it and then uses the panes it filled in. The
// shortcut, the double-clicks and the statistics panel's button all end in OpenInspector. The
// handlers pass the nine panes from GetPanes to one command each, and both ways of loading add
// loadOptions_.
TForm1* Form1 = nullptr;

namespace {

// The fields and handlers the form description binds by name.
const TFormClass<TForm1>& Published()
{
    // Built at the first call and kept for every later form. A new field or handler must be listed
    // here before the description can bind it by name.
    static const TFormClass<TForm1> formClass{
        QStringLiteral("TForm1"),
        {
            {"OpenPictureDialog1", &TForm1::OpenPictureDialog1},
            {"Image1", &TForm1::Image1},
            {"Button1", &TForm1::Button1},
            {"Image2", &TForm1::Image2},
            {"Image3", &TForm1::Image3},
            {"Button2", &TForm1::Button2},
            {"SavePictureDialog1", &TForm1::SavePictureDialog1},
            {"Button3", &TForm1::Button3},
            {"Button4", &TForm1::Button4},
            {"Edit1", &TForm1::Edit1},
            {"Image4", &TForm1::Image4},
            {"Image5", &TForm1::Image5},
            {"Image6", &TForm1::Image6},
            {"Button5", &TForm1::Button5},
            {"Image7", &TForm1::Image7},
            {"Image8", &TForm1::Image8},
            {"Image9", &TForm1::Image9},
        },
        {
            {"Button1Click", &TForm1::Button1Click},
            {"Button2Click", &TForm1::Button2Click},
            {"Button3Click", &TForm1::Button3Click},
            {"Button4Click", &TForm1::Button4Click},
            {"FormDropFile", &TForm1::FormDropFile},
        },
    };
    return formClass;
}

// A double-click on a pane opens the inspector: a channel pane (or its
// histogram) on that channel, the others on the colour picture.
class PaneDoubleClicks : public QObject {
public:
    // The form is the QObject parent and deletes the filter with itself, so nobody has to keep the
    // pointer.
    PaneDoubleClicks(TForm1& form) : QObject(&form), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const TImage* channels[] = {form_.Image4, form_.Image5, form_.Image6,
                                        form_.Image7, form_.Image8, form_.Image9};
            std::optional<std::pair<ColourSpace, std::size_t>> channel;
            // The histograms follow the channel panes in the same order, so the remainder is the
            // channel: Image8 has index 4, and 4 % 3 is 1, green. For Image1 to Image3 `channel`
            // stays empty.
            for (std::size_t c = 0; c < 6; ++c)
                if (watched == channels[c])
                    channel = std::pair(ColourSpace::Rgb, c % 3);
            OpenInspector(form_.Image1, channel);
            // The double-click ends here; the pane itself does not receive it.
            return true;
        }
        return false;
    }

private:
    TForm1& form_;
};

} // namespace

TForm1::TForm1(TComponent* Owner, DecodeOptions options) : TForm(Owner), loadOptions_(std::move(options))
{
    // The description's statistics panel is a class of this program's own.
    static const bool registered = (RegisterStatisticsPanelClass(FormComponentClasses()), true);
    (void)registered;
    // Must come after the panel's class is registered, as the description uses it, and before the
    // code below, which needs the Image fields filled.
    ReadFormClass(*this, Published());
    // The inspector, a window of its own beside this one: Ctrl+I, a pane's
    // double-click and the statistics panel's button open it.
    auto* inspect = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    inspect->setContext(Qt::WindowShortcut);
    QObject::connect(inspect, &QShortcut::activated, this, [this] { OpenInspector(Image1); });
    auto* clicks = new PaneDoubleClicks(*this);
    for (TImage* pane : {Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9})
        pane->installEventFilter(clicks);
    // The cast gives null for a component of another class; the window then goes without the
    // button's connection.
    if (auto* panel = dynamic_cast<TStatisticsPanel*>(FindComponent(QStringLiteral("StatisticsPanel1"))))
        panel->OnInspect = [this] { OpenInspector(Image1); };
}

Panes TForm1::GetPanes() const
{
    // Set by position: the order here must be that of the members of Panes.
    return Panes{Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9};
}

void TForm1::Button1Click(TObject*)
{
    LoadAndSplit(GetPanes(), OpenPictureDialog1, loadOptions_);
}

void TForm1::Button2Click(TObject*)
{
    MakeNegative(GetPanes());
}

void TForm1::Button3Click(TObject*)
{
    DrawChannelHistograms(GetPanes());
}

void TForm1::Button4Click(TObject*)
{
    SaveOutput(GetPanes(), SavePictureDialog1);
}

void TForm1::FormDropFile(TObject*)
{
    // The name comes from DroppedFileName, not from the sender, so it must be set before this
    // handler runs. No dialog is shown.
    LoadAndSplitFile(GetPanes(), DroppedFileName, loadOptions_);
}
