// SPDX-License-Identifier: MIT
#pragma once
// Keeps what libraries print on standard error by themselves out of
// prism-batch's diagnostics. libpng, inside Qt's PNG reader, writes its own
// "libpng error: ..." line with fprintf(stderr) before Qt turns the failure into
// the message prism-batch reports, and libtiff, inside Qt's TIFF plugin, does
// the same with its "TIFFReadDirectory: ..." lines; no caller of Qt can install
// their error handlers, so the lines are caught at the file descriptor instead.
//
// The filter is the process's, set up once and shared by every thread: from
// Install on, descriptor 2 is a temporary file that only libraries write to,
// and the program writes its own lines to OwnStandardError(), the standard
// error it was started with. No descriptor is moved while pictures are at work.

#include <cstdio>

namespace LibraryChatter {

// Sends descriptor 2 to a temporary file, once; when that cannot be arranged,
// standard error is left as it is and everything written there shows.
void Install();

// Where the program's own lines go: the standard error it was started with.
std::FILE* OwnStandardError();

// The descriptor of that standard error, for a child process to have as its
// descriptor 2.
int OwnStandardErrorDescriptor();

// Passes on, in the order written, the lines caught since the last call that
// begin with "prism-batch: " (a message of ours that reached descriptor 2 by
// another road), and drops the rest. Any thread may call it.
void PassOnOwnLines();

// Gives standard error back and forgets what was caught: for a copy of the
// process made by fork, which sets up its own filter.
void Uninstall();

// Before the process dies (a fatal error, a sanitizer's report, a terminate):
// gives standard error back and passes on everything caught since the last
// PassOnOwnLines, so that nothing said about the death is lost.
void ReleaseWhole();

} // namespace LibraryChatter
