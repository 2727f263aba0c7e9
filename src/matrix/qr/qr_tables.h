// Per-version tables of QR Code: codeword totals, numeric capacities, error
// correction block structure and alignment pattern centres, for Model 2
// (versions 1 to 40, ISO/IEC 18004) and Model 1 (versions 1 to 14).
#pragma once

#include <cstdint>

namespace vyko {

constexpr int32_t QR_MODEL_1 = 1;
constexpr int32_t QR_MODEL_2 = 2;
constexpr int32_t QR_MODEL1_VERSIONS = 14;
constexpr int32_t QR_MODEL2_VERSIONS = 40;
constexpr int32_t QR_MAX_ALIGNMENT_CENTRES = 7;

// Error correction levels in the order of their two format bits.
constexpr int32_t QR_LEVEL_M = 0;
constexpr int32_t QR_LEVEL_L = 1;
constexpr int32_t QR_LEVEL_H = 2;
constexpr int32_t QR_LEVEL_Q = 3;
constexpr int32_t QR_LEVEL_COUNT = 4;

// Block structure of one version at one level. The error correction
// codewords are shared evenly by all blocks; short blocks carry
// shortBlockData data codewords, long blocks one more.
struct QrLevelTable {
    uint16_t ecCodewords;     // all error correction codewords of the symbol
    uint8_t shortBlocks;
    uint8_t longBlocks;       // 0 for every Model 1 row
    uint8_t shortBlockData;
    uint16_t numericCapacity; // numeric-mode characters
};

struct QrVersionTable {
    uint16_t totalCodewords;
    uint8_t alignmentCount;                       // 0 for version 1 and for Model 1
    uint8_t alignmentCentres[QR_MAX_ALIGNMENT_CENTRES];
    QrLevelTable levels[QR_LEVEL_COUNT];          // indexed by the format bits (M, L, H, Q)
};

extern const QrVersionTable QR_MODEL2_TABLE[QR_MODEL2_VERSIONS];
extern const QrVersionTable QR_MODEL1_TABLE[QR_MODEL1_VERSIONS];

// The row of (model, version); null for an unknown model or a version out of
// its range.
const QrVersionTable *qrVersionTable(int32_t model, int32_t version);

} // namespace vyko
