#include "matrix/qr/qr_symbol.h"

#include "core/memory.h"

namespace vyko {

StatusCode qrAllocateModules(QrSymbol &symbol) {
    qrReleaseModules(symbol);
    const int32_t size = static_cast<int32_t>(symbol.size);
    if (size < QR_MIN_SIZE || size > QR_MAX_SIZE) return STATUS_FAILED;
    auto **rows = static_cast<uint8_t **>(allocateZeroed(sizeof(uint8_t *) * static_cast<size_t>(size)));
    if (rows == nullptr) return STATUS_NO_MEMORY;
    symbol.modules = rows;
    for (int32_t r = 0; r < size; ++r) {
        rows[r] = static_cast<uint8_t *>(allocateZeroed(static_cast<size_t>(size)));
        if (rows[r] == nullptr) {
            qrReleaseModules(symbol);
            return STATUS_NO_MEMORY;
        }
    }
    return STATUS_OK;
}

void qrReleaseModules(QrSymbol &symbol) {
    if (symbol.modules == nullptr) return;
    // Rows after a failed allocation are still null; release ignores them.
    for (int32_t r = 0; r < static_cast<int32_t>(symbol.size); ++r) release(symbol.modules[r]);
    release(symbol.modules);
    symbol.modules = nullptr;
}

} // namespace vyko
