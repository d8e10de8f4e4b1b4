// SPDX-License-Identifier: MIT
#include "platform/graphics/decode_threads.h"

#include <atomic>

namespace {

// Shared by the whole process; nothing here sets it back to false.
std::atomic<bool> oneThread = false;

} // namespace

void DecodeOnOneThread()
{
    oneThread = true;
}

bool DecodesOnOneThread()
{
    return oneThread;
}
