// SPDX-License-Identifier: MIT
#pragma once
// File names as the system gives them, and what the system says about them.
// Linux names are bytes, not text: a name that is not UTF-8 (a Latin-1 "café")
// must still open the very file it names. Such a name's stray bytes are kept in
// its String as the lone surrogates U+DC80 to U+DCFF, one per byte, which no
// valid text contains; Qt's own file classes would turn them into U+FFFD and
// lose the name, so files named this way are opened through these functions.

#include "platform/graphics/exceptions.h"

// The name for the bytes the system gave (a command-line argument, a folder
// listing). FileNameBytes gives the same bytes back.
String FileNameFromBytes(const QByteArray& bytes);

// The bytes to hand the system for the name: UTF-8, with kept stray bytes
// restored.
QByteArray FileNameBytes(const String& fileName);

// The system's own words for an errno value ("Permission denied").
String SystemReason(int error);

enum class PathEntryKind { Missing, File, SymbolicLink, Folder, Other };

// What the name itself is, a final symbolic link not followed: a dangling link
// is a SymbolicLink, not Missing. A name that cannot be examined (a folder on
// its way that cannot be searched) counts as Missing; opening it says why.
PathEntryKind PathEntryKindOf(const String& fileName);

// What the name leads to, symbolic links followed: a dangling link is Missing.
PathEntryKind TargetKindOf(const String& fileName);

// Whether anything, even a dangling symbolic link, has this name.
inline bool PathEntryExists(const String& fileName)
{
    return PathEntryKindOf(fileName) != PathEntryKind::Missing;
}

// Makes one folder; returns false with the system's reason when it cannot.
bool MakeFolder(const String& path, String& reason);
