// SPDX-License-Identifier: MIT
#pragma once
// GNU's rule for long options, which both programs' command lines keep: an
// option may be named by its whole name or by any start of it that no other
// option shares ("--vers" for "--version"); an option that takes a value has
// it after "=" or as the next word, and one that takes none refuses "=".

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

struct LongOption {
    const char* name; // with its two dashes: "--force"
    bool takesValue;
};

struct LongOptionMatch {
    enum class Outcome {
        Matched,      // `option` is the one named
        Unknown,      // no option starts so
        Ambiguous,    // several do: `candidates`
        ValueRefused, // `option` takes no value, but "=" gave one
    };
    Outcome outcome = Outcome::Unknown;
    const LongOption* option = nullptr;   // when Matched or ValueRefused
    std::optional<QString> attachedValue; // the text after "=", when Matched
    QStringList candidates;               // the options' names, in the order given, when Ambiguous
};

// Which of `options` the word (beginning with "--") names. A whole name wins
// over the longer names it starts.
LongOptionMatch MatchLongOption(const QString& word, std::span<const LongOption> options);
