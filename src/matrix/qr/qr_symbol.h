// One QR Code symbol as the reader sees it: its packed parameters and its
// module matrix. Geometry and sampling fill `size`, `version` and the colour
// bits; the format information fills `model`, `ecLevel` and `mask`.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/status.h"
#include "matrix/reed_solomon.h"

namespace vyko {

constexpr int32_t QR_MIN_SIZE = 21;
constexpr int32_t QR_MAX_SIZE = 177;

// Module byte: bit 4 is the colour, bits 0 to 3 the function type. After
// sampling the colour bit is 1 for light; after unmasking it is 1 for dark,
// which is a data bit of 1.
constexpr uint8_t QR_MODULE_COLOUR = 0x10;
constexpr uint8_t QR_MODULE_TYPE = 0x0f;

constexpr uint8_t QR_TYPE_FINDER = 1;
constexpr uint8_t QR_TYPE_ALIGNMENT = 2;
constexpr uint8_t QR_TYPE_TIMING = 3;
constexpr uint8_t QR_TYPE_VERSION = 4;
constexpr uint8_t QR_TYPE_FORMAT = 5;
constexpr uint8_t QR_TYPE_SEPARATOR = 6;
// Model 1: the extension patterns and the unused bottom-right corner.
constexpr uint8_t QR_TYPE_EXTENSION = 7;
constexpr uint8_t QR_TYPE_DATA = 8;

// The parameters are one 32-bit word, lowest bits first.
struct QrSymbol {
    uint32_t version : 7;
    uint32_t size : 9;     // modules per side, 17 + 4 * version
    uint32_t : 7;
    uint32_t ecLevel : 3;  // the two format bits: 0 M, 1 L, 2 H, 3 Q
    uint32_t mask : 3;     // data mask pattern 0 to 7
    uint32_t : 1;
    uint32_t model : 2;    // 2 Model 2, 1 Model 1, 0 not yet known
    uint8_t **modules;     // `size` rows of `size` bytes, each row its own block
};

// Allocates `size` zeroed rows for a symbol whose `size` is set (21 to 177);
// STATUS_FAILED for another size, STATUS_NO_MEMORY when a row cannot be had
// (nothing is then held). Any matrix held before is released first.
StatusCode qrAllocateModules(QrSymbol &symbol);
// Frees the rows and the row table; `modules` becomes null. Safe to repeat.
// `size` must not change while a matrix is held: it tells how many rows to free.
void qrReleaseModules(QrSymbol &symbol);

inline uint8_t qrModuleType(const QrSymbol &symbol, int32_t row, int32_t column) {
    return symbol.modules[row][column] & QR_MODULE_TYPE;
}
inline int32_t qrModuleColour(const QrSymbol &symbol, int32_t row, int32_t column) {
    return (symbol.modules[row][column] & QR_MODULE_COLOUR) != 0 ? 1 : 0;
}
// Gives a module a function type, keeping its colour.
inline void qrMarkModule(QrSymbol &symbol, int32_t row, int32_t column, uint8_t type) {
    uint8_t &module = symbol.modules[row][column];
    module = static_cast<uint8_t>((module & QR_MODULE_COLOUR) | type);
}
// Sets the colour bit of a module, keeping its type (1 = light after sampling).
inline void qrSetModuleColour(QrSymbol &symbol, int32_t row, int32_t column, bool colourBit) {
    uint8_t &module = symbol.modules[row][column];
    module = static_cast<uint8_t>((module & QR_MODULE_TYPE) | (colourBit ? QR_MODULE_COLOUR : 0));
}

// Owns the module matrix of a symbol; frees it on scope exit. A borrowed
// matrix (qrBorrowModules) is only let go: its rows belong to the scratch.
struct QrModulesHolder {
    QrSymbol *symbol = nullptr;
    bool borrowed = false;
    explicit QrModulesHolder(QrSymbol &owned, bool isBorrowed = false) : symbol(&owned), borrowed(isBorrowed) {}
    QrModulesHolder(const QrModulesHolder &) = delete;
    QrModulesHolder &operator=(const QrModulesHolder &) = delete;
    ~QrModulesHolder() {
        if (borrowed) symbol->modules = nullptr;
        else qrReleaseModules(*symbol);
    }
};

// Working memory of one QR entry call, kept for every grid it samples: a
// decode tries hundreds of grids, and a matrix and a codec taken fresh for
// each cost more than sampling a small symbol. It holds the module matrix
// (one block, grown to the largest size met), the copy of its colours for
// the mirrored reading, the correction codecs by parity count, and the
// grids whose reading failed: a grid sampled again to the same modules
// (another fit landing on the same pixels, a tile repeated across a page)
// fails again, and is not read twice.
struct QrScratch {
    HeapArray<uint8_t *> rows;
    HeapArray<uint8_t> cells;
    HeapArray<uint8_t> colours;

    RsCodecCache codecs;

    struct FailedGrid {
        uint64_t hash = 0;
        int32_t size = 0, version = 0;
        bool keepIdentifier = false;
        HeapArray<uint8_t> colours;
    };
    static constexpr int32_t FAILED_GRIDS = 32;
    FailedGrid failed[FAILED_GRIDS];
    int32_t nextFailed = 0; // the slot the next failed grid takes
};

// The scratch of the QR entry call running on this thread, null outside one.
QrScratch *currentQrScratch();

// Makes a scratch the current one for its lifetime (the QR entry, one call
// per thread at a time), restoring the one before.
struct QrScratchScope {
    explicit QrScratchScope(QrScratch *scratch);
    ~QrScratchScope();
    QrScratchScope(const QrScratchScope &) = delete;
    QrScratchScope &operator=(const QrScratchScope &) = delete;
    QrScratch *previous;
};

// Points the symbol's rows (its `size` set, 21 to 177) into the scratch's
// block, grown when too small; the content is left as it was, for
// markFunctionModules to set. STATUS_FAILED for another size,
// STATUS_NO_MEMORY when the block cannot be had. Hold it with
// QrModulesHolder(symbol, true).
StatusCode qrBorrowModules(QrSymbol &symbol, QrScratch &scratch);

// Whether the scratch holds a failed grid with these colours (n * n, row by
// row), and recording one.
bool qrGridFailedBefore(const QrScratch &scratch, const uint8_t *colours, int32_t size, int32_t version,
                        bool keepIdentifier, uint64_t hash);
void qrRememberFailedGrid(QrScratch &scratch, const uint8_t *colours, int32_t size, int32_t version,
                          bool keepIdentifier, uint64_t hash);
// The hash the two above take: of the colours of an n * n grid.
uint64_t qrGridHash(const uint8_t *colours, int32_t size);

} // namespace vyko
