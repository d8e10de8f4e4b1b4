// SPDX-License-Identifier: MIT
#pragma once
// Keeps what libraries print on standard error by themselves out of
// prism-batch's diagnostics. libpng, inside Qt's PNG reader, writes its own
// "libpng error: ..." line with fprintf(stderr) before Qt turns the failure into
// the message prism-batch reports; no caller of Qt can install libpng's error
// handler, so the line is caught at the file descriptor instead.

#include <cstdio>

class LibraryChatterFilter {
public:
    // From here on, standard error (file descriptor 2) goes into a temporary
    // file. When that cannot be arranged, standard error is left as it is.
    LibraryChatterFilter();
    ~LibraryChatterFilter() { Release(); }

    // Restores standard error and passes on every line written meanwhile but
    // libpng's own, in the order written; only once.
    void Release();

    LibraryChatterFilter(const LibraryChatterFilter&) = delete;
    LibraryChatterFilter& operator=(const LibraryChatterFilter&) = delete;

private:
    std::FILE* captured_ = nullptr;
    int savedError_ = -1; // the descriptor standard error had
};
