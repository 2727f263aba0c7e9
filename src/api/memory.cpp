/*
 * Wraps malloc and free with relaxed atomic counters of attempts and live blocks, so that a chosen
 * attempt can be made to fail and unreleased blocks show in the live count.
 */
#include "api/memory.h"

#include <atomic>
#include <cstdlib>

namespace vyko {
namespace {
std::atomic<long> gFailAt{0};
std::atomic<long> gMade{0};
std::atomic<long> gLive{0};
} // namespace

void *allocate(std::size_t bytes) {
    long n = gMade.fetch_add(1, std::memory_order_relaxed) + 1;
    long failAt = gFailAt.load(std::memory_order_relaxed);
    // After setAllocationFailure(3) the third attempt returns null and the fourth goes to malloc
    // again; zero or less fails none.
    if (failAt > 0 && n == failAt) return nullptr;
    void *block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) gLive.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void *allocateZeroed(std::size_t bytes) {
    void *block = allocate(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void release(void *block) {
    if (block == nullptr) return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void setAllocationFailure(long failAt) {
    gMade.store(0, std::memory_order_relaxed);
    gFailAt.store(failAt, std::memory_order_relaxed);
}

long allocationsMade() { return gMade.load(std::memory_order_relaxed); }
long allocationsLive() { return gLive.load(std::memory_order_relaxed); }

} // namespace vyko
