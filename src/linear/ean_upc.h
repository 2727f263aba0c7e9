// The EAN/UPC decoder.
#pragma once

#include "linear/scan_types.h"

namespace vyko {

// Decodes the symbol whose tokens follow the start pattern (a LinearDecodeFn).
StatusCode decodeEanUpc(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                        DecodeRequest &request, DecodedSymbol &symbol);

// Ink-spread correction in thousandths of a module, measured on a
// bar-space-bar guard (guard[0..2]): positive when the bars print wider than
// the space, negative when the space is the wider, 0 when they balance.
int32_t eanInkSpreadCorrection(const ScanToken *guard);

} // namespace vyko
