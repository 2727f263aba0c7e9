// The Code 128 decoder.
#pragma once

#include "linear/scan_types.h"

namespace vyko {

// Decodes the symbol whose tokens follow the start pattern (a LinearDecodeFn).
StatusCode decodeCode128(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                         DecodeRequest &request, DecodedSymbol &symbol);

} // namespace vyko

namespace vyko {
// Reads the six-element character at index (in reverse order unless
// direction is DIRECTION_FORWARD).
StatusCode readCode128Character(const ScanToken *tokens, int32_t index, int32_t direction, int32_t *valueOut);
} // namespace vyko
