// SPDX-License-Identifier: MIT
#pragma once
// Form descriptions: the text form of a window, in the manner of
//
//     object Form1: TForm1
//       Caption = 'Form1'
//       object Button1: TButton
//         Left = 208
//         OnClick = Button1Click
//       end
//     end
//
// read into a form: components are made by class name from a registry, their
// properties set, and the form's fields and handlers bound by name.

#include "platform/graphics/color.h"
#include "platform/controls/component.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class TForm;

// A form description that cannot be read, or that does not fit its form class.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// What the reader needs of a form class: its name and its fields and handlers.
class FormBindings {
public:
    virtual ~FormBindings();
    virtual String ClassName() const = 0;
    // Puts the component into the field of that name. False when the class has
    // no such field; raises EReadError when the field holds another class.
    virtual bool BindField(const String& name, TComponent* component, const String& className) const = 0;
    // The handler of that name, bound to the form; an empty function if none.
    virtual TNotifyEvent Method(const String& name) const = 0;
    // Raises EReadError naming the first field the description left empty.
    virtual void CheckAllBound() const = 0;
};

// One property value as the description writes it.
class FormValue {
public:
    enum class Kind { Integer, String, Identifier, Set };

    Kind kind = Kind::Integer;
    qint64 integer = 0;
    String text;       // a string's characters, or an identifier
    QStringList items; // a set's identifiers
    String where;      // "Form description ..., line n", for messages
    const FormBindings* bindings = nullptr;

    // Each raises EReadError, naming the line, when the value is of another kind.
    int AsInteger() const;
    String AsString() const;
    bool AsBoolean() const;              // True or False
    TColor AsColor() const;              // a number or a colour name such as clBtnFace
    int AsCharset() const;               // a number or a name such as DEFAULT_CHARSET
    QStringList AsSet() const;           // [a, b, ...]
    TNotifyEvent AsMethod() const;       // the name of a handler of the form

    [[noreturn]] void Refuse(const String& expected) const;
};

// Sets one property of a component from its value; raises EReadError when the
// value does not fit.
using PropertySetter = std::function<void(TComponent& component, const FormValue& value)>;

struct ComponentClass {
    String name;
    // Makes a new component of the class, owned by nobody; null for classes that
    // are only inherited from (TControl) or only ever the form itself (TForm).
    std::function<TComponent*()> create;
    // By lower-case name, dotted for parts (font.height).
    std::map<String, PropertySetter> properties;
    const ComponentClass* inherits = nullptr;

    // The setter for the property, from this class or the classes it inherits.
    const PropertySetter* FindProperty(const String& name) const;
};

class ComponentClasses {
public:
    // The registry every form description is read with; the standard classes are
    // registered on first use.
    static ComponentClasses& Instance();

    // Registers the class (a later one of the same name replaces it) and returns it.
    ComponentClass& Register(ComponentClass componentClass);
    // The class of that name, compared without regard to case; null if none.
    const ComponentClass* Find(const String& name) const;

private:
    std::map<String, std::unique_ptr<ComponentClass>> classes_; // by lower-case name
};

// The one place where the standard classes are registered: TControl and TForm to
// inherit from, then TImage, TButton, TEdit, TOpenPictureDialog, TSavePictureDialog.
void RegisterStandardComponentClasses(ComponentClasses& classes);

// Reads the description `text` (named `source` in messages) into the form: the
// root object names the form and must be of the bindings' class; every object
// inside it is created, owned by the form, placed on the control it stands in,
// named, bound to the field of its name and given its properties. Raises
// EReadError, naming the line, on anything it cannot read or bind.
void ReadForm(TForm& form, const QByteArray& text, const String& source, const FormBindings& bindings);

// As ReadForm, from the Qt resource ":/<resourceName>".
void ReadFormResource(TForm& form, const String& resourceName, const FormBindings& bindings);
