// The Interleaved 2 of 5 decoder.
#pragma once

#include "linear/scan_types.h"

namespace vyko {

// Decodes the symbol whose tokens follow the start pattern (read forward) or
// the stop pattern met first (read backward); a LinearDecodeFn.
StatusCode decodeInterleaved2of5(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                                 DecodeRequest &request, DecodedSymbol &symbol);

// What the pair reader needs to know about the decode beyond the tokens.
struct ItfReadParams {
    int32_t bitonal;     // 1 on a bitonal decode: thin elements are raised before the 5x test
    int32_t resolutionX; // dots per inch; scales that raise (k = resolutionX / 200)
};

// Reads the digit pair of the ten tokens at index (in reverse order unless
// direction is DIRECTION_FORWARD): *pairOut gets the first digit in its high
// and the second in its low four bits. *stopFound tells whether the three
// tokens after the pair (in token order) look like the end of the symbol: the
// stop pattern (wide bar, narrow space, narrow bar) forward, the first three
// narrow elements of the mirrored start pattern backward. Reads the tokens
// index to index + 12; the caller makes sure they exist.
StatusCode readDigitPair(const ScanToken *tokens, int32_t index, int32_t direction, const ItfReadParams &params,
                         int32_t *pairOut, bool *stopFound);
// The same for a grey decode.
StatusCode readDigitPair(const ScanToken *tokens, int32_t index, int32_t direction, int32_t *pairOut,
                         bool *stopFound);


} // namespace vyko
