// PDF417 data decoding (ISO/IEC 15438): Text, Byte and Numeric compaction
// into plain bytes. ECI designators are written as a backslash and the six
// digits of the ECI, reserved codewords as a backslash and their three
// digits, and a backslash of the data is doubled. Reader initialisation
// (921) and the Macro PDF417 control block (928, Annex H) become the
// record's modifier bits and sequence information.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/symbol.h"

namespace vyko {

// Mode codewords.
constexpr int32_t PDF417_TEXT_LATCH = 900;
constexpr int32_t PDF417_BYTE_LATCH = 901;
constexpr int32_t PDF417_NUMERIC_LATCH = 902;
constexpr int32_t PDF417_BYTE_SHIFT = 913;
constexpr int32_t PDF417_READER_INIT = 921;
constexpr int32_t PDF417_MACRO_TERMINATOR = 922;
constexpr int32_t PDF417_MACRO_OPTIONAL_FIELD = 923;
constexpr int32_t PDF417_BYTE_LATCH_6 = 924; // byte count a multiple of six
constexpr int32_t PDF417_ECI_USER = 925;
constexpr int32_t PDF417_ECI_GENERAL = 926;
constexpr int32_t PDF417_ECI_CHARACTER_SET = 927;
constexpr int32_t PDF417_MACRO_CONTROL = 928;
constexpr int32_t PDF417_FIRST_MODE_CODEWORD = 900;

// Text Compaction sub-modes.
enum TextSubMode : int32_t {
    TEXT_ALPHA = 0,
    TEXT_LOWER = 1,
    TEXT_MIXED = 2,
    TEXT_PUNCTUATION = 3,
};

// Pending text values: two per codeword, flushed once 24 are reached, plus one
// shift left over from the previous flush.
constexpr int32_t PDF417_TEXT_PENDING_CAPACITY = 26;

// The output of one decode. put drops bytes beyond capacity and marks the
// output overflowed, which fails the decode; the decoder sizes the buffer so
// that this never happens.
struct Pdf417Output {
    uint8_t *data;
    int32_t capacity;
    int32_t written;
    bool overflowed = false; // a byte had no room: the decode fails rather than return a part
};

// Decodes the pending text values (each 0 .. 29) in order, switching
// subMode on latches. A shift that is the last value is moved to values[0]
// and kept pending. Returns the number of values left pending (0 or 1).
int32_t decodeTextValues(Pdf417Output &out, int32_t *values, int32_t count, TextSubMode &subMode);

// Output bytes the decode of this codeword sequence can take at most,
// the terminating zero included; 0 when the length descriptor is unusable.
int32_t pdf417OutputCapacity(const int32_t *codewords, int32_t count);

// Decodes the corrected codewords[0 .. count-1]; codewords[0] is the symbol
// length descriptor L and codewords 1 .. L-1 are the data. Clears the
// symbol, then fills it: data NUL-terminated (its count the bytes
// written + 1), symbology PDF417, the modifier (VYKO_MODIFIER_READER_INIT,
// _SEQUENCE, _SEQUENCE_LAST) and, for a Macro PDF417 segment, its position
// from 1, the segment count (0 when not told) and the file id. STATUS_FAILED
// (symbol left cleared) when L is below 1 or beyond count, a data codeword
// lies outside 0 .. 928, a 926 lacks its second codeword, the control block
// does not parse, or the data does not fit the output (never a part of it);
// STATUS_NO_MEMORY when the output cannot be allocated; STATUS_NULL_POINTER
// without codewords.
StatusCode decodePdf417Data(DecodedSymbol &symbol, const int32_t *codewords, int32_t count);

} // namespace vyko
