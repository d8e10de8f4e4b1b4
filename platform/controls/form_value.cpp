// SPDX-License-Identifier: MIT
#include "platform/controls/form_value.h"

#include "platform/controls/control.h"

#include <limits>
#include <map>

// Converts the values of a form description to the types that properties take. Each As... call
// checks the kind of the value first and then its range or its name, and raises EReadError
// beginning with the value's place in the description. Colour and character set names are looked
// up in fixed tables, handler names through the bindings the reader has put into the value.
FormBindings::~FormBindings() = default;

namespace {

const std::map<String, TColor>& ColorNames()
{
    // The keys must be in lower case, because AsColor lowers the name before the search: clBtnFace
    // is found as clbtnface.
    static const std::map<String, TColor> names = {
        {QStringLiteral("clblack"), clBlack},
        {QStringLiteral("clwhite"), clWhite},
        {QStringLiteral("clred"), clRed},
        {QStringLiteral("cllime"), clLime},
        {QStringLiteral("clblue"), clBlue},
        {QStringLiteral("clbtnface"), clBtnFace},
        {QStringLiteral("clwindowtext"), clWindowText},
    };
    return names;
}

const std::map<String, int>& CharsetNames()
{
    // Lower-case keys here as well, for the search in AsCharset.
    static const std::map<String, int> names = {
        {QStringLiteral("ansi_charset"), ANSI_CHARSET},
        {QStringLiteral("default_charset"), DEFAULT_CHARSET},
    };
    return names;
}

QString KindName(FormValue::Kind kind)
{
    switch (kind) {
    case FormValue::Kind::Integer:
        return QStringLiteral("a number");
    case FormValue::Kind::String:
        return QStringLiteral("a string");
    case FormValue::Kind::Identifier:
        return QStringLiteral("a name");
    case FormValue::Kind::Set:
        return QStringLiteral("a set");
    }
    return {};
}

} // namespace

void FormValue::Refuse(const String& expected) const
{
    throw EReadError(QStringLiteral("%1: expected %2, found %3.").arg(where, expected, KindName(kind)));
}

int FormValue::AsInteger() const
{
    if (kind != Kind::Integer)
        Refuse(QStringLiteral("a number"));
    // The lexer delivers 64-bit numbers, so 3000000000 gets this far and is refused instead of
    // being cut down to an int.
    if (integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
        throw EReadError(QStringLiteral("%1: the number %2 is out of range.").arg(where).arg(integer));
    return static_cast<int>(integer);
}

String FormValue::AsString() const
{
    if (kind != Kind::String)
        Refuse(QStringLiteral("a string"));
    return text;
}

bool FormValue::AsBoolean() const
{
    if (kind == Kind::Identifier) {
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Names other than True and False end up here too, reported as "found a name".
    Refuse(QStringLiteral("True or False"));
}

TColor FormValue::AsColor() const
{
    // $FF gives 255. A negative number or one above 32 bits falls through to Refuse.
    if (kind == Kind::Integer && integer >= 0 && integer <= 0xFFFFFFFFLL)
        return static_cast<TColor>(integer);
    if (kind == Kind::Identifier) {
        auto found = ColorNames().find(text.toLower());
        if (found != ColorNames().end())
            return found->second;
        // Raised separately because Refuse would report only the kind, not the name that is
        // unknown.
        throw EReadError(QStringLiteral("%1: unknown colour %2.").arg(where, text));
    }
    Refuse(QStringLiteral("a colour"));
}

int FormValue::AsCharset() const
{
    if (kind == Kind::Integer)
        return AsInteger();
    if (kind == Kind::Identifier) {
        auto found = CharsetNames().find(text.toLower());
        if (found != CharsetNames().end())
            return found->second;
        throw EReadError(QStringLiteral("%1: unknown character set %2.").arg(where, text));
    }
    Refuse(QStringLiteral("a character set"));
}

QStringList FormValue::AsSet() const
{
    if (kind != Kind::Set)
        Refuse(QStringLiteral("a set"));
    return items;
}

TNotifyEvent FormValue::AsMethod() const
{
    if (kind != Kind::Identifier)
        Refuse(QStringLiteral("the name of a handler"));
    // A value without bindings yields an empty function and so fails just like an unknown handler
    // name.
    TNotifyEvent handler = bindings ? bindings->Method(text) : TNotifyEvent();
    if (!handler)
        throw EReadError(QStringLiteral("%1: the form has no handler %2.").arg(where, text));
    return handler;
}
