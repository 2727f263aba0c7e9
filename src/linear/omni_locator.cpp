#include "linear/omni_locator.h"

namespace vyko {

StatusCode runOmnidirectional(DecoderContext &, ImageBuffer *) {
    // The locator has no region finder yet.
    return STATUS_FAILED;
}

} // namespace vyko
