// Linear recognition stage: the candidate step every linear search shares
// (the scanline engine, the omnidirectional locator, the column sweep): the
// dispatcher's start patterns on one tokenized line, each candidate's
// decoder, the light margin behind the symbol (the quiet zones of ISO/IEC
// 15417, 16388, 16390 and 15420 and of the Codabar rules), and the read
// kept to compare with that of a second line.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/context.h"
#include "core/memory.h"
#include "core/symbol.h"
#include "linear/descriptors.h"
#include "linear/scan_types.h"

namespace vyko {

// One decode of a dispatched candidate on a line of `image`: its decoder
// over the tokens behind the start pattern, then the light margin behind the
// symbol. The decoder's symbol is kept in `symbol` only when both pass;
// candidate.tokensUsed is what the decoder consumed. STATUS_OK with request
// as the decoder left it (the direction it read in); STATUS_NO_QUIET_ZONE;
// the decoder's own failure; STATUS_FAILED for a candidate that cannot be
// decoded (symbology off, no decoder, start pattern beyond the tokens).
// Every failure leaves the symbol empty.
StatusCode decodeLinearCandidate(const DecoderContext &context, const ImageDescription &image, const ScanToken *tokens,
                                 int32_t tokenCount, ScanCandidate &candidate, DecodeRequest &request,
                                 DecodedSymbol &symbol);

// What the caller's test of one candidate says.
enum CandidateVerdict {
    CANDIDATE_NEXT,  // try the next start pattern
    CANDIDATE_TAKEN, // this one read: the search ends with it
    CANDIDATE_STOP,  // the search ends without a symbol
};

// Offers every start pattern of the line's tokens, in the dispatcher's
// order, to visit(row) with candidate filled; after CANDIDATE_NEXT the
// dispatch resumes at the next descriptor row of the same token. Set
// candidate.openEnds before the call; the rest is reset. The tokens may be
// replaced inside visit (a retry) as long as the array stays the same. True
// when visit took a candidate, which candidate then holds.
template <typename Visit>
bool searchCandidates(const DecoderContext &context, const TokenArray &tokens, ScanCandidate &candidate,
                      Visit &&visit) {
    const uint32_t openEnds = candidate.openEnds;
    candidate = {};
    candidate.openEnds = openEnds;
    // Every (token, descriptor row) pair is tried at most once; the bound
    // only guards against a dispatcher that stops making progress.
    int64_t budget = int64_t{std::max(tokens.capacity, tokens.count)} * LINEAR_DESCRIPTOR_COUNT + 1;
    while (budget-- > 0 && dispatchNextCandidate(context, tokens.count, tokens.data, candidate)) {
        const LinearSymbologyDescriptor *row = candidateRow(candidate);
        if (row == nullptr) return false;
        switch (visit(*row)) {
        case CANDIDATE_TAKEN: return true;
        case CANDIDATE_STOP: return false;
        case CANDIDATE_NEXT: break;
        }
        candidate.dataIndex -= row->startElements;
    }
    return false;
}

// A decoded symbol's symbology and data, kept to compare with the read of a
// second line.
struct SavedRead {
    HeapArray<uint8_t> data;
    uint32_t symbology = 0;
};
bool saveRead(const DecodedSymbol &symbol, SavedRead &saved);
bool sameRead(const DecodedSymbol &symbol, const SavedRead &saved);

} // namespace vyko
