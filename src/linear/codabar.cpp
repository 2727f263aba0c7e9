#include "linear/codabar.h"

namespace vyko {

StatusCode decodeCodabar(DecoderContext &, const ScanToken *, int32_t, DecodeRequest &) {
    // The Codabar decoder is not built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
