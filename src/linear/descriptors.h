// The table of linear symbology descriptors and the start-pattern dispatcher.
#pragma once

#include "api/context.h"
#include "linear/scan_types.h"

namespace vyko {

constexpr int LINEAR_DESCRIPTOR_COUNT = 18;
extern const LinearSymbologyDescriptor LINEAR_DESCRIPTORS[LINEAR_DESCRIPTOR_COUNT];

// Finds the next start pattern of an enabled symbology, resuming where the
// candidate left off (zero-fill it before the first call on a line). Returns
// 1 with the candidate filled, 0 when the tokens are exhausted. The matched
// row is candidate.nextRow - 1.
int32_t dispatchNextCandidate(const DecoderContext &context, int32_t tokenCount, const ScanToken *tokens,
                              ScanCandidate &candidate);

} // namespace vyko
