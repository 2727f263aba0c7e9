#include "linear/code39.h"

namespace vyko {

StatusCode decodeCode39(DecoderContext &, const ScanToken *, int32_t, DecodeRequest &) {
    // The Code 39 decoder is not built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
