// SPDX-License-Identifier: MIT
#include "app/batch/library_chatter.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

LibraryChatterFilter* active = nullptr;

} // namespace

LibraryChatterFilter::LibraryChatterFilter(std::string ownPrefix) : ownPrefix_(std::move(ownPrefix))
{
    std::fflush(stderr);
    captured_ = std::tmpfile();
    if (!captured_)
        return;
    savedError_ = ::dup(STDERR_FILENO);
    if (savedError_ < 0 || ::dup2(::fileno(captured_), STDERR_FILENO) < 0) {
        if (savedError_ >= 0)
            ::close(savedError_);
        savedError_ = -1;
        std::fclose(captured_);
        captured_ = nullptr;
        return;
    }
    active = this;
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report written while standard error is captured would die
    // with the process otherwise.
    __sanitizer_set_death_callback(ReleaseActiveWhole);
#endif
}

void LibraryChatterFilter::ReleaseActiveWhole()
{
    if (active)
        active->Release(true);
}

void LibraryChatterFilter::Release(bool everything)
{
    if (!captured_)
        return;
    active = nullptr;
    std::fflush(stderr);
    ::dup2(savedError_, STDERR_FILENO);
    ::close(savedError_);
    std::rewind(captured_);
    // Lines of any length: getline grows its buffer as needed.
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, captured_)) > 0) {
        if (everything || std::strncmp(line, ownPrefix_.c_str(), ownPrefix_.size()) == 0)
            std::fwrite(line, 1, size_t(length), stderr);
    }
    std::free(line);
    std::fflush(stderr);
    std::fclose(captured_);
    captured_ = nullptr;
}
