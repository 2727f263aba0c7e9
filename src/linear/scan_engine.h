// The scanline engine: sweeps the described working image for the next
// linear symbol.
#pragma once

#include "api/context.h"

namespace vyko {

// STATUS_OK when a symbol was accepted into currentResult (corners in
// working-image coordinates); otherwise the status of the last candidate that
// failed, or STATUS_FAILED. profile holds one byte per column of the
// described image.
StatusCode scanNextLinearSymbol(DecoderContext &context, uint8_t *profile, int32_t profileLength);

} // namespace vyko
