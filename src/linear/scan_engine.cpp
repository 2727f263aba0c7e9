#include "linear/scan_engine.h"

namespace vyko {

StatusCode scanNextLinearSymbol(DecoderContext &, uint8_t *, int32_t) {
    // No linear decoders are built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
