// SPDX-License-Identifier: MIT
#pragma once
// Faulting in a fresh, large buffer on a thread of its own while its owner
// starts filling it from the front: the kernel's zeroing of every new page
// then happens beside the work instead of inside it.

#include <cstddef>
#include <thread>

class TPrefault {
public:
    // Starts faulting in [memory, memory + bytes) for writing, front to back,
    // when it is large enough to be worth a thread. The contents never change.
    TPrefault(void* memory, std::size_t bytes);
    // Waits for the thread, which ends soon after the buffer is faulted in.
    ~TPrefault();
    TPrefault(const TPrefault&) = delete;
    TPrefault& operator=(const TPrefault&) = delete;

private:
    std::thread thread_;
};
