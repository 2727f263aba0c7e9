#include "linear/ean_upc.h"

namespace vyko {

StatusCode decodeEanUpc(DecoderContext &, const ScanToken *, int32_t, DecodeRequest &) { return STATUS_FAILED; }

} // namespace vyko
