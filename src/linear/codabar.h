// The Codabar decoder.
#pragma once

#include "linear/scan_types.h"

namespace vyko {

// Decodes the symbol whose tokens follow the start pattern (a LinearDecodeFn).
StatusCode decodeCodabar(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                         DecodeRequest &request, DecodedSymbol &symbol);

// Values of the Codabar character set "0123456789-$:/.+ABCD".
constexpr int32_t CODABAR_VALUE_COUNT = 20;
constexpr int32_t CODABAR_FIRST_START_STOP = 16; // A; B, C and D follow
constexpr uint8_t CODABAR_INVALID = 255;

// Bar margin of the narrow/wide decision, in thousandths of a pixel: the
// omnidirectional pass samples along slanted lines and gets a smaller one.
constexpr int32_t CODABAR_MARGIN_SCAN = 700;
constexpr int32_t CODABAR_MARGIN_OMNI = 500;
int32_t codabarMargin(const DecoderContext &context);

// The value (0..19) of seven wide flags, the first element of the character
// in bit 6; CODABAR_INVALID for a pattern outside the set.
uint8_t codabarPatternValue(uint32_t flags);

struct CodabarRead {
    uint8_t value;  // 0..19, or CODABAR_INVALID for an unknown pattern
    int64_t width;  // total width; 0 when the character gives none to average
};

// Reads the seven tokens from tokens[index] as one character, in token order
// for DIRECTION_FORWARD and against it otherwise. A non-zero referenceWidth
// (the mean width of the characters before) bounds the width of characters
// with one wide bar. STATUS_FAILED when the widths form no character.
StatusCode readCodabarCharacter(const ScanToken *tokens, int32_t index, int32_t direction, int32_t margin,
                                int64_t referenceWidth, CodabarRead &read);

} // namespace vyko
