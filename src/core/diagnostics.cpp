// Engine core: the process-wide diagnostics counter block.
#include "core/diagnostics.h"

#include <atomic>

namespace vyko {
namespace {
// Words beyond the progress word are the host's; the engine's own block only
// needs to reach it.
constexpr int OWN_DIAGNOSTICS_WORDS = 64;
uint32_t gOwnDiagnostics[OWN_DIAGNOSTICS_WORDS];
std::atomic<uint32_t *> gDiagnostics{nullptr};
} // namespace

uint32_t *diagnosticsBlock() { return gDiagnostics.load(std::memory_order_acquire); }

void setDiagnosticsBlock(uint32_t *block) { gDiagnostics.store(block, std::memory_order_release); }

void installOwnDiagnosticsBlockIfNone() {
    uint32_t *expected = nullptr;
    gDiagnostics.compare_exchange_strong(expected, gOwnDiagnostics, std::memory_order_acq_rel);
}

void diagnosticsIncrement(int word) {
    uint32_t *block = diagnosticsBlock();
    if (block != nullptr) std::atomic_ref<uint32_t>(block[word]).fetch_add(1, std::memory_order_relaxed);
}

void diagnosticsStore(int word, uint32_t value) {
    uint32_t *block = diagnosticsBlock();
    if (block != nullptr) std::atomic_ref<uint32_t>(block[word]).store(value, std::memory_order_relaxed);
}

} // namespace vyko
