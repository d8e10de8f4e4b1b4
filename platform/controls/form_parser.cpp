// SPDX-License-Identifier: MIT
#include "platform/controls/form_parser.h"

#include "platform/controls/form_lexer.h"

namespace {

// Deep enough for any real form; a hostile text of nested objects would
// otherwise run the reader out of stack.
constexpr int kMaxNesting = 64;

// Turns the tokens of a form description into a tree of FormObject, by recursive descent with one
// token of lookahead. The constructor loads the first token, and each read method starts with
// token_ on the first token of its part and leaves it on the first one after. Parse reads the root
// object, which reads its properties and inner objects in turn, and then insists that the text is
// used up. Any mismatch raises EReadError through the lexer's Fail, so a partly read tree never
// reaches the caller. A Parser is good for one Parse, since reading consumes the text.
class Parser {
public:
    Parser(const QByteArray& text, const String& source) : lexer_(text, source) { advance(); }

    FormObject Parse()
    {
        FormObject root = readObject(0);
        if (token_.kind != FormToken::Kind::End)
            lexer_.Fail(token_.line, QStringLiteral("text after the form's closing end."));
        return root;
    }

private:
    void advance() { token_ = lexer_.Next(); }

    bool isName(const char* word) const
    {
        return token_.kind == FormToken::Kind::Name &&
               token_.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool isSymbol(char symbol) const
    {
        return token_.kind == FormToken::Kind::Symbol && token_.text == QLatin1Char(symbol);
    }

    QString expectName(const QString& what)
    {
        if (token_.kind != FormToken::Kind::Name)
            lexer_.Fail(token_.line, QStringLiteral("expected %1.").arg(what));
        // Copied before advance(), which overwrites token_.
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

    FormObject readObject(int depth)
    {
        if (!isName("object"))
            lexer_.Fail(token_.line, QStringLiteral("expected \"object\"."));
        // The root has depth 0, so an object at depth 64 is still read and one at 65 is refused,
        // before the recursion goes further.
        if (depth > kMaxNesting)
            lexer_.Fail(token_.line, QStringLiteral("objects are nested too deeply."));
        FormObject object;
        object.line = token_.line;
        advance();
        object.name = expectName(QStringLiteral("the object's name"));
        expectSymbol(':');
        object.className = expectName(QStringLiteral("the object's class"));
        // "end" and "object" are tested before a property is tried, in any letter case, so neither
        // word can begin a property name.
        while (!isName("end")) {
            if (token_.kind == FormToken::Kind::End)
                lexer_.Fail(token_.line, QStringLiteral("the object %1 has no end.").arg(object.name));
            // Properties and inner objects may be mixed in the text, but they go into separate
            // lists: each list keeps its order, while the order between the two is lost.
            if (isName("object"))
                object.objects.push_back(readObject(depth + 1));
            else
                object.properties.push_back(readProperty());
        }
        advance();
        return object;
    }

    FormProperty readProperty()
    {
        FormProperty property;
        property.line = token_.line;
        property.name = expectName(QStringLiteral("a property name"));
        // Font.Height takes one pass of this loop and is stored as the single name "Font.Height".
        while (isSymbol('.')) {
            advance();
            property.name += QLatin1Char('.') + expectName(QStringLiteral("a property name after \".\""));
        }
        expectSymbol('=');
        // The value gets the line of the property's name, so a string continued over several lines
        // is later reported where the property starts.
        property.value = readValue(property.line);
        return property;
    }

    FormValue readValue(int line)
    {
        FormValue value;
        value.where = lexer_.Where(line);
        switch (token_.kind) {
        case FormToken::Kind::Integer:
            value.kind = FormValue::Kind::Integer;
            value.integer = token_.integer;
            advance();
            return value;
        case FormToken::Kind::String:
            value.kind = FormValue::Kind::String;
            value.text = token_.text;
            advance();
            // 'ab' + 'cd' gives abcd. Without the plus the value ends at the first string, and the
            // second is then refused where a property name is expected.
            while (isSymbol('+')) {
                advance();
                if (token_.kind != FormToken::Kind::String)
                    lexer_.Fail(token_.line, QStringLiteral("expected a string after \"+\"."));
                value.text += token_.text;
                advance();
            }
            return value;
        // Any bare word is accepted here, True and clBtnFace alike; what it means is settled when
        // a property converts the value.
        case FormToken::Kind::Name:
            value.kind = FormValue::Kind::Identifier;
            value.text = token_.text;
            advance();
            return value;
        case FormToken::Kind::Symbol:
            if (isSymbol('[')) {
                value.kind = FormValue::Kind::Set;
                advance();
                // [] gives an empty set, and a comma just before the closing bracket is accepted.
                // An unclosed set ends in an error, because expectName refuses the End token.
                while (!isSymbol(']')) {
                    value.items << expectName(QStringLiteral("a name in the set"));
                    if (!isSymbol(']'))
                        expectSymbol(',');
                }
                advance();
                return value;
            }
            break;
        case FormToken::Kind::End:
            break;
        }
        // Reached by both breaks above. Fail does not return, so no value has to be returned here.
        lexer_.Fail(token_.line, QStringLiteral("expected a value."));
    }

    FormLexer lexer_;
    FormToken token_;
};

} // namespace

FormObject ParseFormDescription(const QByteArray& text, const String& source)
{
    return Parser(text, source).Parse();
}
