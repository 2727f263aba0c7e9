// Codewords of a QR Code symbol: reading them from the unmasked module
// matrix in placement order, splitting them into Reed-Solomon blocks,
// correcting each block, and decoding the corrected data bits. Also the one
// call that takes a sampled matrix all the way to its data.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/status.h"
#include "matrix/qr/qr_symbol.h"
#include "matrix/qr/qr_tables.h"

namespace vyko {

// Data bits of Model 1 start after the four unused high bits of the first
// codeword.
constexpr int32_t QR_MODEL1_START_BIT = 4;

// Reads the data modules (type 8) of an unmasked matrix into `codewords`
// (`capacity` zeroed bytes), most significant bit first, in the placement
// order of the symbol's model. Returns the number of bits placed, counting
// the four leading unused bits of Model 1, or -1 when the data modules need
// more than `capacity` bytes.
int32_t extractQrModel2Codewords(const QrSymbol &symbol, uint8_t *codewords, int32_t capacity);
int32_t extractQrModel1Codewords(const QrSymbol &symbol, uint8_t *codewords, int32_t capacity);

// Splits `available` codewords into the blocks of `level` (interleaved for
// Model 2, consecutive for Model 1), corrects every block, and fills
// `dataBits` with one byte (0 or 1) per bit of the corrected data codewords.
// STATUS_FAILED when codewords are missing, the structure is unusable or a
// block cannot be corrected; STATUS_NO_MEMORY when a buffer or the codec
// cannot be allocated. *corrected, when given, gets the number of codewords
// the correction changed.
StatusCode correctQrBlocks(int32_t model, const QrLevelTable &level, const uint8_t *codewords, int32_t available,
                           HeapArray<uint8_t> &dataBits, int32_t &bitCount, int32_t *corrected = nullptr);

struct QrDecodedData {
    HeapArray<uint8_t> bytes; // `length` bytes followed by a zero byte
    int32_t length = 0;       // the zero byte not counted
    int32_t modifier = 1;     // identifier digit of the bitstream; 1 when it carried no identifier
    int32_t size = 0;         // modules per side of the symbol read (set by the samplers' decode)
    int32_t corrections = 0;  // codewords the error correction changed
};

// For a symbol whose format information is read (and, for Model 2, whose
// alignment and version areas are marked): unmasks the matrix, extracts the
// codewords, corrects the blocks and decodes the bitstream. On success `out`
// holds the decoded bytes, with the "]Q" identifier first when `modifier` is
// not 1. STATUS_FAILED or STATUS_NO_MEMORY otherwise.
StatusCode decodeQrCodewords(QrSymbol &symbol, QrDecodedData &out);

// The whole back end for the QR entry. `symbol` holds `version`, `size` and a
// matrix prepared by markFunctionModules whose colour bits were then sampled
// (1 = light). Runs readFormatInformation, markAlignmentAndVersion (Model
// 2) or markModel1Extensions (Model 1), decodeQrCodewords, and removes the leading "]Q" and digit unless
// keepIdentifier (the host's option to keep the symbology identifier).
//
// On STATUS_OK, out.bytes holds out.length data bytes and a zero byte after
// them: a result record takes out.length bytes, its dataLength being
// out.length + 1. The matrix is left unmasked and stays owned by the caller.
// Failures: STATUS_FAILED (format, version, codewords, correction or no
// data), STATUS_NO_MEMORY.
StatusCode decodeQrMatrix(QrSymbol &symbol, bool keepIdentifier, QrDecodedData &out);

} // namespace vyko
