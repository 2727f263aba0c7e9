// One QR Code symbol as the reader sees it: its packed parameters and its
// module matrix. Geometry and sampling fill `size`, `version` and the colour
// bits; the format information fills `model`, `ecLevel` and `mask`.
#pragma once

#include <cstdint>

#include "core/status.h"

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

// Owns the module matrix of a symbol; frees it on scope exit.
struct QrModulesHolder {
    QrSymbol *symbol = nullptr;
    explicit QrModulesHolder(QrSymbol &owned) : symbol(&owned) {}
    QrModulesHolder(const QrModulesHolder &) = delete;
    QrModulesHolder &operator=(const QrModulesHolder &) = delete;
    ~QrModulesHolder() { qrReleaseModules(*symbol); }
};

} // namespace vyko
