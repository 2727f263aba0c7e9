// The Code 39 decoder.
#pragma once

#include "linear/scan_types.h"

namespace vyko {

// Decodes the symbol whose tokens follow the start pattern; writes
// context.lastSymbolEnd and, when a callback is set, fills currentResult.
StatusCode decodeCode39(DecoderContext &context, const ScanToken *tokens, int32_t tokenCount, DecodeRequest &request);

} // namespace vyko
