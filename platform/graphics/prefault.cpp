// SPDX-License-Identifier: MIT
#include "platform/graphics/prefault.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>

namespace {

// Below this a thread costs more than the faults it saves.
constexpr std::size_t kSmallest = std::size_t(8) << 20;
// Faulted in a few megabytes a call: far ahead of the owner after the first.
constexpr std::size_t kChunk = std::size_t(4) << 20;

} // namespace

TPrefault::TPrefault(void* memory, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    if (!memory || bytes < kSmallest)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t begin = (address + page - 1) / page * page;
    const std::uintptr_t end = (address + bytes) / page * page;
    if (end <= begin)
        return;
    // MADV_POPULATE_WRITE faults pages in as a write would, without writing:
    // pages the owner has already filled keep what it wrote.
    thread_ = std::thread([this, begin, end] {
        for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += kChunk) {
            const std::size_t length = std::min<std::uintptr_t>(kChunk, end - at);
            if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0)
                return; // an older kernel, or no memory: the owner's writes fault them in
        }
    });
#else
    (void)memory;
    (void)bytes;
#endif
}

TPrefault::~TPrefault()
{
    if (thread_.joinable())
        thread_.join();
}

void TPrefault::Stop()
{
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable())
        thread_.join();
}
