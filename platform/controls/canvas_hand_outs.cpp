// SPDX-License-Identifier: MIT
#include "platform/controls/canvas_hand_outs.h"

#include <vector>

namespace {

// Filled while the program's files are initialised, in whatever order they are.
std::vector<CanvasHandOutWord>& words()
{
    static std::vector<CanvasHandOutWord> registered;
    return registered;
}

} // namespace

int RegisterCanvasHandOutWord(CanvasHandOutWord word)
{
    words().push_back(word);
    return static_cast<int>(words().size());
}

std::uint64_t CanvasHandOuts(std::uint64_t keep)
{
    std::uint64_t noted = 0;
    for (CanvasHandOutWord word : words())
        noted |= word(keep);
    return noted;
}
