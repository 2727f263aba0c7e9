// Test support for the linear decoders: a decoder run as the candidate step
// runs it, its symbol moved into the record the result properties read
// (cleared first, and left empty by a failure), where the checks read it.
#pragma once

#include <cstdint>

#include "core/results.h"
#include "linear/candidate_step.h"

namespace vyko {

// tokensUsed, when given, receives what the decoder consumed (also on a
// failure).
inline StatusCode runLinearDecoder(LinearDecodeFn decode, DecoderContext &context, const ScanToken *tokens,
                                   int32_t tokenCount, DecodeRequest &request, int32_t *tokensUsed = nullptr) {
    DecodedSymbol symbol;
    symbol.tokensUsed = -1; // the decoder must set it afresh
    const StatusCode status = decode(context, tokens, tokenCount, request, symbol);
    if (tokensUsed != nullptr) *tokensUsed = symbol.tokensUsed;
    resultClear(context.deliveredResult);
    if (status == STATUS_OK) resultTakeSymbol(*context.deliveredResult, symbol);
    return status;
}

} // namespace vyko
