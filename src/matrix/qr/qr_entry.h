// Entry of the QR Code decoder in the matrix dispatch.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "image/image.h"

namespace vyko {

// Returns in `out`, while it has room, every QR Code symbol found in the
// working image, corners in its pixels; STATUS_OK when at least one was found.
StatusCode qrEntry(DecoderContext &context, const MatrixPass &pass, SymbolList &out);

} // namespace vyko
