// SPDX-License-Identifier: MIT
#pragma once
// File names as the system gives them, and what the system says about them.
// Linux names are bytes, not text: a name that is not UTF-8 (a Latin-1 "café")
// must still open the very file it names. Such a name's stray bytes are kept in
// its String as the lone surrogates U+DC80 to U+DCFF, one per byte, which no
// valid text contains; Qt's own file classes would turn them into U+FFFD and
// lose the name, so files named this way are opened through these functions.
// Every conversion between a name's bytes and text goes through this file.

#include "platform/graphics/exceptions.h"

class QUrl;

// The name for the bytes the system gave (a command-line argument, a folder
// listing). FileNameBytes gives the same bytes back.
String FileNameFromBytes(const QByteArray& bytes);

// The bytes to hand the system for the name: UTF-8, with kept stray bytes
// restored.
QByteArray FileNameBytes(const String& fileName);

// The name as text, for people and for Qt's own file classes and widgets: each
// kept stray byte shows as U+FFFD, as Qt itself reads a name's bytes.
QString FileNameText(const String& fileName);

// The name of a file that Qt's widgets named (a file dialog's choice). Qt's
// folder listings leave out every entry whose name is not UTF-8, so the names
// they give are text, taken as they are.
String FileNameFromQt(const QString& qtName);

// The local file a file: URL names (a drop's), from the URL's percent-encoded
// bytes, so that a name that is not UTF-8 keeps them; "//host/path" for a URL
// with a host, as QUrl::toLocalFile gives. Empty when the URL names no local file.
String FileNameFromUrl(const QUrl& url);

// The length of the valid UTF-8 sequence that starts at `at`, of the `left`
// bytes there, or 0 when its first byte is a stray one: outside any sequence,
// of one cut short, an overlong form, a surrogate or a value over U+10FFFF.
int Utf8SequenceLength(const char* at, qsizetype left);

// The name as a message shows it: each character that would not show (a
// control character such as the carriage return a list with CRLF line ends
// leaves, a format character such as U+200B, a line or paragraph separator, a
// space other than U+0020) written as an escape: "\r", "\n", "\t", "\x7F",
// "\u200B". Other names come back as they are.
String VisibleName(const String& fileName);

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
