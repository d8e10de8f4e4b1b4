// SPDX-License-Identifier: MIT
#include "platform/controls/form_lexer.h"

// Cuts the text of a form description into tokens on demand. Each call of Next skips white space,
// notes the line, and chooses by the first character whether a name, a number, a string or a
// symbol follows. The position and the line count only move forward, so one lexer serves one pass
// over its text. At the end of the text Next keeps returning End tokens, however often it is
// called.
FormLexer::FormLexer(const QByteArray& text, const String& source) : text_(QString::fromUtf8(text)), source_(source) {}

FormToken FormLexer::Next()
{
    skipBlanks();
    FormToken token;
    token.line = line_;
    if (at_ >= text_.size())
        return token;
    const QChar c = text_[at_];
    if (c.isLetter() || c == QLatin1Char('_')) {
        const qsizetype start = at_;
        while (at_ < text_.size() && (text_[at_].isLetterOrNumber() || text_[at_] == QLatin1Char('_')))
            ++at_;
        token.kind = FormToken::Kind::Name;
        token.text = text_.mid(start, at_ - start);
        return token;
    }
    // A minus sign starts a number wherever it stands, so it never comes out as a symbol.
    if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('$'))
        return number(token);
    if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
        return string(token);
    token.kind = FormToken::Kind::Symbol;
    token.text = c;
    ++at_;
    return token;
}

void FormLexer::Fail(int line, const QString& message) const
{
    throw EReadError(QStringLiteral("%1, line %2: %3").arg(source_).arg(line).arg(message));
}

String FormLexer::Where(int line) const
{
    return QStringLiteral("%1, line %2").arg(source_).arg(line);
}

void FormLexer::skipBlanks()
{
    // Lines are counted only here. That suffices because no token contains a newline: string()
    // refuses one inside quotes.
    while (at_ < text_.size() && text_[at_].isSpace()) {
        if (text_[at_] == QLatin1Char('\n'))
            ++line_;
        ++at_;
    }
}

FormToken FormLexer::number(FormToken& token)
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
    // Letters are taken along with the digits, so 12ab is refused as one bad number instead of
    // splitting into 12 and a name.
    while (at_ < text_.size() && text_[at_].isLetterOrNumber())
        ++at_;
    bool ok = false;
    const qint64 magnitude = text_.mid(start, at_ - start).toLongLong(&ok, base);
    // A lone - or $ leaves no digits and fails the conversion. More than 16 digits are refused
    // even where the value would fit. -$10 gives -16.
    if (!ok || at_ - start > 16)
        Fail(token.line, QStringLiteral("%1 is not a whole number.").arg(text_.mid(start, at_ - start)));
    token.kind = FormToken::Kind::Integer;
    token.integer = negative ? -magnitude : magnitude;
    return token;
}

FormToken FormLexer::string(FormToken& token)
{
    token.kind = FormToken::Kind::String;
    // Each pass adds one quoted run or one character code, and anything else, even a blank, ends
    // the string. 'It''s'#33 becomes the single token It's! this way.
    for (;;) {
        if (at_ < text_.size() && text_[at_] == QLatin1Char('\'')) {
            ++at_;
            for (;;) {
                if (at_ >= text_.size() || text_[at_] == QLatin1Char('\n'))
                    Fail(token.line, QStringLiteral("a string is not closed on its line."));
                if (text_[at_] == QLatin1Char('\'')) {
                    // Two quotes in a row stand for one quote in the text; a single one closes the
                    // run.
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
