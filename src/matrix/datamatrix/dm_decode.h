// Data decoding of ECC 200 (ISO/IEC 16022): the encodation schemes ASCII,
// C40, Text, ANSI X12, EDIFACT and Base 256, with pads, FNC1, upper shift,
// the 05/06 macros and ECI, turned into the bytes of the result.
//
// Transmission convention of the output: every backslash of the symbol's data
// is doubled, and an ECI designator is written as a backslash followed by
// six decimal digits. FNC1 at output count 0, 1, 4 or 5 is not transmitted
// and makes every later FNC1 (ASCII or C40/Text shift 2) a GS byte. A macro
// 05/06 is valid as the first codeword only: "[)>" RS "05" GS (or "06") in
// front of the data, RS EOT after it. Structured append (233 and three
// codewords) and reader programming (234) are valid as the first codeword
// only; they write nothing and are reported in the symbol's header, and a
// macro may follow a structured append header.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/status.h"
#include "matrix/datamatrix/dm_sizes.h"

namespace vyko {

// Size of the output buffer: what the largest symbol's data can decode to,
// and a zero byte. No codeword gives more than 3.5 bytes (an ECI designator
// of two codewords is a backslash and six digits) except a macro, whose one
// codeword gives a 7-byte header and a 2-byte trailer. Codewords beyond the
// largest symbol's whose text would not fit fail.
constexpr int32_t DM_OUTPUT_CAPACITY = (7 * DM_MAX_DATA_CODEWORDS + 1) / 2 + 9 + 1;

// What the first codewords say about the symbol besides its data.
struct DmSymbolHeader {
    bool readerProgramming = false;
    // Structured append: the symbol's position (1 to 16) in a sequence of
    // sequenceCount (2 to 16) symbols, and the two file identification
    // codewords (1 to 254 each); all 0 when the symbol stands alone.
    int32_t sequenceIndex = 0;
    int32_t sequenceCount = 0;
    int32_t fileId[2] = {0, 0};
};

// codewords: `total` corrected codewords of one symbol, the data codewords
// first; the last `ecCount` (all error correction codewords of the symbol)
// are not read. On STATUS_OK `output` holds DM_OUTPUT_CAPACITY zero-filled
// bytes with the `length` decoded bytes at the front (so a zero byte follows
// them when length < DM_OUTPUT_CAPACITY, always for a symbol's codewords).
// On failure `output` is empty and length 0: STATUS_FAILED for any invalid
// codeword sequence (a value outside 0 to 255 included) or text that would
// overflow the buffer (never a part of the text),
// STATUS_NO_MEMORY when the buffer cannot be allocated. header, when not
// null, is filled on success and reset on failure.
StatusCode decodeDataCodewords(const int32_t *codewords, int32_t total, int32_t ecCount,
                               HeapArray<uint8_t> &output, int32_t &length, DmSymbolHeader *header = nullptr);

} // namespace vyko
