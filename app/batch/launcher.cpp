// SPDX-License-Identifier: MIT
// prism-batch's executable: links QtCore alone, answers --version itself, and
// hands every other run to one of its two modules (prism_batch_modules.h),
// loaded from the folder beside its own that the build names, found through
// the executable's own path, never through a search path.
#include "app/batch/prism_batch_modules.h"
#include "app/window/program_texts.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The folder the modules are in, ending in "/".
std::string ModuleFolder()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::string(PRISM_BATCH_MODULE_FOLDER) + "/";
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    return folder + PRISM_BATCH_MODULE_FOLDER + "/";
}

// The module's symbol, or nullptr after saying on standard error why not.
void* ModuleSymbol(const char* module, const char* symbol)
{
    const std::string path = ModuleFolder() + module;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = handle ? ::dlsym(handle, symbol) : nullptr;
    if (!found)
        std::fprintf(stderr, "prism-batch: cannot load %s: %s\n", path.c_str(), ::dlerror());
    return found;
}

// Whether one of the arguments is a word only the window module runs.
bool NamesWindowWork(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* word : kPrismBatchWindowWords)
            if (std::strcmp(argv[i], word) == 0)
                return true;
    return false;
}

// As the modules do at exit: output that cannot be written is a failure.
int PrintVersion()
{
    std::fputs(ProgramVersionText(QStringLiteral("prism-batch")).toLocal8Bit().constData(), stdout);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "prism-batch: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    if (std::ferror(stdout)) {
        std::fputs("prism-batch: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return PrintVersion();
    if (!NamesWindowWork(argc, argv)) {
        const auto runsHeadless = reinterpret_cast<PrismBatchRunsHeadlessFunction>(
            ModuleSymbol(kPrismBatchHeadlessModule, "PrismBatchRunsHeadless"));
        if (!runsHeadless)
            return 1;
        if (runsHeadless(argc, argv)) {
            const auto headlessMain =
                reinterpret_cast<PrismBatchMainFunction>(ModuleSymbol(kPrismBatchHeadlessModule, "PrismBatchMain"));
            return headlessMain ? headlessMain(argc, argv) : 1;
        }
    }
    const auto windowMain =
        reinterpret_cast<PrismBatchMainFunction>(ModuleSymbol(kPrismBatchWindowModule, "PrismBatchMain"));
    return windowMain ? windowMain(argc, argv) : 1;
}
