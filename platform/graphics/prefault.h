// SPDX-License-Identifier: MIT
#pragma once
// Faulting in a fresh, large buffer on a thread of its own while its owner
// starts filling it from the front: the kernel's zeroing of every new page
// then happens beside the work instead of inside it.

#include <atomic>
#include <cstddef>
#include <thread>

class TPrefault {
public:
    // Starts faulting in [memory, memory + bytes) for writing, front to back,
    // when it is large enough to be worth a thread. The contents never change.
    TPrefault(void* memory, std::size_t bytes);
    // Waits for the thread, which ends soon after the buffer is faulted in.
    ~TPrefault();
    // Faults in no more after the chunk in hand, and waits: for an owner that
    // stopped filling early (a file cut short or refused), whose pages past
    // what it wrote would only take memory.
    void Stop();
    TPrefault(const TPrefault&) = delete;
    TPrefault& operator=(const TPrefault&) = delete;

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};
