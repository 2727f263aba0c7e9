#include "core/memory.h"

#include <atomic>
#include <cstdlib>

namespace vyko {
namespace {
std::atomic<long> gFailAt{0};
std::atomic<long> gMade{0};
std::atomic<long> gLive{0};

// Counts one allocation; true when the injected fault is due.
bool injectedFailure() {
    long n = gMade.fetch_add(1, std::memory_order_relaxed) + 1;
    long failAt = gFailAt.load(std::memory_order_relaxed);
    return failAt > 0 && n == failAt;
}

void *track(void *block) {
    if (block != nullptr) gLive.fetch_add(1, std::memory_order_relaxed);
    return block;
}
} // namespace

void *allocate(std::size_t bytes) {
    if (injectedFailure()) return nullptr;
    return track(std::malloc(bytes == 0 ? 1 : bytes));
}

// calloc rather than malloc and memset: large blocks come zeroed from the
// system without the library touching every page, so a block sized by a
// host value (a row table for a huge height) costs nothing until it is used,
// and fails with a status where the system refuses it.
void *allocateZeroed(std::size_t bytes) {
    if (injectedFailure()) return nullptr;
    return track(std::calloc(1, bytes == 0 ? 1 : bytes));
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
