// Entry of the PDF417 decoder in the matrix dispatch.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "image/image.h"

namespace vyko {

// Returns in `out`, while it has room, every PDF417 symbol found in the
// working image, corners in its pixels; STATUS_OK when at least one was found.
StatusCode pdf417Entry(DecoderContext &context, const MatrixPass &pass, SymbolList &out);

} // namespace vyko
