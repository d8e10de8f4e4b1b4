// SPDX-License-Identifier: MIT
#pragma once
// Which panes handed out their canvas since the panes last repainted: one bit a
// pane, kept in a word of each source file's own.
//
// A pane's canvas getter runs on every pixel of a command's loops, and noting
// the hand-out is a store. A store into memory that a pixel write might reach
// stays inside the loop, and a loop with a store that is not a pixel cannot be
// vectorised. No pointer can reach a variable of internal linkage whose address
// is never taken, so the compiler keeps this file's word in a register through
// the loop and stores it once after it. The word is read through a function
// that its file registers (taking the function's address leaves the word's
// untaken). The getter is inline in every file that includes the pane's header,
// each with its own word; an out-of-line copy kept by the linker notes into the
// word of the file it came from, which is read like every other.

#include <cstdint>
#include <utility>

// Gives the file's word and keeps only the bits of `keep` in it.
using CanvasHandOutWord = std::uint64_t (*)(std::uint64_t keep);

int RegisterCanvasHandOutWord(CanvasHandOutWord word);

// Every file's word, ORed; `keep` as above, for each of them.
std::uint64_t CanvasHandOuts(std::uint64_t keep = ~std::uint64_t{0});

namespace {

std::uint64_t canvasHandOutsOfThisFile = 0;

inline void NoteCanvasHandOut(std::uint64_t pane)
{
    canvasHandOutsOfThisFile |= pane;
}

inline std::uint64_t CanvasHandOutsOfThisFile(std::uint64_t keep)
{
    const std::uint64_t noted = canvasHandOutsOfThisFile;
    canvasHandOutsOfThisFile = noted & keep;
    return noted;
}

[[maybe_unused]] const int canvasHandOutWordOfThisFile = RegisterCanvasHandOutWord(&CanvasHandOutsOfThisFile);

} // namespace
