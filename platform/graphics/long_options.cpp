// SPDX-License-Identifier: MIT
#include "platform/graphics/long_options.h"

// Cuts the word at its first "=", gathers the options whose names equal or begin with the part
// before it, and decides the outcome from how many remain and whether a value is attached.
LongOptionMatch MatchLongOption(const QString& word, std::span<const LongOption> options)
{
    LongOptionMatch match;
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? word : word.left(equals);
    // Keeps "--" and "--=x" Unknown; otherwise they would be a start of every dashed name.
    if (!name.startsWith(QLatin1String("--")) || name.size() < 3)
        return match;
    std::vector<const LongOption*> starting;
    for (const LongOption& option : options) {
        const QLatin1String full(option.name);
        if (name == full) {
            // Discards longer names gathered earlier, so the options' order cannot make a whole
            // name ambiguous.
            starting = {&option};
            break;
        }
        if (full.startsWith(name))
            starting.push_back(&option);
    }
    if (starting.empty())
        return match;
    if (starting.size() > 1) {
        match.outcome = LongOptionMatch::Outcome::Ambiguous;
        for (const LongOption* option : starting)
            match.candidates << QLatin1String(option->name);
        return match;
    }
    // Points into the caller's array, which must outlive the match.
    match.option = starting.front();
    if (equals >= 0 && !match.option->takesValue) {
        match.outcome = LongOptionMatch::Outcome::ValueRefused;
        return match;
    }
    match.outcome = LongOptionMatch::Outcome::Matched;
    // "--name=" attaches an empty string; without "=" the value stays nullopt, even when the
    // option takes one.
    if (equals >= 0)
        match.attachedValue = word.mid(equals + 1);
    return match;
}
