// The Code 39 decoder.
#pragma once

#include "linear/scan_types.h"

namespace vyko {

// Decodes the symbol whose tokens follow the start pattern (a LinearDecodeFn).
StatusCode decodeCode39(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                        DecodeRequest &request, DecodedSymbol &symbol);

// Value of the start/stop character `*`; CODE39_INVALID marks a pattern that
// is no Code 39 character.
constexpr int32_t CODE39_START_STOP = 43;
constexpr int32_t CODE39_INVALID = 255;

// Reads the nine-element character at index (in reverse order unless
// direction is DIRECTION_FORWARD) into a value 0 to 43 or CODE39_INVALID.
// STATUS_FAILED when the number of wide elements is even.
StatusCode readCode39Character(const ScanToken *tokens, int32_t index, int32_t direction, int32_t *valueOut);

} // namespace vyko
