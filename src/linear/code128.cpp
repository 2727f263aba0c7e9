#include "linear/code128.h"

namespace vyko {

StatusCode readCode128Character(const ScanToken *, int32_t, int32_t, int32_t *) { return STATUS_FAILED; }
StatusCode decodeCode128(DecoderContext &, const ScanToken *, int32_t, DecodeRequest &) { return STATUS_FAILED; }

} // namespace vyko
