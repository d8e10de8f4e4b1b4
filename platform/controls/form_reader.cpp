// SPDX-License-Identifier: MIT
#include "platform/controls/form_reader.h"

#include "platform/controls/dialogs.h"
#include "platform/controls/form.h"
#include "platform/controls/image.h"
#include "platform/controls/standard_controls.h"

#include <QFile>
#include <limits>

FormBindings::~FormBindings() = default;

// ---- Values

namespace {

const std::map<String, TColor>& ColorNames()
{
    static const std::map<String, TColor> names = {
        {QStringLiteral("clblack"), clBlack},         {QStringLiteral("clwhite"), clWhite},
        {QStringLiteral("clred"), clRed},             {QStringLiteral("cllime"), clLime},
        {QStringLiteral("clblue"), clBlue},           {QStringLiteral("clbtnface"), clBtnFace},
        {QStringLiteral("clwindowtext"), clWindowText},
    };
    return names;
}

const std::map<String, int>& CharsetNames()
{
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
    Refuse(QStringLiteral("True or False"));
}

TColor FormValue::AsColor() const
{
    if (kind == Kind::Integer && integer >= 0 && integer <= 0xFFFFFFFFLL)
        return static_cast<TColor>(integer);
    if (kind == Kind::Identifier) {
        auto found = ColorNames().find(text.toLower());
        if (found != ColorNames().end())
            return found->second;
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
    TNotifyEvent handler = bindings ? bindings->Method(text) : TNotifyEvent();
    if (!handler)
        throw EReadError(QStringLiteral("%1: the form has no handler %2.").arg(where, text));
    return handler;
}

// ---- The registry

const PropertySetter* ComponentClass::FindProperty(const String& name) const
{
    const String key = name.toLower();
    for (const ComponentClass* c = this; c; c = c->inherits) {
        auto found = c->properties.find(key);
        if (found != c->properties.end())
            return &found->second;
    }
    return nullptr;
}

ComponentClasses& ComponentClasses::Instance()
{
    static ComponentClasses* classes = [] {
        auto* registry = new ComponentClasses;
        RegisterStandardComponentClasses(*registry);
        return registry;
    }();
    return *classes;
}

ComponentClass& ComponentClasses::Register(ComponentClass componentClass)
{
    auto& slot = classes_[componentClass.name.toLower()];
    slot = std::make_unique<ComponentClass>(std::move(componentClass));
    return *slot;
}

const ComponentClass* ComponentClasses::Find(const String& name) const
{
    auto found = classes_.find(name.toLower());
    return found == classes_.end() ? nullptr : found->second.get();
}

namespace {

template <class C>
C& As(TComponent& component)
{
    return dynamic_cast<C&>(component);
}

TFontStyles FontStyles(const FormValue& value)
{
    static const std::map<String, TFontStyle> names = {
        {QStringLiteral("fsbold"), fsBold},
        {QStringLiteral("fsitalic"), fsItalic},
        {QStringLiteral("fsunderline"), fsUnderline},
        {QStringLiteral("fsstrikeout"), fsStrikeOut},
    };
    TFontStyles styles = 0;
    for (const QString& item : value.AsSet()) {
        auto found = names.find(item.toLower());
        if (found == names.end())
            throw EReadError(QStringLiteral("%1: unknown font style %2.").arg(value.where, item));
        styles |= found->second;
    }
    return styles;
}

} // namespace

void RegisterStandardComponentClasses(ComponentClasses& classes)
{
    const ComponentClass& control = classes.Register({
        QStringLiteral("TControl"),
        nullptr,
        {
            {QStringLiteral("left"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Left = v.AsInteger(); }},
            {QStringLiteral("top"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Top = v.AsInteger(); }},
            {QStringLiteral("width"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Width = v.AsInteger(); }},
            {QStringLiteral("height"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Height = v.AsInteger(); }},
            {QStringLiteral("caption"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Caption = v.AsString(); }},
            {QStringLiteral("taborder"), [](TComponent& c, const FormValue& v) { As<TControl>(c).TabOrder = v.AsInteger(); }},
            {QStringLiteral("visible"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Visible = v.AsBoolean(); }},
            {QStringLiteral("enabled"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Enabled = v.AsBoolean(); }},
            {QStringLiteral("hint"), [](TComponent& c, const FormValue& v) { As<TControl>(c).Hint = v.AsString(); }},
            {QStringLiteral("showhint"), [](TComponent& c, const FormValue& v) { As<TControl>(c).ShowHint = v.AsBoolean(); }},
            {QStringLiteral("shortcut"),
             [](TComponent& c, const FormValue& v) {
                 try {
                     As<TControl>(c).ShortCut = v.AsString();
                 } catch (const EInvalidOperation& error) {
                     throw EReadError(QStringLiteral("%1: %2").arg(v.where, error.Message));
                 }
             }},
        },
    });
    classes.Register({
        QStringLiteral("TForm"),
        nullptr,
        {
            {QStringLiteral("clientwidth"), [](TComponent& c, const FormValue& v) { As<TForm>(c).ClientWidth = v.AsInteger(); }},
            {QStringLiteral("clientheight"), [](TComponent& c, const FormValue& v) { As<TForm>(c).ClientHeight = v.AsInteger(); }},
            {QStringLiteral("color"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Color = v.AsColor(); }},
            {QStringLiteral("font.charset"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Charset = v.AsCharset(); }},
            {QStringLiteral("font.color"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Color = v.AsColor(); }},
            {QStringLiteral("font.height"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Height = v.AsInteger(); }},
            {QStringLiteral("font.name"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Name = v.AsString(); }},
            {QStringLiteral("font.style"), [](TComponent& c, const FormValue& v) { As<TForm>(c).Font->Style = FontStyles(v); }},
            {QStringLiteral("pixelsperinch"), [](TComponent& c, const FormValue& v) { As<TForm>(c).PixelsPerInch = v.AsInteger(); }},
            {QStringLiteral("textheight"), [](TComponent& c, const FormValue& v) { As<TForm>(c).TextHeight = v.AsInteger(); }},
            {QStringLiteral("oldcreateorder"), [](TComponent& c, const FormValue& v) { As<TForm>(c).OldCreateOrder = v.AsBoolean(); }},
            {QStringLiteral("ondropfile"), [](TComponent& c, const FormValue& v) { As<TForm>(c).OnDropFile = v.AsMethod(); }},
        },
        &control,
    });
    classes.Register({
        QStringLiteral("TImage"),
        [] { return static_cast<TComponent*>(new TImage); },
        {
            {QStringLiteral("stretch"), [](TComponent& c, const FormValue& v) { As<TImage>(c).Stretch = v.AsBoolean(); }},
            // The one readout a description can name; others are set by commands.
            {QStringLiteral("readout"),
             [](TComponent& c, const FormValue& v) {
                 if (v.kind != FormValue::Kind::Identifier)
                     v.Refuse(QStringLiteral("the name of a readout"));
                 if (v.text.compare(QLatin1String("PixelLevels"), Qt::CaseInsensitive) != 0)
                     throw EReadError(QStringLiteral("%1: unknown readout %2.").arg(v.where, v.text));
                 As<TImage>(c).Readout = PixelLevelsReadout();
             }},
        },
        &control,
    });
    classes.Register({
        QStringLiteral("TButton"),
        [] { return static_cast<TComponent*>(new TButton); },
        {
            {QStringLiteral("onclick"), [](TComponent& c, const FormValue& v) { As<TButton>(c).OnClick = v.AsMethod(); }},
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
    classes.Register({QStringLiteral("TOpenPictureDialog"), [] { return static_cast<TComponent*>(new TOpenPictureDialog); }, {}});
    classes.Register({QStringLiteral("TSavePictureDialog"), [] { return static_cast<TComponent*>(new TSavePictureDialog); }, {}});
}

// ---- The reader

namespace {

struct Token {
    enum class Kind { End, Name, Integer, String, Symbol };
    Kind kind = Kind::End;
    QString text; // a name, a string's characters, or the symbol
    qint64 integer = 0;
    int line = 1;
};

class Lexer {
public:
    Lexer(const QByteArray& text, const String& source) : text_(QString::fromUtf8(text)), source_(source) {}

    Token Next()
    {
        skipBlanks();
        Token token;
        token.line = line_;
        if (at_ >= text_.size())
            return token;
        const QChar c = text_[at_];
        if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = at_;
            while (at_ < text_.size() && (text_[at_].isLetterOrNumber() || text_[at_] == QLatin1Char('_')))
                ++at_;
            token.kind = Token::Kind::Name;
            token.text = text_.mid(start, at_ - start);
            return token;
        }
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('$'))
            return number(token);
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return string(token);
        token.kind = Token::Kind::Symbol;
        token.text = c;
        ++at_;
        return token;
    }

    [[noreturn]] void Fail(int line, const QString& message) const
    {
        throw EReadError(QStringLiteral("%1, line %2: %3").arg(source_).arg(line).arg(message));
    }

    String Where(int line) const { return QStringLiteral("%1, line %2").arg(source_).arg(line); }

private:
    void skipBlanks()
    {
        while (at_ < text_.size() && text_[at_].isSpace()) {
            if (text_[at_] == QLatin1Char('\n'))
                ++line_;
            ++at_;
        }
    }

    Token number(Token& token)
    {
        bool negative = false;
        if (text_[at_] == QLatin1Char('-')) {
            negative = true;
            ++at_;
        }
        int base = 10;
        if (at_ < text_.size() && text_[at_] == QLatin1Char('$')) {
            base = 16;
            ++at_;
        }
        const qsizetype start = at_;
        while (at_ < text_.size() && text_[at_].isLetterOrNumber())
            ++at_;
        bool ok = false;
        const qint64 magnitude = text_.mid(start, at_ - start).toLongLong(&ok, base);
        if (!ok || at_ - start > 16)
            Fail(token.line, QStringLiteral("%1 is not a whole number.").arg(text_.mid(start, at_ - start)));
        token.kind = Token::Kind::Integer;
        token.integer = negative ? -magnitude : magnitude;
        return token;
    }

    // 'text' runs with '' for a quote, and #nnn character codes, written together.
    Token string(Token& token)
    {
        token.kind = Token::Kind::String;
        for (;;) {
            if (at_ < text_.size() && text_[at_] == QLatin1Char('\'')) {
                ++at_;
                for (;;) {
                    if (at_ >= text_.size() || text_[at_] == QLatin1Char('\n'))
                        Fail(token.line, QStringLiteral("a string is not closed on its line."));
                    if (text_[at_] == QLatin1Char('\'')) {
                        if (at_ + 1 < text_.size() && text_[at_ + 1] == QLatin1Char('\'')) {
                            token.text += QLatin1Char('\'');
                            at_ += 2;
                            continue;
                        }
                        ++at_;
                        break;
                    }
                    token.text += text_[at_++];
                }
            } else if (at_ < text_.size() && text_[at_] == QLatin1Char('#')) {
                ++at_;
                const qsizetype start = at_;
                while (at_ < text_.size() && text_[at_].isDigit())
                    ++at_;
                bool ok = false;
                const uint code = text_.mid(start, at_ - start).toUInt(&ok);
                if (!ok || code > 0x10FFFF)
                    Fail(token.line, QStringLiteral("a character code after # is missing or too large."));
                token.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            } else {
                return token;
            }
        }
    }

    QString text_;
    String source_;
    qsizetype at_ = 0;
    int line_ = 1;
};

class Reader {
public:
    Reader(TForm& form, const QByteArray& text, const String& source, const FormBindings& bindings)
        : form_(form), lexer_(text, source), bindings_(bindings), classes_(ComponentClasses::Instance())
    {
        advance();
    }

    void Read()
    {
        readObject(nullptr);
        if (token_.kind != Token::Kind::End)
            lexer_.Fail(token_.line, QStringLiteral("text after the form's closing end."));
        bindings_.CheckAllBound();
        form_.Loaded();
        for (TComponent* component : form_.Components())
            component->Loaded();
    }

private:
    void advance() { token_ = lexer_.Next(); }

    bool isName(const char* word) const
    {
        return token_.kind == Token::Kind::Name && token_.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool isSymbol(char symbol) const { return token_.kind == Token::Kind::Symbol && token_.text == QLatin1Char(symbol); }

    QString expectName(const QString& what)
    {
        if (token_.kind != Token::Kind::Name)
            lexer_.Fail(token_.line, QStringLiteral("expected %1.").arg(what));
        QString name = token_.text;
        advance();
        return name;
    }

    void expectSymbol(char symbol)
    {
        if (!isSymbol(symbol))
            lexer_.Fail(token_.line, QStringLiteral("expected \"%1\".").arg(QLatin1Char(symbol)));
        advance();
    }

    // `parent` is the control the object stands in; null for the form itself.
    void readObject(TControl* parent)
    {
        if (!isName("object"))
            lexer_.Fail(token_.line, QStringLiteral("expected \"object\"."));
        const int line = token_.line;
        advance();
        const QString name = expectName(QStringLiteral("the object's name"));
        expectSymbol(':');
        const QString className = expectName(QStringLiteral("the object's class"));

        TComponent* component = nullptr;
        const ComponentClass* componentClass = nullptr;
        if (!parent) {
            if (className.compare(bindings_.ClassName(), Qt::CaseInsensitive) != 0)
                lexer_.Fail(line, QStringLiteral("the description is of %1, not of %2.").arg(className, bindings_.ClassName()));
            componentClass = classes_.Find(QStringLiteral("TForm"));
            component = &form_;
            form_.Name = name;
        } else {
            componentClass = classes_.Find(className);
            if (!componentClass || !componentClass->create)
                lexer_.Fail(line, QStringLiteral("there is no component class %1.").arg(className));
            if (form_.FindComponent(name))
                lexer_.Fail(line, QStringLiteral("a component named %1 already exists.").arg(name));
            component = componentClass->create();
            form_.InsertComponent(component); // owned before anything else can fail
            component->Name = name;
            if (auto* control = dynamic_cast<TControl*>(component))
                control->Parent = parent;
            try {
                bindings_.BindField(name, component, className);
            } catch (const EReadError& error) {
                lexer_.Fail(line, error.Message);
            }
        }

        while (!isName("end")) {
            if (token_.kind == Token::Kind::End)
                lexer_.Fail(token_.line, QStringLiteral("the object %1 has no end.").arg(name));
            if (isName("object")) {
                auto* control = dynamic_cast<TControl*>(component);
                if (!control)
                    lexer_.Fail(token_.line, QStringLiteral("%1 cannot hold other components.").arg(name));
                readObject(control);
                continue;
            }
            readProperty(*component, *componentClass, name);
        }
        advance();
    }

    void readProperty(TComponent& component, const ComponentClass& componentClass, const QString& objectName)
    {
        const int line = token_.line;
        QString property = expectName(QStringLiteral("a property name"));
        while (isSymbol('.')) {
            advance();
            property += QLatin1Char('.') + expectName(QStringLiteral("a property name after \".\""));
        }
        expectSymbol('=');
        const FormValue value = readValue(line);
        const PropertySetter* setter = componentClass.FindProperty(property);
        if (!setter)
            lexer_.Fail(line, QStringLiteral("%1 (%2) has no property %3.").arg(objectName, componentClass.name, property));
        (*setter)(component, value);
    }

    FormValue readValue(int line)
    {
        FormValue value;
        value.where = lexer_.Where(line);
        value.bindings = &bindings_;
        switch (token_.kind) {
        case Token::Kind::Integer:
            value.kind = FormValue::Kind::Integer;
            value.integer = token_.integer;
            advance();
            return value;
        case Token::Kind::String:
            value.kind = FormValue::Kind::String;
            value.text = token_.text;
            advance();
            // Long strings continue on the next line after a "+".
            while (isSymbol('+')) {
                advance();
                if (token_.kind != Token::Kind::String)
                    lexer_.Fail(token_.line, QStringLiteral("expected a string after \"+\"."));
                value.text += token_.text;
                advance();
            }
            return value;
        case Token::Kind::Name:
            value.kind = FormValue::Kind::Identifier;
            value.text = token_.text;
            advance();
            return value;
        case Token::Kind::Symbol:
            if (isSymbol('[')) {
                value.kind = FormValue::Kind::Set;
                advance();
                while (!isSymbol(']')) {
                    value.items << expectName(QStringLiteral("a name in the set"));
                    if (!isSymbol(']'))
                        expectSymbol(',');
                }
                advance();
                return value;
            }
            break;
        case Token::Kind::End:
            break;
        }
        lexer_.Fail(token_.line, QStringLiteral("expected a value."));
    }

    TForm& form_;
    Lexer lexer_;
    const FormBindings& bindings_;
    const ComponentClasses& classes_;
    Token token_;
};

} // namespace

void ReadForm(TForm& form, const QByteArray& text, const String& source, const FormBindings& bindings)
{
    Reader(form, text, source, bindings).Read();
}

void ReadFormResource(TForm& form, const String& resourceName, const FormBindings& bindings)
{
    QFile resource(QStringLiteral(":/") + resourceName);
    if (!resource.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("The form description %1 is missing from the program.").arg(resourceName));
    ReadForm(form, resource.readAll(), QStringLiteral("Form description %1").arg(resourceName), bindings);
}
