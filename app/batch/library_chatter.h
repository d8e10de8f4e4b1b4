// SPDX-License-Identifier: MIT
#pragma once
// Keeps what libraries print on standard error by themselves out of
// prism-batch's diagnostics. libpng, inside Qt's PNG reader, writes its own
// "libpng error: ..." line with fprintf(stderr) before Qt turns the failure into
// the message prism-batch reports, and libtiff, inside Qt's TIFF plugin, does
// the same with its "TIFFReadDirectory: ..." lines; no caller of Qt can install
// their error handlers, so the lines are caught at the file descriptor instead.

#include <cstdio>
#include <string>

class LibraryChatterFilter {
public:
    // From here on, standard error (file descriptor 2) goes into a temporary
    // file. When that cannot be arranged, standard error is left as it is.
    // Only one filter is active at a time.
    explicit LibraryChatterFilter(std::string ownPrefix);
    ~LibraryChatterFilter() { Release(false); }

    LibraryChatterFilter(const LibraryChatterFilter&) = delete;
    LibraryChatterFilter& operator=(const LibraryChatterFilter&) = delete;

    // Before the process dies (a fatal error, a sanitizer's report): restores
    // standard error and passes on everything the active filter caught, so that
    // nothing said about the death is lost.
    static void ReleaseActiveWhole();

private:
    // Restores standard error and passes on, in the order written, the lines
    // that begin with the program's own prefix, or every line; only once.
    void Release(bool everything);

    std::string ownPrefix_;
    std::FILE* captured_ = nullptr;
    int savedError_ = -1; // the descriptor standard error had
};
