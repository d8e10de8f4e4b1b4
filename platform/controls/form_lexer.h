// SPDX-License-Identifier: MIT
#pragma once
// The words of a form description: names, whole numbers (decimal, or hexadecimal
// after $), strings ('text' with '' for a quote, #nnn character codes, written
// together) and single-character symbols, each with its line.

#include "platform/controls/form_value.h"

#include <QByteArray>

struct FormToken {
    enum class Kind { End, Name, Integer, String, Symbol };
    Kind kind = Kind::End;
    QString text; // a name, a string's characters, or the symbol
    qint64 integer = 0;
    int line = 1;
};

class FormLexer {
public:
    // `source` names the description in messages ("Form description TFORM1").
    FormLexer(const QByteArray& text, const String& source);

    // The next token; an End token once the text is used up. Raises EReadError
    // on a malformed number or string.
    FormToken Next();

    // Raises EReadError: "<source>, line <line>: <message>".
    [[noreturn]] void Fail(int line, const QString& message) const;
    // "<source>, line <line>", for messages raised later.
    String Where(int line) const;

private:
    void skipBlanks();
    FormToken number(FormToken& token);
    FormToken string(FormToken& token);

    QString text_;
    String source_;
    qsizetype at_ = 0;
    int line_ = 1;
};
