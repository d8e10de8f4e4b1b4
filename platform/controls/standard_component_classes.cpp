// SPDX-License-Identifier: MIT
#include "platform/controls/standard_component_classes.h"

#include "platform/controls/dialogs.h"
#include "platform/controls/form.h"
#include "platform/controls/image.h"
#include "platform/controls/pixel_levels_readout.h"
#include "platform/controls/standard_controls.h"

namespace {

// Fills the registry that ties the class and property names of a form description to code. An
// entry holds a class name, a function that creates the component or nullptr, a table of property
// setters and, for some, a pointer to the TControl entry. A setter gets the component and a
// FormValue, casts the component through As to the class it needs and assigns the converted value.
// TControl must be registered first, because the form, image, button and edit entries point to it.
// FormComponentClasses builds the shared registry on first use.
template <class C> C& As(TComponent& component)
{
    // A reference cast throws std::bad_cast when the component is not a C, so a setter applied to
    // the wrong class fails instead of writing through a wrong type.
    return dynamic_cast<C&>(component);
}

// Combines the named styles into one set of flags: fsBold and fsItalic together give fsBold |
// fsItalic. An empty set gives 0, and a name given twice changes nothing.
TFontStyles FontStyles(const FormValue& value)
{
    // The keys are in lower case because each item is lowered before the lookup; a key with a
    // capital would never be found.
    static const std::map<String, TFontStyle> names = {
        {QStringLiteral("fsbold"), fsBold},
        {QStringLiteral("fsitalic"), fsItalic},
        {QStringLiteral("fsunderline"), fsUnderline},
        {QStringLiteral("fsstrikeout"), fsStrikeOut},
    };
    TFontStyles styles = 0;
    for (const QString& item : value.AsSet()) {
        auto found = names.find(item.toLower());
        // An unknown name stops the reading with an error that says where the value stood, rather
        // than being dropped silently.
        if (found == names.end())
            throw EReadError(QStringLiteral("%1: unknown font style %2.").arg(value.where, item));
        styles |= found->second;
    }
    return styles;
}

} // namespace

// Adds the standard classes to the given registry. A new property of one class belongs in that
// class's table; one that all controls share belongs in TControl's.
void RegisterStandardComponentClasses(ComponentClasses& classes)
{
    // Held by reference because its address goes into the four control entries below, so it has to
    // stay valid while those are registered.
    const ComponentClass& control = classes.Register({
        QStringLiteral("TControl"),
        nullptr,
        {
            {QStringLiteral("left"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Left = v.AsInteger(); }},
            {QStringLiteral("top"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Top = v.AsInteger(); }},
            {QStringLiteral("width"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Width = v.AsInteger(); }},
            {QStringLiteral("height"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).Height = v.AsInteger(); }},
            {QStringLiteral("caption"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).Caption = v.AsString(); }},
            {QStringLiteral("taborder"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).TabOrder = v.AsInteger(); }},
            {QStringLiteral("visible"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).Visible = v.AsBoolean(); }},
            {QStringLiteral("enabled"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).Enabled = v.AsBoolean(); }},
            {QStringLiteral("hint"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Hint = v.AsString(); }},
            {QStringLiteral("showhint"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).ShowHint = v.AsBoolean(); }},
            {QStringLiteral("accessiblename"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).AccessibleName = v.AsString(); }},
            {QStringLiteral("accessibledescription"),
             [](TComponent& c, const FormValue& v) { As<TControl>(c).AccessibleDescription = v.AsString(); }},
            {QStringLiteral("shortcut"),
             [](TComponent& c, const FormValue& v) {
                 // A shortcut refused with EInvalidOperation is raised again as EReadError with
                 // the value's place in front, the same form of message as for an unknown font
                 // style. Other exceptions pass through unchanged.
                 try {
                     As<TControl>(c).ShortCut = v.AsString();
                 } catch (const EInvalidOperation& error) {
                     throw EReadError(QStringLiteral("%1: %2").arg(v.where, error.Message));
                 }
             }},
        },
    });
    // There is no creating function here, as with TControl: the setters work on a TForm that
    // already exists. Names with a dot, such as font.name, set a property of the form's Font
    // object instead of the form itself.
    classes.Register({
        QStringLiteral("TForm"),
        nullptr,
        {
            {QStringLiteral("clientwidth"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).ClientWidth = v.AsInteger(); }},
            {QStringLiteral("clientheight"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).ClientHeight = v.AsInteger(); }},
            {QStringLiteral("color"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Color = v.AsColor(); }},
            {QStringLiteral("font.charset"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Charset = v.AsCharset(); }},
            {QStringLiteral("font.color"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Color = v.AsColor(); }},
            {QStringLiteral("font.height"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Height = v.AsInteger(); }},
            {QStringLiteral("font.name"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Name = v.AsString(); }},
            {QStringLiteral("font.style"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Style = FontStyles(v); }},
            {QStringLiteral("pixelsperinch"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).PixelsPerInch = v.AsInteger(); }},
            {QStringLiteral("textheight"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).TextHeight = v.AsInteger(); }},
            {QStringLiteral("oldcreateorder"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).OldCreateOrder = v.AsBoolean(); }},
            {QStringLiteral("ondropfile"),
             [](TComponent& c, const FormValue& v) { As<TForm>(c).OnDropFile = v.AsMethod(); }},
        },
        &control,
    });
    // The pane is created without a parent and handed out as a raw pointer, so its lifetime is up
    // to whoever calls the function.
    classes.Register({
        QStringLiteral("TImage"),
        [] { return static_cast<TComponent*>(new TImage); },
        {
            {QStringLiteral("stretch"),
             [](TComponent& c, const FormValue& v) { As<TImage>(c).Stretch = v.AsBoolean(); }},
            // The one readout a description can name; others are set by commands.
            {QStringLiteral("readout"),
             [](TComponent& c, const FormValue& v) {
                 // Only a bare identifier is taken as a readout's name; a value of another kind
                 // goes to Refuse, even if its text has the same letters.
                 if (v.kind != FormValue::Kind::Identifier)
                     v.Refuse(QStringLiteral("the name of a readout"));
                 if (v.text.compare(QLatin1String("PixelLevels"), Qt::CaseInsensitive) != 0)
                     throw EReadError(QStringLiteral("%1: unknown readout %2.").arg(v.where, v.text));
                 // Every pane described this way gets the same shared instance, which works
                 // because the readout keeps no state of its own and is passed the pane on each
                 // call.
                 As<TImage>(c).Readout = PixelLevelsReadout();
             }},
        },
        &control,
    });
    // The table lists only what a button adds; position, caption, hint and the like are in the
    // TControl entry that the last field points to.
    classes.Register({
        QStringLiteral("TButton"),
        [] { return static_cast<TComponent*>(new TButton); },
        {
            {QStringLiteral("onclick"),
             [](TComponent& c, const FormValue& v) { As<TButton>(c).OnClick = v.AsMethod(); }},
        },
        &control,
    });
    classes.Register({
        QStringLiteral("TEdit"),
        [] { return static_cast<TComponent*>(new TEdit); },
        {
            {QStringLiteral("text"), [](TComponent& c, const FormValue& v) { As<TEdit>(c).Text = v.AsString(); }},
        },
        &control,
    });
    // The two dialogs have empty property tables and no pointer to the TControl entry, so no
    // setter is registered here for them, not even for left or top.
    classes.Register(
        {QStringLiteral("TOpenPictureDialog"), [] { return static_cast<TComponent*>(new TOpenPictureDialog); }, {}});
    classes.Register(
        {QStringLiteral("TSavePictureDialog"), [] { return static_cast<TComponent*>(new TSavePictureDialog); }, {}});
}

ComponentClasses& FormComponentClasses()
{
    // Initialising a local static runs once, even if several threads make the first call together.
    // The registry is never deleted, so it stays usable for code that runs while other statics are
    // being destroyed at exit.
    static ComponentClasses* classes = [] {
        auto* registry = new ComponentClasses;
        // Filled before the pointer is stored, so callers get a registry that already has the
        // standard classes.
        RegisterStandardComponentClasses(*registry);
        return registry;
    }();
    return *classes;
}
