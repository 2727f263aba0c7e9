// PDF417 error correction (ISO/IEC 15438): Reed-Solomon over the prime field
// GF(929) with generator roots 3^1 .. 3^k, correcting errors and erasures, and
// the symbol length descriptor check that follows it.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace vyko {

constexpr int32_t PDF417_FIELD_SIZE = 929;      // codeword values 0 .. 928
constexpr int32_t PDF417_MAX_CODEWORDS = 928;   // GF(929) numbers no more positions
constexpr int32_t PDF417_MAX_EC_LEVEL = 8;
constexpr int32_t PDF417_MAX_CHECK_CODEWORDS = 512; // level 8

// Results of correctCodewords929 besides the count of corrected positions.
constexpr int32_t PDF417_RS_UNCORRECTABLE = -1;
constexpr int32_t PDF417_RS_NO_MEMORY = static_cast<int32_t>(STATUS_NO_MEMORY);

// Number of error-correction codewords of a level, 2^(level + 1); -1 for a
// level outside 0 .. 8.
int32_t pdf417CheckCodewordCount(int32_t ecLevel);

// Erasures a symbol of a level may carry before correction is attempted:
// max(k - 4, 0), so levels 0 and 1 accept none; the margin keeps a few check
// codewords for detecting a wrong correction.
int32_t pdf417ErasureLimit(int32_t ecLevel);

// Corrects codewords[0 .. n-1] in place (codeword j has locator 3^(n-j); the
// last k are the check codewords). erasures lists the indexes of codewords
// known to be unreadable (their value may be anything in 0 .. 928). Corrects
// up to (k - erasureCount) / 2 errors besides the erasures. Returns the number
// of corrected positions (0 for an intact sequence, which is left unchanged),
// PDF417_RS_UNCORRECTABLE for an uncorrectable sequence or bad arguments (a
// value outside 0 .. 928, n outside k + 1 .. 928, k outside 1 .. 512, an
// erasure index outside 0 .. n-1, more than k erasures; the sequence is then
// left unchanged), or PDF417_RS_NO_MEMORY.
int32_t correctCodewords929(int32_t *codewords, int32_t n, int32_t k, const int32_t *erasures,
                            int32_t erasureCount);

// The first codeword (the symbol length descriptor) must count the data
// codewords including itself: n - k.
bool pdf417LengthDescriptorValid(const int32_t *codewords, int32_t n, int32_t k);

// The correction of an assembled symbol: rejects k >= n and more erasures
// than pdf417ErasureLimit, corrects, and checks the length descriptor.
// STATUS_OK with the corrected sequence in place, STATUS_FAILED, or
// STATUS_NO_MEMORY.
StatusCode pdf417CorrectSymbol(int32_t *codewords, int32_t n, int32_t ecLevel, const int32_t *erasures,
                               int32_t erasureCount);

} // namespace vyko
