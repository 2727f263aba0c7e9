#include "linear/descriptors.h"

namespace vyko {

const LinearSymbologyDescriptor LINEAR_DESCRIPTORS[LINEAR_DESCRIPTOR_COUNT] = {};

int32_t dispatchNextCandidate(const DecoderContext &, int32_t, const ScanToken *, ScanCandidate &) { return 0; }

} // namespace vyko
