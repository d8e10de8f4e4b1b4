// SPDX-License-Identifier: MIT
#include "app/batch/library_chatter.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr char kOwnPrefix[] = "prism-batch: ";

std::mutex reading; // one reader of the caught lines at a time
int ownError = -1;  // the standard error the program was started with
std::FILE* ownStream = nullptr;
bool installed = false;

// libstdc++'s report of an uncaught exception goes to descriptor 2: it is
// given back first.
[[noreturn]] void TerminateWhole()
{
    LibraryChatter::ReleaseWhole();
    __gnu_cxx::__verbose_terminate_handler();
    std::abort();
}

// The lines written to descriptor 2 since it was last emptied; empties it.
void TakeCaught(bool everything)
{
    struct stat caught = {};
    if (::fstat(STDERR_FILENO, &caught) != 0 || caught.st_size == 0)
        return;
    std::string text(size_t(caught.st_size), '\0');
    size_t length = 0;
    while (length < text.size()) {
        const ssize_t count = ::pread(STDERR_FILENO, text.data() + length, text.size() - length, off_t(length));
        if (count <= 0)
            break;
        length += size_t(count);
    }
    text.resize(length);
    // Whatever a library writes next starts at the beginning again.
    (void)!::ftruncate(STDERR_FILENO, 0);
    ::lseek(STDERR_FILENO, 0, SEEK_SET);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (everything || text.compare(at, sizeof kOwnPrefix - 1, kOwnPrefix) == 0) {
            std::fwrite(text.data() + at, 1, end - at, ownStream);
        }
        at = end;
    }
    std::fflush(ownStream);
}

} // namespace

namespace LibraryChatter {

void Install()
{
    if (installed)
        return;
    std::fflush(stderr);
    std::FILE* caught = std::tmpfile();
    if (!caught)
        return;
    ownError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* stream = ownError >= 0 ? ::fdopen(ownError, "w") : nullptr;
    if (!stream || ::dup2(::fileno(caught), STDERR_FILENO) < 0) {
        if (stream)
            std::fclose(stream);
        else if (ownError >= 0)
            ::close(ownError);
        ownError = -1;
        std::fclose(caught);
        return;
    }
    std::fclose(caught); // descriptor 2 keeps the file open
    // Unbuffered, as stderr is: a line is out when it is written.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    ownStream = stream;
    installed = true;
    std::set_terminate(TerminateWhole);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report goes to descriptor 2 and would die with the process
    // otherwise.
    __sanitizer_set_death_callback(ReleaseWhole);
#endif
}

std::FILE* OwnStandardError()
{
    return installed ? ownStream : stderr;
}

int OwnStandardErrorDescriptor()
{
    return installed ? ownError : STDERR_FILENO;
}

void PassOnOwnLines()
{
    if (!installed)
        return;
    std::fflush(stderr);
    const std::lock_guard lock(reading);
    TakeCaught(false);
}

void Uninstall()
{
    if (!installed)
        return;
    ::dup2(ownError, STDERR_FILENO);
    std::fclose(ownStream);
    ownStream = nullptr;
    ownError = -1;
    installed = false;
}

void ReleaseWhole()
{
    if (!installed)
        return;
    std::fflush(stderr);
    TakeCaught(true);
    ::dup2(ownError, STDERR_FILENO);
    installed = false;
}

} // namespace LibraryChatter
