// The data bitstream of QR Code (ISO/IEC 18004): segments of numeric,
// alphanumeric, byte and Kanji characters, ECI designators, FNC1 and
// structured append headers, turned into the bytes of the result.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/status.h"

namespace vyko {

// Reads bits stored one per byte (0 or 1), most significant first. Bits at or
// past `count` read as 0, so a reader never leaves its array.
struct QrBitReader {
    const uint8_t *bits;
    int32_t count;
    int32_t position;
};

// The next n bits (n at most 31) as a number; the position advances by n.
uint32_t readBits(QrBitReader &reader, int32_t n);

// Symbology identifier digit of a bitstream: 1 for plain data, else
// (ECI ? 2 : 1) + 2 * FNC1 mode, FNC1 mode being 1 (first position) or 2
// (second position).
constexpr int32_t QR_IDENTIFIER_NONE = 1;
// "]Q" and the digit.
constexpr int32_t QR_IDENTIFIER_LENGTH = 3;

struct QrBitstreamResult {
    int32_t length;   // bytes in the output, identifier included; a zero byte follows them
    int32_t modifier; // QR_IDENTIFIER_NONE, or 2 to 6 when the output starts with "]Q<modifier>"
};

// The most bytes a stream of bitCount bits can decode to, escapes included
// (an escape indicator gives seven bytes for four bits); 0 for no bits.
int32_t qrOutputCapacity(int32_t bitCount);

// Decodes `bitCount` bits from `startBit` (0 for Model 2, 4 for Model 1) into
// `buffer`, which holds capacity + 1 zeroed bytes (capacity =
// qrOutputCapacity of the bits, so that every stream fits). Data is never
// written past `capacity`; a zero byte follows the last byte written.
//
// When the stream carries ECI or FNC1 information the result is prefixed
// with "]Q", the identifier digit and, for FNC1 in second position, the
// application indicator in decimal; `buffer` is then replaced by a new array
// large enough for prefix, data and zero byte.
//
// Returns STATUS_OK with result.length > 0; STATUS_FAILED when no byte was
// written or when data did not fit in `capacity` (never a part of the data
// as a success); STATUS_NO_MEMORY when the prefixed array cannot be allocated
// (`buffer` then keeps the unprefixed data).
StatusCode decodeQrBitstream(int32_t capacity, int32_t startBit, int32_t version, const uint8_t *bits,
                             int32_t bitCount, HeapArray<uint8_t> &buffer, QrBitstreamResult &result);

} // namespace vyko
