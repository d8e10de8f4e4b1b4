// SPDX-License-Identifier: MIT
#pragma once
// prism-batch's JSON lines, each made from a picture's result alone: the one
// JSON string escaper of the program, the "file"/"file_bytes" rule, and
// "outputs" (with "outputs_bytes") as the last keys of a line.

#include "app/batch/picture_job.h"

#include <QByteArray>
#include <QString>

// Appends the bytes as one JSON string: valid UTF-8 as it is, every byte
// outside it as U+FFFD; '"', '\' and the control characters (and DEL)
// escaped, the latter as \u00XX. Returns whether every byte was valid UTF-8.
bool AppendJsonString(QByteArray& out, const QByteArray& bytes);

// "NAME":TEXT for a file's name as the system spells it, followed by
// "NAME_bytes":HEX (every byte of it) when it is not valid UTF-8; no comma
// before it.
void AppendNameMembers(QByteArray& out, const char* key, const QByteArray& nameBytes);

// The line of a picture, with its newline:
//   {"file":NAME[,"file_bytes":HEX],"error":MESSAGE}          when it failed
//   {"file":NAME[,"file_bytes":HEX][,FIELDS][,"outputs":FOLDER[,"outputs_bytes":HEX]]}
// `file` is its name as given; FIELDS the result's own.
QByteArray PictureLine(const QString& file, const PictureJobResult& result);
