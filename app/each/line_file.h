// SPDX-License-Identifier: MIT
#pragma once
// The file of "each --lines FILE": the lines of the run in input order, written
// as they are made, and the lines a run with --resume keeps from an earlier run
// of the same inputs that was cut short.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct KeptLines {
    size_t count = 0;       // the first pictures of the inputs, whose lines are there
    bool anyFailed = false; // whether one of them is a failure's line
};

// Reads the earlier run's file, if there is one: its whole lines must be those of
// the first inputs, in order (line i begins with the "file" of `files[i]`); a
// last line without its newline, cut short, is dropped from the file, and so
// is every line after the first `most`. Returns nullopt with `error` when the
// file cannot be read or belongs to other inputs.
std::optional<KeptLines> KeepEarlierLines(const QString& path, const QStringList& files, QString& error,
                                          size_t most = SIZE_MAX);

// Whether the line is one of `file`: a JSON object whose first member is its
// "file" (with "file_bytes"), as every line of a picture begins. `rest` gets
// what follows those members.
bool IsLineOf(const QByteArray& line, const QString& file, QByteArray* rest = nullptr);
