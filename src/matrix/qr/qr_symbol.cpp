// QR Code symbol structure: the module matrix of a sampled grid and the
// working memory one QR entry call keeps for all its grids (ISO/IEC 18004,
// symbol structure).
#include "matrix/qr/qr_symbol.h"

#include "core/memory.h"

#include <cstring>

namespace vyko {

// Gives the symbol a zeroed matrix of its own, one allocation per row. Any matrix it already holds
// is freed first, by the current size, so that size must still match the old row count and the
// rows must not be borrowed from a scratch.
StatusCode qrAllocateModules(QrSymbol &symbol) {
    qrReleaseModules(symbol);
    const int32_t size = static_cast<int32_t>(symbol.size);
    if (size < QR_MIN_SIZE || size > QR_MAX_SIZE) return STATUS_FAILED;
    auto **rows = static_cast<uint8_t **>(allocateZeroed(sizeof(uint8_t *) * static_cast<size_t>(size)));
    if (rows == nullptr) return STATUS_NO_MEMORY;
    // Attached before the rows exist, so that a failed row allocation can free the partial matrix
    // through the symbol.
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

// Only for matrices from qrAllocateModules: borrowed rows point into one shared block and cannot
// be released singly.
void qrReleaseModules(QrSymbol &symbol) {
    if (symbol.modules == nullptr) return;
    // Rows after a failed allocation are still null; release ignores them.
    for (int32_t r = 0; r < static_cast<int32_t>(symbol.size); ++r) release(symbol.modules[r]);
    release(symbol.modules);
    symbol.modules = nullptr;
}

namespace {

thread_local QrScratch *tCurrentScratch = nullptr;

} // namespace

QrScratch *currentQrScratch() { return tCurrentScratch; }

// Scopes nest: each keeps the scratch it displaced and its destructor puts it back, so they must
// end in reverse order on the same thread.
QrScratchScope::QrScratchScope(QrScratch *scratch) : previous(tCurrentScratch) { tCurrentScratch = scratch; }

QrScratchScope::~QrScratchScope() { tCurrentScratch = previous; }

// Lends the scratch's memory instead of allocating per grid. The next borrow reuses the same
// cells, so only the latest borrower's matrix is valid, and old module values are not cleared.
StatusCode qrBorrowModules(QrSymbol &symbol, QrScratch &scratch) {
    const int32_t size = static_cast<int32_t>(symbol.size);
    if (size < QR_MIN_SIZE || size > QR_MAX_SIZE) return STATUS_FAILED;
    const auto cells = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    if (scratch.rows.count < static_cast<std::size_t>(QR_MAX_SIZE) && !scratch.rows.allocate(QR_MAX_SIZE))
        return STATUS_NO_MEMORY;
    if (scratch.cells.count < cells && !scratch.cells.allocate(cells)) return STATUS_NO_MEMORY;
    // Rebuilt on every borrow because the stride follows the size and the cells may have moved; at
    // size 25, row 2 starts at cell 50.
    for (int32_t r = 0; r < size; ++r) scratch.rows[static_cast<std::size_t>(r)] = scratch.cells.data + r * size;
    symbol.modules = scratch.rows.data;
    return STATUS_OK;
}

uint64_t qrGridHash(const uint8_t *colours, int32_t size) {
    const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    uint64_t hash = 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(size);
    std::size_t i = 0;
    // Eight bytes per step, the rest singly: a 21 x 21 grid has 441 bytes, 55 words and one left
    // over.
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, colours + i, sizeof word);
        hash = (hash ^ word) * 0x100000001b3u;
        // Multiplication carries changes only upwards; the shift brings high bits back down.
        hash ^= hash >> 29;
    }
    for (; i < count; ++i) hash = (hash ^ colours[i]) * 0x100000001b3u;
    return hash;
}

bool qrGridFailedBefore(const QrScratch &scratch, const uint8_t *colours, int32_t size, int32_t version,
                        bool keepIdentifier, uint64_t hash) {
    const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    // The hash only filters; the byte comparison decides, so a collision cannot dismiss an untried
    // grid. Equal sizes are checked first, which keeps memcmp within the stored copy.
    for (const QrScratch::FailedGrid &grid : scratch.failed)
        if (grid.colours && grid.hash == hash && grid.size == size && grid.version == version &&
            grid.keepIdentifier == keepIdentifier && std::memcmp(grid.colours.data, colours, count) == 0)
            return true;
    return false;
}

void qrRememberFailedGrid(QrScratch &scratch, const uint8_t *colours, int32_t size, int32_t version,
                          bool keepIdentifier, uint64_t hash) {
    const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    QrScratch::FailedGrid &grid = scratch.failed[scratch.nextFailed];
    // Without memory the grid is just not remembered.
    if (grid.colours.count != count && !grid.colours.allocate(count)) return;
    std::memcpy(grid.colours.data, colours, count);
    grid.hash = hash;
    grid.size = size;
    grid.version = version;
    grid.keepIdentifier = keepIdentifier;
    // The slots form a ring, so once all are filled the oldest grid is overwritten.
    scratch.nextFailed = (scratch.nextFailed + 1) % QrScratch::FAILED_GRIDS;
}

} // namespace vyko
