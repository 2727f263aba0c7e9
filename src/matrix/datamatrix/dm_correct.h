// Reed-Solomon error correction of the codewords read from one ECC 200
// symbol: the interleaved stream is split into its blocks, each block is
// corrected, and corrected values go back to their places in the stream.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "matrix/datamatrix/dm_sizes.h"
#include "matrix/reed_solomon.h"

namespace vyko {

// x^8 + x^5 + x^3 + x^2 + 1 (301) as coefficients of x^0 .. x^8. The
// generator polynomial of every block has the roots alpha^1 .. alpha^E.
extern const int32_t DM_FIELD_POLYNOMIAL[9];
constexpr int32_t DM_FIRST_ROOT = 1;

// codewords: the `total` codewords in placement order, all data codewords
// first (codeword i in block i mod blocks), then all error correction
// codewords interleaved the same way. total must be that of the size.
// Corrects each block for up to ecPerBlock / 2 wrong codewords (no erasures).
// Returns STATUS_OK when every block was error-free or has been corrected in
// place; STATUS_FAILED for an uncorrectable block, a total that does not
// match the size, or a block count other than 1 or an even number up to 10
// (blocks corrected before a failing one stay changed); STATUS_NO_MEMORY when
// the codec cannot be created.
// codecs, when not null, keeps the codecs made between calls (a search
// corrects many grids of a few sizes, and a codec costs more to make than a
// clean block to check).
using DmCodecCache = RsCodecCache;

StatusCode correctSymbolCodewords(int32_t *codewords, const SymbolSizeEntry &size, int32_t total,
                                  DmCodecCache *codecs = nullptr);

} // namespace vyko
