// Data decoding of ECC 200 (ISO/IEC 16022): the encodation schemes ASCII,
// C40, Text, ANSI X12, EDIFACT and Base 256, with pads, FNC1, upper shift,
// the 05/06 macros and ECI, turned into the bytes of the result.
//
// Transmission convention of the output: every backslash of the symbol's data
// is doubled, and an ECI designator is written as a backslash followed by
// six decimal digits. FNC1 at output count 0, 1, 4 or 5 is not transmitted
// and makes every later FNC1 (ASCII or C40/Text shift 2) a GS byte. A macro
// 05/06 is valid as the first codeword only: "[)>" RS "05" GS (or "06") in
// front of the data, RS EOT after it. Structured append and reader
// programming are not supported; their codewords fail the decode.
#pragma once

#include <cstdint>

#include "api/memory.h"
#include "api/status.h"

namespace vyko {

// Size of the output buffer; a symbol whose text would not fit fails.
constexpr int32_t DM_OUTPUT_CAPACITY = 3119;

// codewords: `total` corrected codewords of one symbol, the data codewords
// first; the last `ecCount` (all error correction codewords of the symbol)
// are not read. On STATUS_OK `output` holds DM_OUTPUT_CAPACITY zero-filled
// bytes with the `length` decoded bytes at the front (so a zero byte follows
// them when length < DM_OUTPUT_CAPACITY). On failure `output` is empty and
// length 0: STATUS_FAILED for any invalid codeword sequence (a value outside
// 0 to 255 included) or text that would overflow the buffer,
// STATUS_NO_MEMORY when the buffer cannot be allocated.
StatusCode decodeDataCodewords(const int32_t *codewords, int32_t total, int32_t ecCount,
                               HeapArray<uint8_t> &output, int32_t &length);

} // namespace vyko
