// SPDX-License-Identifier: MIT
#pragma once
// The pictures of a "prism-batch each" run: found from its file and folder
// arguments, each with the folder under --output where its outputs go.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct BatchInput {
    QString path;      // as given to "load": the argument, or the folder argument joined with the relative path
    QString placement; // relative to --output: the base name, or the path relative to the folder argument
    QString error;     // why it cannot be read (a folder that cannot be opened, a path too long to open): its line
};

// A file argument stands for itself, whatever its extension (so that a missing
// or misnamed file is reported, not skipped); a folder argument for every file
// below it whose extension names a registered picture format, in byte order of
// the relative paths. Hidden files and folders are skipped, and links to
// folders are not followed, so that a loop of links cannot make the walk endless.
// Nothing is left out in silence: a folder that cannot be read (the argument
// itself, or one below it), an argument that names nothing and has no picture's
// extension, and a picture whose path is too long to open by name each become
// an input with its error.
std::vector<BatchInput> FindBatchInputs(const QStringList& arguments);

// The names of a list: one a line (an empty line names nothing), or separated by
// NUL bytes.
QStringList SplitFileList(const QByteArray& list, bool nulSeparated);

// Gives every input without an error a placement of its own, in order, and ends on any list:
// where a placement is taken, or would hold another's (a/b.jpg/c.png given,
// then a/b.jpg), the later gets "-2", "-3"... after its last name; where one of
// its folders is another's placement (a/b.jpg given, then a/b.jpg/c.png), that
// folder gets the suffix (a/b.jpg-2/c.png).
void SeparatePlacements(std::vector<BatchInput>& inputs);
