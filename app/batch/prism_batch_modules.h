// SPDX-License-Identifier: MIT
#pragma once
// prism-batch is a launcher that links QtCore alone and two modules it loads
// with dlopen: the headless one (QtGui and libjpeg-turbo: single runs without a
// pane step, "each" on threads) and the window one (everything: pane steps,
// "each" with workers, the workers).
// A run that needs no pane so never loads widgets, fonts or a platform plugin,
// and --version loads neither module. main.cpp is built into both modules; the
// headless one leaves out all that needs a window.

// The modules' file names, in the folder kPrismBatchModuleFolder names
// relative to the launcher's own.
inline constexpr char kPrismBatchHeadlessModule[] = "prism-batch-headless.so";
inline constexpr char kPrismBatchWindowModule[] = "prism-batch-window.so";

// The words that make a run the window module's whatever else it holds: the
// steps that need a pane, and a worker's option. The launcher loads the window
// module at once for a run with one of them among its arguments, instead of
// loading the headless one to ask it first; the window module runs every run
// as the headless one would, so a file of such a name costs only start-up.
inline constexpr const char* kPrismBatchWindowWords[] = {"--worker", "reload", "negative",  "histogram",
                                                         "save",     "export", "screenshot"};

// What the headless module's PrismBatchMain returns for a run it cannot take.
inline constexpr int kPrismBatchNeedsWindow = -1;

// What a module exports; nothing else of it is seen from outside.
#define PRISM_BATCH_ENTRY __attribute__((visibility("default")))

extern "C" {
// Whether the headless module runs these arguments (argv as main has it).
using PrismBatchRunsHeadlessFunction = bool (*)(int argc, char** argv);
// The program's main.
using PrismBatchMainFunction = int (*)(int argc, char** argv);
}
