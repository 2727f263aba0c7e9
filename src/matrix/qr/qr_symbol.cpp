#include "matrix/qr/qr_symbol.h"

#include "core/memory.h"

namespace vyko {

// One block holds the row table and, after it, the rows: one allocation per
// attempt instead of one per row.
StatusCode qrAllocateModules(QrSymbol &symbol) {
    qrReleaseModules(symbol);
    const int32_t size = static_cast<int32_t>(symbol.size);
    if (size < QR_MIN_SIZE || size > QR_MAX_SIZE) return STATUS_FAILED;
    const auto side = static_cast<size_t>(size);
    void *block = allocateZeroed(sizeof(uint8_t *) * side + side * side);
    if (block == nullptr) return STATUS_NO_MEMORY;
    auto **rows = static_cast<uint8_t **>(block);
    uint8_t *cells = static_cast<uint8_t *>(block) + sizeof(uint8_t *) * side;
    for (size_t r = 0; r < side; ++r) rows[r] = cells + r * side;
    symbol.modules = rows;
    return STATUS_OK;
}

void qrReleaseModules(QrSymbol &symbol) {
    release(symbol.modules);
    symbol.modules = nullptr;
}

} // namespace vyko
