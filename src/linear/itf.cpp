#include "linear/itf.h"

namespace vyko {

StatusCode decodeItf(DecoderContext &, const ScanToken *, int32_t, DecodeRequest &) {
    // The Interleaved 2 of 5 decoder is not built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
