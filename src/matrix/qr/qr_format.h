// Function patterns, format information and data masking of QR Code symbols
// (ISO/IEC 18004), for Model 2 and Model 1.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "matrix/qr/qr_symbol.h"

namespace vyko {

// XOR masks applied to the 15 format bits by each model.
constexpr uint32_t QR_FORMAT_MASK_MODEL2 = 0x5412;
constexpr uint32_t QR_FORMAT_MASK_MODEL1 = 0x2825;

struct QrFormatInfo {
    int32_t model;   // 2 or 1
    int32_t ecLevel; // 0 M, 1 L, 2 H, 3 Q
    int32_t mask;    // 0 to 7
};

// Resets every module to colour 0 and type data, then marks the finder
// patterns, separators, format areas and timing patterns. Runs before
// sampling.
void markFunctionModules(QrSymbol &symbol);

// Bounded-distance decoding of the (15, 5) BCH format code: a word within
// three bits of a codeword gives that codeword in `corrected`; any other word
// gives false. Bit 0 is the least significant bit of the word.
bool qrCorrectFormatBits(uint32_t word, uint32_t &corrected);

// The 15 bits as read (unmasked by neither model): tries the Model 2 mask,
// then the Model 1 mask.
bool qrDecodeFormatWord(uint32_t bitsAsRead, QrFormatInfo &info);

// The fewest bit errors with which either format copy decodes under either
// model; QR_FORMAT_UNREADABLE when neither does. With transposed, the copies
// are read from the transposed matrix (a mirror image).
constexpr int32_t QR_FORMAT_UNREADABLE = 16;
int32_t qrFormatErrors(const QrSymbol &symbol, bool transposed = false);

// Reads the first format copy, and the second when the first does not decode
// under either model; sets `model`, `ecLevel` and `mask`. STATUS_FAILED when
// neither copy decodes or the matrix is missing.
StatusCode readFormatInformation(QrSymbol &symbol);

// Model 2: marks the alignment patterns (those not overlapping a finder
// pattern) and, from version 7 on, the two version information areas.
void markAlignmentAndVersion(QrSymbol &symbol);

// Model 1: marks the 2 x 2 corner at the bottom right, which carries no data,
// and from version 2 on the extension patterns, floor(version / 2) on the
// right edge and as many on the bottom edge, each two modules deep and four
// long.
void markModel1Extensions(QrSymbol &symbol);

// True where data mask pattern `mask` inverts module (row i, column j).
bool qrMaskCondition(int32_t mask, int32_t i, int32_t j);

// Unmasks every module, function modules included: the sampled colour (1 =
// light) becomes 1 = dark, then the mask pattern of `symbol.mask` is undone.
void unmaskQrModules(QrSymbol &symbol);

} // namespace vyko
