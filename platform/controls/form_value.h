// SPDX-License-Identifier: MIT
#pragma once
// One property value of a form description, and what the reader needs of the
// form class it reads into. Values come in four kinds (a number, a string, a name,
// a set of names) and are converted to what a property takes by the As...
// calls, which name the description's line when the value does not fit.

#include "platform/graphics/color.h"
#include "platform/controls/component.h"

#include <QStringList>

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
    bool AsBoolean() const;        // True or False
    TColor AsColor() const;        // a number or a colour name such as clBtnFace
    int AsCharset() const;         // a number or a name such as DEFAULT_CHARSET
    QStringList AsSet() const;     // [a, b, ...]
    TNotifyEvent AsMethod() const; // the name of a handler of the form

    [[noreturn]] void Refuse(const String& expected) const;
};
