// Entry of the Data Matrix decoder in the matrix dispatch.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "image/image.h"

namespace vyko {

// Returns in `out`, while it has room, every Data Matrix symbol found in the
// working image, corners in its pixels; STATUS_OK when at least one was found.
StatusCode dataMatrixEntry(DecoderContext &context, const MatrixPass &pass, SymbolList &out);

} // namespace vyko
